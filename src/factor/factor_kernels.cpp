#include "factor/factor_kernels.hpp"

#include <cstdlib>

#include "factor/base2_test.hpp"
#include "factor/large_factor_search.hpp"
#include "factor/small_factor_sum.hpp"
#include "suma/simd/lanes.hpp"

namespace suma {
namespace SUMA_UNIT {
namespace {

// The entry points of one implementation: each algorithm instantiated with
// its lanes, in a function marked for its instruction set.
// The target attribute follows each return type, which a GNU attribute may.
#define SUMA_FACTOR_KERNELS(name, target)                                                  \
    using name##_lanes = simd::Lanes<simd::Implementation::name>;                          \
    SmallFactorSum target sum_small_factors_##name(std::span<const std::uint32_t> numbers, \
                                                   PendingNumbers pending) {               \
        return sum_small_factors_with<name##_lanes::U32s>(numbers, pending);               \
    }                                                                                      \
    void target find_large_factors_##name(std::span<const std::uint32_t> numbers,          \
                                          std::span<std::uint32_t> factors) {              \
        find_large_factors_with<name##_lanes::U32s>(numbers, factors);                     \
    }                                                                                      \
    void target find_close_factors_##name(std::span<const std::uint32_t> numbers,          \
                                          std::span<std::uint32_t> factors,                \
                                          std::span<std::uint32_t> bounds) {               \
        find_close_factors_with<name##_lanes::U32s>(numbers, factors, bounds);             \
    }                                                                                      \
    Base2Verdicts target run_base2_tests_##name(Base2Lanes& lanes, std::size_t count) {    \
        return run_base2_tests_with<name##_lanes>(lanes, count);                           \
    }
SUMA_FOR_EACH_LANE_LAYER(SUMA_FACTOR_KERNELS)
#undef SUMA_FACTOR_KERNELS

struct KernelEntry {
    simd::Implementation implementation;
    FactorKernels kernels;
};

constexpr KernelEntry kernel_table[] = {
#define SUMA_KERNEL_ENTRY(name, target)                                                  \
    {simd::Implementation::name,                                                         \
     {&sum_small_factors_##name, &find_large_factors_##name, &find_close_factors_##name, \
      &run_base2_tests_##name}},
    SUMA_FOR_EACH_LANE_LAYER(SUMA_KERNEL_ENTRY)
#undef SUMA_KERNEL_ENTRY
    // Without kernels: no table is empty, even a unit's without lanes.
    {simd::Implementation::fallback, {}},
};

}  // namespace

// Returns the unit's kernels of the implementation, or nullptr where the unit
// lacks it.
const FactorKernels* unit_kernels(simd::Implementation implementation) {
    for (const KernelEntry& entry : kernel_table)
        if (entry.implementation == implementation)
            return entry.kernels.sum_small_factors != nullptr ? &entry.kernels : nullptr;
    return nullptr;
}

}  // namespace SUMA_UNIT

#if !defined(SUMA_SVE_BITS)
#define SUMA_DECLARE_SVE_UNIT(bits)                                             \
    namespace sve##bits {                                                       \
        const FactorKernels* unit_kernels(simd::Implementation implementation); \
    }
SUMA_SVE_LENGTHS(SUMA_DECLARE_SVE_UNIT)
#undef SUMA_DECLARE_SVE_UNIT

// The kernels of the unit built as it is, or else those of the unit of this
// CPU's SVE vector length.
const FactorKernels& factor_kernels(simd::Implementation implementation) {
    if (const FactorKernels* kernels = any_length::unit_kernels(implementation)) return *kernels;
#define SUMA_KERNELS_OF_SVE_UNIT(bits)     \
    if (simd::sve_vector_bits() == (bits)) \
        if (const FactorKernels* kernels = sve##bits::unit_kernels(implementation)) return *kernels;
    SUMA_SVE_LENGTHS(SUMA_KERNELS_OF_SVE_UNIT)
#undef SUMA_KERNELS_OF_SVE_UNIT
    std::abort();  // an implementation that the build lacks: no other would do silently
}
#endif

}  // namespace suma
