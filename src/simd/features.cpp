#include "suma/simd/features.hpp"

#include <algorithm>
#include <iterator>

#include "suma/simd/implementation.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if SUMA_BUILT_sve
#include <sys/auxv.h>
#include <sys/prctl.h>

// The vector length is read with SVE's own instruction, which only this
// function may use: it runs once the CPU is known to have SVE.
#pragma GCC push_options
#pragma GCC target("+sve")
#include <arm_sve.h>
namespace suma::simd {
namespace {
unsigned vector_bytes() { return static_cast<unsigned>(svcntb()); }
}  // namespace
}  // namespace suma::simd
#pragma GCC pop_options
#endif

namespace suma::simd {
namespace {

// Which register state the operating system must save for an extension's
// instructions to be usable.
enum class Registers { none, ymm, zmm };

// Where CPUID names an x86 extension.
struct CpuidBit {
    Feature feature;
    std::uint32_t X86Cpuid::*reg;
    unsigned bit;
    Registers needs;
};

constexpr CpuidBit cpuid_bits[] = {
    {Feature::sse2, &X86Cpuid::leaf1_edx, 26, Registers::none},
    {Feature::popcnt, &X86Cpuid::leaf1_ecx, 23, Registers::none},
    {Feature::lzcnt, &X86Cpuid::extended_ecx, 5, Registers::none},
    {Feature::bmi, &X86Cpuid::leaf7_ebx, 3, Registers::none},
    {Feature::bmi2, &X86Cpuid::leaf7_ebx, 8, Registers::none},
    {Feature::avx2, &X86Cpuid::leaf7_ebx, 5, Registers::ymm},
    {Feature::avx512f, &X86Cpuid::leaf7_ebx, 16, Registers::zmm},
    {Feature::avx512dq, &X86Cpuid::leaf7_ebx, 17, Registers::zmm},
    {Feature::avx512cd, &X86Cpuid::leaf7_ebx, 28, Registers::zmm},
    {Feature::avx512bw, &X86Cpuid::leaf7_ebx, 30, Registers::zmm},
    {Feature::avx512vl, &X86Cpuid::leaf7_ebx, 31, Registers::zmm},
    {Feature::avx512vbmi, &X86Cpuid::leaf7_ecx, 1, Registers::zmm},
    {Feature::avx512vbmi2, &X86Cpuid::leaf7_ecx, 6, Registers::zmm},
};

// Every x86 extension that an implementation needs has exactly one row.
constexpr bool each_x86_feature_has_one_row() {
    const Feature x86[] = {
#define SUMA_X86_FEATURE(identifier, spelling) Feature::identifier,
        SUMA_AVX512_FEATURES(SUMA_X86_FEATURE)
#undef SUMA_X86_FEATURE
    };
    for (const Feature feature : x86)
        if (std::count_if(std::begin(cpuid_bits), std::end(cpuid_bits),
                          [&](const CpuidBit& row) { return row.feature == feature; }) != 1)
            return false;
    return std::size(cpuid_bits) == std::size(x86);
}
static_assert(each_x86_feature_has_one_row(), "a CPUID row for each x86 extension, and no other");

constexpr std::uint32_t osxsave = 1u << 27;  // leaf 1 ECX: XGETBV may be asked

}  // namespace

FeatureSet x86_features(const X86Cpuid& cpuid) {
    // SSE and AVX registers (bits 1 and 2); AVX-512's mask and upper
    // registers too (bits 5 to 7). Without OSXSAVE the saved state is not
    // known, and none of them may be used.
    const bool known = (cpuid.leaf1_ecx & osxsave) != 0;
    const bool ymm_saved = known && (cpuid.saved_state & 0x06) == 0x06;
    const bool zmm_saved = ymm_saved && (cpuid.saved_state & 0xE6) == 0xE6;
    FeatureSet features;
    for (const CpuidBit& row : cpuid_bits) {
        const bool usable = row.needs == Registers::none ||
                            (row.needs == Registers::ymm && ymm_saved) ||
                            (row.needs == Registers::zmm && zmm_saved);
        if ((cpuid.*row.reg >> row.bit & 1) != 0 && usable) features = features.with(row.feature);
    }
    return features;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Reads the CPUID leaves, and XCR0 only where OSXSAVE says XGETBV may be
// asked: elsewhere the instruction faults.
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
    if ((cpuid.leaf1_ecx & osxsave) != 0) {
        __asm__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
        cpuid.saved_state = (std::uint64_t{edx} << 32) | eax;
    }
    return cpuid;
}
#endif

#if SUMA_BUILT_sve
// Returns whether the vector length is one of those built, after setting it
// to the longest of them below it where it is not. The length set is the
// kernel's answer to the request, the configuration that PR_SVE_GET_VL would
// give: to the compiler svcntb() is a constant, which a second call would not
// read anew.
bool sve_length_is_built() {
    const unsigned bytes_at_start = vector_bytes();
    const std::optional<unsigned> bits = sve_length_for(8 * bytes_at_start, sve_lengths);
    if (!bits) return false;
    const unsigned bytes = *bits / 8;
    if (bytes_at_start == bytes) return true;
    const int set = prctl(PR_SVE_SET_VL, bytes);
    return set >= 0 && static_cast<unsigned>(set & PR_SVE_VL_LEN_MASK) == bytes;
}
#endif

}  // namespace

unsigned sve_vector_bits() {
#if SUMA_BUILT_sve
    static const unsigned bits = cpu_features().has(Feature::sve) ? 8 * vector_bytes() : 0;
    return bits;
#else
    return 0;
#endif
}

FeatureSet detect_cpu_features() {
#if defined(__x86_64__) || defined(__i386__)
    return x86_features(read_cpuid());
#elif defined(__aarch64__) && defined(__ARM_NEON)
    const FeatureSet neon = FeatureSet{}.with(Feature::neon);  // every 64-bit Arm has it
#if SUMA_BUILT_sve
    // The kernel says whether it saves SVE's registers for programs.
    if ((getauxval(AT_HWCAP) & HWCAP_SVE) != 0 && sve_length_is_built())
        return neon.with(Feature::sve);
#endif
    return neon;
#else
    return {};
#endif
}

}  // namespace suma::simd
