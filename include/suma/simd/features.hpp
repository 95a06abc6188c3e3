#pragma once

// The CPU extensions that the implementations need. Each implementation's
// list names the extensions it needs beyond the one before it in the list of
// implementations (implementation.hpp) as X(identifier, "spelling"): the
// identifier names the extension in this program, the spelling is how the
// compilers' target attribute names it. The enumeration of the extensions,
// their names and each implementation's set of them all come from these
// lists; the CPUID bits of the x86 ones are in features.cpp, tied to them at
// compile time.

#include <cstdint>
#include <optional>
#include <span>

// The processor families the implementations are built for, 1 for the
// target's family: its compilers' target attributes, and the CPU extensions
// programs may use, differ.
#if defined(__x86_64__)
#define SUMA_FAMILY_x86_64 1
#else
#define SUMA_FAMILY_x86_64 0
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define SUMA_FAMILY_aarch64 1
#else
#define SUMA_FAMILY_aarch64 0
#endif
// SVE on 64-bit Arm: its lanes have a vector length that the whole
// translation unit fixes (-msve-vector-bits), so that they are built apart,
// once for each length (SUMA_SVE_BITS), and only there.
#define SUMA_FAMILY_sve SUMA_FAMILY_aarch64
#define SUMA_FAMILY_any 1

// The target attribute of a function that uses the extensions of a list,
// for each family. SSE2 is the baseline of x86-64, NEON that of 64-bit Arm:
// a list of no more needs no attribute. An Arm attribute joins its
// extensions without commas ("+simd+sve").
#define SUMA_TARGET_SPELLING(identifier, spelling) "," spelling
#define SUMA_ARM_TARGET_SPELLING(identifier, spelling) spelling
#define SUMA_TARGET_FOR_x86_64(features) \
    __attribute__((target("sse2" features(SUMA_TARGET_SPELLING))))
#define SUMA_TARGET_FOR_aarch64(features)
#define SUMA_TARGET_FOR_sve(features) __attribute__((target(features(SUMA_ARM_TARGET_SPELLING))))
#define SUMA_TARGET_FOR_any(features)

#define SUMA_NO_FEATURES(X)
#define SUMA_SSE2_FEATURES(X) X(sse2, "sse2")
#define SUMA_AVX2_FEATURES(X) \
    SUMA_SSE2_FEATURES(X)     \
    X(avx2, "avx2") X(bmi, "bmi") X(bmi2, "bmi2") X(popcnt, "popcnt") X(lzcnt, "lzcnt")
#define SUMA_AVX512_FEATURES(X) \
    SUMA_AVX2_FEATURES(X)       \
    X(avx512f, "avx512f")       \
    X(avx512bw, "avx512bw")     \
    X(avx512vl, "avx512vl")     \
    X(avx512dq, "avx512dq")     \
    X(avx512cd, "avx512cd") X(avx512vbmi, "avx512vbmi") X(avx512vbmi2, "avx512vbmi2")
#define SUMA_NEON_FEATURES(X) X(neon, "+simd")
#define SUMA_SVE_FEATURES(X) SUMA_NEON_FEATURES(X) X(sve, "+sve")

// Every extension that some implementation needs, each once.
#define SUMA_ALL_FEATURES(X) SUMA_AVX512_FEATURES(X) SUMA_SVE_FEATURES(X)

namespace suma::simd {

#define SUMA_FEATURE_ENUMERATOR(identifier, spelling) identifier,
enum class Feature : std::uint8_t { SUMA_ALL_FEATURES(SUMA_FEATURE_ENUMERATOR) };
#undef SUMA_FEATURE_ENUMERATOR

// A set of CPU extensions.
class FeatureSet {
public:
    constexpr FeatureSet() = default;

    constexpr FeatureSet with(Feature feature) const {
        FeatureSet set = *this;
        set.bits_ |= bit(feature);
        return set;
    }
    constexpr FeatureSet without(Feature feature) const {
        FeatureSet set = *this;
        set.bits_ &= ~bit(feature);
        return set;
    }
    constexpr bool has(Feature feature) const { return (bits_ & bit(feature)) != 0; }
    constexpr bool contains(FeatureSet other) const { return (other.bits_ & ~bits_) == 0; }
    // Returns the extensions of other that this set lacks.
    constexpr FeatureSet missing(FeatureSet other) const {
        FeatureSet set;
        set.bits_ = other.bits_ & ~bits_;
        return set;
    }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const FeatureSet&) const = default;

private:
    static constexpr std::uint32_t bit(Feature feature) {
        return std::uint32_t{1} << static_cast<unsigned>(feature);
    }
    std::uint32_t bits_ = 0;
};

// Returns the name of the extension, as the target attributes spell it.
constexpr const char* name_of(Feature feature) {
#define SUMA_FEATURE_CASE(identifier, spelling) \
    case Feature::identifier:                   \
        return spelling;
    switch (feature) { SUMA_ALL_FEATURES(SUMA_FEATURE_CASE) }
#undef SUMA_FEATURE_CASE
    return "";
}

// Every extension, in the order of the lists.
inline constexpr Feature all_features[] = {
#define SUMA_FEATURE_ITEM(identifier, spelling) Feature::identifier,
    SUMA_ALL_FEATURES(SUMA_FEATURE_ITEM)
#undef SUMA_FEATURE_ITEM
};

// The set of the extensions of a list (SUMA_AVX2_FEATURES and so on).
#define SUMA_FEATURE_SET(features) (::suma::simd::FeatureSet {} features(SUMA_FEATURE_WITH))
#define SUMA_FEATURE_WITH(identifier, spelling) .with(::suma::simd::Feature::identifier)

// What an x86 CPU says of itself: the registers of CPUID leaves 1, 7 and
// 0x80000001 that name extensions, and the register state that the
// operating system saves across a task switch (XCR0), which only OSXSAVE
// lets a program ask for.
struct X86Cpuid {
    std::uint32_t leaf1_ecx = 0, leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0, leaf7_ecx = 0;
    std::uint32_t extended_ecx = 0;
    std::uint64_t saved_state = 0;
};

// Returns the extensions that the registers name and that programs may use:
// none that need the wide registers unless the operating system has enabled
// XSAVE for programs (OSXSAVE), AVX2 only where it saves the AVX registers,
// AVX-512 only where it saves its mask and upper registers too.
FeatureSet x86_features(const X86Cpuid& cpuid);

// Returns the extensions that this CPU has and the operating system lets
// programs use. Where the CPU has SVE, but at a vector length that the build
// has no lanes for, it first sets the length to the longest of those built
// below it (prctl(PR_SVE_SET_VL)), and names SVE only if that takes.
FeatureSet detect_cpu_features();

// Returns the longest of the built lengths, in bits, that is at most the
// vector length, or nothing if none is.
constexpr std::optional<unsigned> sve_length_for(unsigned vector_bits,
                                                 std::span<const unsigned> built_bits) {
    std::optional<unsigned> chosen;
    for (const unsigned bits : built_bits)
        if (bits <= vector_bits && (!chosen || bits > *chosen)) chosen = bits;
    return chosen;
}

}  // namespace suma::simd
