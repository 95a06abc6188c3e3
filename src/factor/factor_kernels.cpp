#include "factor/factor_kernels.hpp"

#include <cstdlib>

#include "factor/base2_test.hpp"
#include "factor/large_factor_search.hpp"
#include "factor/small_factor_sum.hpp"
#include "suma/simd/lanes.hpp"

namespace suma {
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
    std::uint64_t target run_base2_tests_##name(Base2Lanes& lanes, std::size_t count) {    \
        return run_base2_tests_with<name##_lanes>(lanes, count);                           \
    }
SUMA_FOR_EACH_IMPLEMENTATION(SUMA_FACTOR_KERNELS)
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
    SUMA_FOR_EACH_IMPLEMENTATION(SUMA_KERNEL_ENTRY)
#undef SUMA_KERNEL_ENTRY
};

}  // namespace

const FactorKernels& factor_kernels(simd::Implementation implementation) {
    for (const KernelEntry& entry : kernel_table)
        if (entry.implementation == implementation) return entry.kernels;
    std::abort();  // an implementation that the build lacks: no other would do silently
}

}  // namespace suma
