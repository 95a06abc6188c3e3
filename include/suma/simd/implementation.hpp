#pragma once

// The implementations of the fast paths, one for each lane layer, and the
// choice among them: the best that the build has and the CPU runs, made once
// as the program starts.
//
// The build says which implementations it has through SUMA_WITH_<NAME>
// (cmake/Implementations.cmake): on x86-64 AVX-512, AVX2, SSE2 and the
// fallback; on 64-bit Arm NEON and the fallback; elsewhere the fallback.

#include <optional>
#include <span>
#include <string_view>

#include "suma/simd/features.hpp"

#ifndef SUMA_WITH_AVX512
#define SUMA_WITH_AVX512 0
#endif
#ifndef SUMA_WITH_AVX2
#define SUMA_WITH_AVX2 0
#endif
#ifndef SUMA_WITH_SSE2
#define SUMA_WITH_SSE2 0
#endif
#ifndef SUMA_WITH_NEON
#define SUMA_WITH_NEON 0
#endif
#ifndef SUMA_WITH_FALLBACK
#define SUMA_WITH_FALLBACK 1
#endif

// The target attribute of each implementation's entry points and lane
// functions, from its list of extensions. SSE2 and NEON are the baselines of
// x86-64 and of 64-bit Arm, and the fallback is plain C++: they need none.
#define SUMA_TARGET_ITEM(name) "," #name
#define SUMA_TARGET_avx512 __attribute__((target("sse2" SUMA_AVX512_FEATURES(SUMA_TARGET_ITEM))))
#define SUMA_TARGET_avx2 __attribute__((target("sse2" SUMA_AVX2_FEATURES(SUMA_TARGET_ITEM))))
#define SUMA_TARGET_sse2
#define SUMA_TARGET_neon
#define SUMA_TARGET_fallback

// Calls X(name) for each implementation that the build has, best first.
#if SUMA_WITH_AVX512
#define SUMA_IMPLEMENTATION_AVX512(X) X(avx512)
#else
#define SUMA_IMPLEMENTATION_AVX512(X)
#endif
#if SUMA_WITH_AVX2
#define SUMA_IMPLEMENTATION_AVX2(X) X(avx2)
#else
#define SUMA_IMPLEMENTATION_AVX2(X)
#endif
#if SUMA_WITH_SSE2
#define SUMA_IMPLEMENTATION_SSE2(X) X(sse2)
#else
#define SUMA_IMPLEMENTATION_SSE2(X)
#endif
#if SUMA_WITH_NEON
#define SUMA_IMPLEMENTATION_NEON(X) X(neon)
#else
#define SUMA_IMPLEMENTATION_NEON(X)
#endif
#if SUMA_WITH_FALLBACK
#define SUMA_IMPLEMENTATION_FALLBACK(X) X(fallback)
#else
#define SUMA_IMPLEMENTATION_FALLBACK(X)
#endif
#define SUMA_FOR_EACH_IMPLEMENTATION(X) \
    SUMA_IMPLEMENTATION_AVX512(X)       \
    SUMA_IMPLEMENTATION_AVX2(X)         \
    SUMA_IMPLEMENTATION_NEON(X) SUMA_IMPLEMENTATION_SSE2(X) SUMA_IMPLEMENTATION_FALLBACK(X)

namespace suma::simd {

// Every implementation there is, whether or not this build has it.
enum class Implementation : unsigned char { avx512, avx2, neon, sse2, fallback };

struct ImplementationInfo {
    Implementation id;
    std::string_view name;
    FeatureSet needs;
};

// Every implementation, best first.
inline constexpr ImplementationInfo all_implementations[] = {
    {Implementation::avx512, "avx512", avx512_features},
    {Implementation::avx2, "avx2", avx2_features},
    {Implementation::neon, "neon", neon_features},
    {Implementation::sse2, "sse2", sse2_features},
    {Implementation::fallback, "fallback", FeatureSet{}},
};

// The implementations this build has, best first.
inline constexpr Implementation built_implementations[] = {
#define SUMA_IMPLEMENTATION_ITEM(name) Implementation::name,
    SUMA_FOR_EACH_IMPLEMENTATION(SUMA_IMPLEMENTATION_ITEM)
#undef SUMA_IMPLEMENTATION_ITEM
};

constexpr const ImplementationInfo& info_of(Implementation implementation) {
    return all_implementations[static_cast<unsigned>(implementation)];
}

constexpr std::string_view name_of(Implementation implementation) {
    return info_of(implementation).name;
}

// Returns the first of the implementations, best first, whose extensions the
// CPU has, or nothing if the CPU runs none of them.
constexpr std::optional<Implementation> choose_implementation(
    FeatureSet cpu, std::span<const Implementation> candidates = built_implementations) {
    for (Implementation candidate : candidates)
        if (cpu.contains(info_of(candidate).needs)) return candidate;
    return std::nullopt;
}

// Returns the extensions of this CPU, found once, at the first call.
FeatureSet cpu_features();

// Returns whether the build has the implementation and this CPU runs it.
bool runs_here(Implementation implementation);

// Returns the implementation the program uses: the best that the build has
// and this CPU runs, chosen once, at the first call. The caller must first
// make sure there is one (missing_features() is empty).
Implementation active_implementation();

// Returns the extensions that the least demanding of the candidates (the
// last) needs and the CPU lacks: empty when the CPU runs one of them.
constexpr FeatureSet missing_features(FeatureSet cpu, std::span<const Implementation> candidates) {
    if (candidates.empty() || choose_implementation(cpu, candidates)) return {};
    return cpu.missing(info_of(candidates.back()).needs);
}

// missing_features() of this CPU and this build.
FeatureSet missing_features();

}  // namespace suma::simd
