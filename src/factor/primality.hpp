#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "suma/simd/implementation.hpp"

namespace suma {

// Returns whether n is prime; the caller must pass an n below 2^31, above
// small_prime_bound and without a small prime factor. Exact for every such n:
// n is tested by the Euler-Jacobi test to base 2, and the composites that
// pass that test are all listed.
bool is_prime(std::uint32_t n, simd::Implementation implementation);

// How many numbers primes_among() takes at once.
inline constexpr std::size_t prime_batch_size = 64;

// The primes among a batch of numbers.
struct BatchPrimes {
    std::uint64_t mask;  // bit i for numbers[i]
    std::uint64_t sum;
};

// Returns the numbers that are prime, as is_prime() tells them, but tests
// them side by side, which keeps the CPU's multipliers busy; the caller must
// pass at most prime_batch_size numbers.
BatchPrimes primes_among(std::span<const std::uint32_t> numbers,
                         simd::Implementation implementation);

}  // namespace suma
