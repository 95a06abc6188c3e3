#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "simd/implementation.hpp"

namespace suma {

// Returns whether n is prime; the caller must pass an n below 2^31, above
// small_prime_bound and without a small prime factor. Exact for every such n:
// n is tested by the Euler-Jacobi test to base 2, and the composites that
// pass that test are all listed.
bool is_prime(std::uint32_t n);

// How many numbers are_prime() takes at once.
inline constexpr std::size_t prime_batch_size = 64;

// Sets prime[i] to is_prime(numbers[i]) for each i, as above, but tests the
// numbers side by side, which keeps the CPU's multipliers busy; the caller
// must pass at most prime_batch_size numbers and room for as many results.
void are_prime(std::span<const std::uint32_t> numbers, std::span<bool> prime,
               simd::Implementation implementation);

}  // namespace suma
