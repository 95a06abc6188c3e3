#pragma once

// The fast paths of the factoring, once for each implementation that the
// build has: each an algorithm written once over the lane layer and compiled
// for that implementation's instruction set.

#include <cstddef>
#include <cstdint>
#include <span>

#include "factor/base2_test.hpp"
#include "factor/trial_division.hpp"
#include "suma/simd/implementation.hpp"

namespace suma {

struct FactorKernels {
    SmallFactorSum (*sum_small_factors)(std::span<const std::uint32_t> numbers,
                                        PendingNumbers pending);
    void (*find_large_factors)(std::span<const std::uint32_t> numbers,
                               std::span<std::uint32_t> factors);
    void (*find_close_factors)(std::span<const std::uint32_t> numbers,
                               std::span<std::uint32_t> factors, std::span<std::uint32_t> bounds);
    // Returns the verdicts on the first count lanes (at most
    // prime_batch_size), bit i for lane i, and may overwrite the lanes past
    // them.
    Base2Verdicts (*run_base2_tests)(Base2Lanes& lanes, std::size_t count);
};

// Returns the kernels of the implementation; the caller must pass one that
// runs here (simd::runs_here()).
const FactorKernels& factor_kernels(simd::Implementation implementation);

}  // namespace suma
