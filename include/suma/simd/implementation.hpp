#pragma once

// The implementations of the fast paths, one for each lane layer, and the
// choice among them: the best that the build has and the CPU runs, made once
// as the program starts.

#include <optional>
#include <span>
#include <string_view>

#include "suma/simd/built_implementations.hpp"  // made by the build: SUMA_BUILT_<name>
#include "suma/simd/features.hpp"

// Every implementation there is, best first: its name, which is also its
// lane layer's namespace (simd/lanes_<name>.hpp); the processor family it is
// built for (features.hpp); and the list of the extensions it needs. X takes
// them and then y, passed through. The build reads this list
// (cmake/Implementations.cmake), an entry to a line.
#define SUMA_IMPLEMENTATIONS(X, y)             \
    X(avx512, x86_64, SUMA_AVX512_FEATURES, y) \
    X(avx2, x86_64, SUMA_AVX2_FEATURES, y)     \
    X(sve, sve, SUMA_SVE_FEATURES, y)          \
    X(neon, aarch64, SUMA_NEON_FEATURES, y)    \
    X(sse2, x86_64, SUMA_SSE2_FEATURES, y)     \
    X(fallback, any, SUMA_NO_FEATURES, y)

// Calls X(name, target) for each implementation that the build has, best
// first, target being the attribute of the functions that use its lanes. A
// translation unit without the build's SUMA_BUILT_<name> does not compile.
#define SUMA_FOR_EACH_IMPLEMENTATION(X) SUMA_IMPLEMENTATIONS(SUMA_IF_BUILT, X)
#define SUMA_IF_BUILT(name, family, features, X) \
    SUMA_CAT(SUMA_WHEN_, SUMA_BUILT_##name)(X(name, SUMA_TARGET_FOR_##family(features)))
#define SUMA_CAT(a, b) SUMA_CAT_TOKENS(a, b)
#define SUMA_CAT_TOKENS(a, b) a##b
#define SUMA_WHEN_1(...) __VA_ARGS__
#define SUMA_WHEN_0(...)

// Calls X(name, target) for each implementation that the build has and whose
// lanes this translation unit holds: SVE's only in a unit built for one of
// its vector lengths (SUMA_SVE_BITS set, -msve-vector-bits), the others only
// in a unit built as it is. Each unit that instantiates code for the
// implementations is built both ways (cmake/Implementations.cmake,
// suma_add_per_length_units), and puts what it defines for them in the
// namespace SUMA_UNIT, any_length or sve<bits>, so that the units' names do
// not meet.
#define SUMA_FOR_EACH_LANE_LAYER(X) SUMA_IMPLEMENTATIONS(SUMA_IF_LANES_HERE, X)
#define SUMA_IF_LANES_HERE(name, family, features, X) \
    SUMA_CAT(SUMA_WHEN_, SUMA_LANES_HERE_##family)(SUMA_IF_BUILT(name, family, features, X))
#if defined(SUMA_SVE_BITS)
#define SUMA_UNIT SUMA_CAT(sve, SUMA_SVE_BITS)
#define SUMA_LANES_HERE_sve 1
#define SUMA_LANES_HERE_x86_64 0
#define SUMA_LANES_HERE_aarch64 0
#define SUMA_LANES_HERE_any 0
#else
#define SUMA_UNIT any_length
#define SUMA_LANES_HERE_sve 0
#define SUMA_LANES_HERE_x86_64 1
#define SUMA_LANES_HERE_aarch64 1
#define SUMA_LANES_HERE_any 1
#endif

namespace suma::simd {

// Every implementation there is, whether or not this build has it.
enum class Implementation : unsigned char {
#define SUMA_IMPLEMENTATION_ENUMERATOR(name, family, features, y) name,
    SUMA_IMPLEMENTATIONS(SUMA_IMPLEMENTATION_ENUMERATOR, _)
#undef SUMA_IMPLEMENTATION_ENUMERATOR
};

struct ImplementationInfo {
    Implementation id;
    FeatureSet needs;
    std::string_view name;
};

// Every implementation, best first, in the order of the enumeration.
inline constexpr ImplementationInfo all_implementations[] = {
#define SUMA_IMPLEMENTATION_INFO(name, family, features, y) \
    {Implementation::name, SUMA_FEATURE_SET(features), #name},
    SUMA_IMPLEMENTATIONS(SUMA_IMPLEMENTATION_INFO, _)
#undef SUMA_IMPLEMENTATION_INFO
};

// The implementations this build has, best first.
inline constexpr Implementation built_implementations[] = {
#define SUMA_IMPLEMENTATION_ITEM(name, target) Implementation::name,
    SUMA_FOR_EACH_IMPLEMENTATION(SUMA_IMPLEMENTATION_ITEM)
#undef SUMA_IMPLEMENTATION_ITEM
};

namespace detail {

constexpr bool table_in_enumeration_order() {
    for (std::size_t i = 0; i < std::size(all_implementations); ++i)
        if (static_cast<std::size_t>(all_implementations[i].id) != i) return false;
    return true;
}

constexpr bool built_in_table_order() {
    for (std::size_t i = 1; i < std::size(built_implementations); ++i)
        if (built_implementations[i - 1] >= built_implementations[i]) return false;
    return true;
}

}  // namespace detail

// The vector lengths, in bits, that the build has SVE's lanes for, shortest
// first: one unit of each per length (SUMA_SVE_LENGTHS from the build, X(bits)
// for each). The list ends in a 0, which keeps it from being empty.
inline constexpr unsigned sve_length_list[] = {
#define SUMA_SVE_LENGTH_ITEM(bits) bits,
    SUMA_SVE_LENGTHS(SUMA_SVE_LENGTH_ITEM) 0
#undef SUMA_SVE_LENGTH_ITEM
};
inline constexpr std::span<const unsigned> sve_lengths(sve_length_list,
                                                       std::size(sve_length_list) - 1);

static_assert(detail::table_in_enumeration_order(), "info_of() indexes the table by enumerator");
static_assert(detail::built_in_table_order(), "the build's implementations, best first");

// Returns whether the build has the implementation.
constexpr bool is_built(Implementation implementation) {
    for (const Implementation built : built_implementations)
        if (built == implementation) return true;
    return false;
}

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

// Returns SVE's vector length in bits, set to one of sve_lengths at the first
// cpu_features(), or 0 where the CPU does not run the sve implementation.
unsigned sve_vector_bits();

}  // namespace suma::simd
