#include "simd/features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace suma::simd {
namespace {

#if defined(__x86_64__) || defined(__i386__)
struct CpuidLeaf {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidLeaf cpuid(unsigned leaf, unsigned subleaf = 0) {
    CpuidLeaf r;
    if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return {};
    return r;
}

// The register state that the operating system saves (XCR0), or 0 where it
// does not say.
unsigned long long saved_register_state(const CpuidLeaf& basic) {
    constexpr unsigned osxsave = 1u << 27;
    if ((basic.ecx & osxsave) == 0) return 0;
    unsigned eax = 0, edx = 0;
    __asm__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

FeatureSet detect_x86() {
    const CpuidLeaf basic = cpuid(1);
    const CpuidLeaf extended = cpuid(7);
    const CpuidLeaf amd = cpuid(0x80000001);
    const unsigned long long state = saved_register_state(basic);
    // SSE and AVX registers (bits 1, 2); AVX-512's mask and upper registers
    // too (bits 5 to 7).
    const bool ymm_saved = (state & 0x06) == 0x06;
    const bool zmm_saved = (state & 0xE6) == 0xE6;
    struct Bit {
        Feature feature;
        unsigned reg;
        unsigned bit;
        bool needs_ymm;
        bool needs_zmm;
    };
    const Bit bits[] = {
        {Feature::sse2, basic.edx, 26, false, false},
        {Feature::popcnt, basic.ecx, 23, false, false},
        {Feature::lzcnt, amd.ecx, 5, false, false},
        {Feature::bmi, extended.ebx, 3, false, false},
        {Feature::bmi2, extended.ebx, 8, false, false},
        {Feature::avx2, extended.ebx, 5, true, false},
        {Feature::avx512f, extended.ebx, 16, true, true},
        {Feature::avx512dq, extended.ebx, 17, true, true},
        {Feature::avx512cd, extended.ebx, 28, true, true},
        {Feature::avx512bw, extended.ebx, 30, true, true},
        {Feature::avx512vl, extended.ebx, 31, true, true},
        {Feature::avx512vbmi, extended.ecx, 1, true, true},
        {Feature::avx512vbmi2, extended.ecx, 6, true, true},
    };
    FeatureSet features;
    for (const Bit& b : bits) {
        const bool present = (b.reg >> b.bit & 1) != 0;
        if (present && (!b.needs_ymm || ymm_saved) && (!b.needs_zmm || zmm_saved))
            features = features.with(b.feature);
    }
    return features;
}
#endif

}  // namespace

FeatureSet detect_cpu_features() {
#if defined(__x86_64__) || defined(__i386__)
    return detect_x86();
#elif defined(__aarch64__) && defined(__ARM_NEON)
    return FeatureSet{}.with(Feature::neon);  // every 64-bit Arm has it
#else
    return {};
#endif
}

}  // namespace suma::simd
