#pragma once

// The CPU extensions that the implementations need, named as the compilers'
// target attributes name them, and the sets of them that each implementation
// needs: the one list from which the target attributes, the detection and the
// choice of implementation all come.

#include <cstdint>

// The extensions each implementation needs beyond the processor's baseline.
#define SUMA_SSE2_FEATURES(X) X(sse2)
#define SUMA_AVX2_FEATURES(X) SUMA_SSE2_FEATURES(X) X(avx2) X(bmi) X(bmi2) X(popcnt) X(lzcnt)
#define SUMA_AVX512_FEATURES(X) \
    SUMA_AVX2_FEATURES(X)       \
    X(avx512f) X(avx512bw) X(avx512vl) X(avx512dq) X(avx512cd) X(avx512vbmi) X(avx512vbmi2)
#define SUMA_NEON_FEATURES(X) X(neon)

#define SUMA_ALL_FEATURES(X) SUMA_AVX512_FEATURES(X) SUMA_NEON_FEATURES(X)

namespace suma::simd {

#define SUMA_FEATURE_ENUMERATOR(name) name,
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
#define SUMA_FEATURE_CASE(name) \
    case Feature::name:         \
        return #name;
    switch (feature) { SUMA_ALL_FEATURES(SUMA_FEATURE_CASE) }
#undef SUMA_FEATURE_CASE
    return "";
}

// Every extension, in the order of the list.
inline constexpr Feature all_features[] = {
#define SUMA_FEATURE_ITEM(name) Feature::name,
    SUMA_ALL_FEATURES(SUMA_FEATURE_ITEM)
#undef SUMA_FEATURE_ITEM
};

#define SUMA_FEATURE_WITH(name) .with(Feature::name)
inline constexpr FeatureSet sse2_features = FeatureSet {}
SUMA_SSE2_FEATURES(SUMA_FEATURE_WITH);
inline constexpr FeatureSet avx2_features = FeatureSet {}
SUMA_AVX2_FEATURES(SUMA_FEATURE_WITH);
inline constexpr FeatureSet avx512_features = FeatureSet {}
SUMA_AVX512_FEATURES(SUMA_FEATURE_WITH);
inline constexpr FeatureSet neon_features = FeatureSet {}
SUMA_NEON_FEATURES(SUMA_FEATURE_WITH);
#undef SUMA_FEATURE_WITH

// What an x86 CPU says of itself: the registers of CPUID leaves 1, 7 and
// 0x80000001 that name extensions, and the register state that the
// operating system saves across a task switch (XCR0).
struct X86Cpuid {
    std::uint32_t leaf1_ecx = 0, leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0, leaf7_ecx = 0;
    std::uint32_t extended_ecx = 0;
    std::uint64_t saved_state = 0;
};

// Returns the extensions that the registers name and that programs may use:
// AVX2 only where the system saves the AVX registers, AVX-512 only where it
// saves its mask and upper registers too.
FeatureSet x86_features(const X86Cpuid& cpuid);

// Returns the extensions that this CPU has and the operating system lets
// programs use.
FeatureSet detect_cpu_features();

}  // namespace suma::simd
