#include "suma/simd/features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace suma::simd {

FeatureSet x86_features(const X86Cpuid& cpuid) {
    // SSE and AVX registers (bits 1 and 2); AVX-512's mask and upper
    // registers too (bits 5 to 7).
    const bool ymm_saved = (cpuid.saved_state & 0x06) == 0x06;
    const bool zmm_saved = (cpuid.saved_state & 0xE6) == 0xE6;
    enum class Registers { none, ymm, zmm };
    struct Bit {
        Feature feature;
        std::uint32_t reg;
        unsigned bit;
        Registers needs;
    };
    const Bit bits[] = {
        {Feature::sse2, cpuid.leaf1_edx, 26, Registers::none},
        {Feature::popcnt, cpuid.leaf1_ecx, 23, Registers::none},
        {Feature::lzcnt, cpuid.extended_ecx, 5, Registers::none},
        {Feature::bmi, cpuid.leaf7_ebx, 3, Registers::none},
        {Feature::bmi2, cpuid.leaf7_ebx, 8, Registers::none},
        {Feature::avx2, cpuid.leaf7_ebx, 5, Registers::ymm},
        {Feature::avx512f, cpuid.leaf7_ebx, 16, Registers::zmm},
        {Feature::avx512dq, cpuid.leaf7_ebx, 17, Registers::zmm},
        {Feature::avx512cd, cpuid.leaf7_ebx, 28, Registers::zmm},
        {Feature::avx512bw, cpuid.leaf7_ebx, 30, Registers::zmm},
        {Feature::avx512vl, cpuid.leaf7_ebx, 31, Registers::zmm},
        {Feature::avx512vbmi, cpuid.leaf7_ecx, 1, Registers::zmm},
        {Feature::avx512vbmi2, cpuid.leaf7_ecx, 6, Registers::zmm},
    };
    FeatureSet features;
    for (const Bit& b : bits) {
        const bool usable = b.needs == Registers::none ||
                            (b.needs == Registers::ymm && ymm_saved) ||
                            (b.needs == Registers::zmm && ymm_saved && zmm_saved);
        if ((b.reg >> b.bit & 1) != 0 && usable) features = features.with(b.feature);
    }
    return features;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
X86Cpuid read_cpuid() {
    X86Cpuid cpuid;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx) != 0) {
        cpuid.leaf1_ecx = ecx;
        cpuid.leaf1_edx = edx;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        cpuid.leaf7_ebx = ebx;
        cpuid.leaf7_ecx = ecx;
    }
    if (__get_cpuid_count(0x80000001, 0, &eax, &ebx, &ecx, &edx) != 0) cpuid.extended_ecx = ecx;
    constexpr std::uint32_t osxsave = 1u << 27;  // XGETBV may be asked
    if ((cpuid.leaf1_ecx & osxsave) != 0) {
        __asm__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
        cpuid.saved_state = (std::uint64_t{edx} << 32) | eax;
    }
    return cpuid;
}
#endif

}  // namespace

FeatureSet detect_cpu_features() {
#if defined(__x86_64__) || defined(__i386__)
    return x86_features(read_cpuid());
#elif defined(__aarch64__) && defined(__ARM_NEON)
    return FeatureSet{}.with(Feature::neon);  // every 64-bit Arm has it
#else
    return {};
#endif
}

}  // namespace suma::simd
