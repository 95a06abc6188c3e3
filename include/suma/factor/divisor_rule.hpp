#pragma once

#include <cstdint>
#include <span>

#include "suma/simd/implementation.hpp"

namespace suma {

// Returns the smallest prime factor of n (n itself when n is prime); the
// caller must pass 2 <= n < 2^31, the numbers that smallest_prime_factor_or_zero() passes.
std::uint32_t smallest_prime_factor(std::uint32_t n);

// Returns what the number nr adds to the total: its smallest prime factor
// when nr > 1, otherwise 0. This is the smallest divisor above 1 that
// counting the divisors of nr one by one would find, without the counting.
inline std::int32_t smallest_prime_factor_or_zero(std::int32_t nr) {
    if (nr < 2) return 0;
    return static_cast<std::int32_t>(smallest_prime_factor(static_cast<std::uint32_t>(nr)));
}

// Returns the sum of smallest_prime_factor_or_zero() over the numbers, faster than adding
// the shares one by one: the primality tests run side by side, with the
// fast paths of the implementation, which must run here.
std::int64_t sum_of_smallest_prime_factors(
    std::span<const std::int32_t> numbers,
    simd::Implementation implementation = simd::active_implementation());

}  // namespace suma
