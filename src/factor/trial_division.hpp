#pragma once

// Trial division by the primes below 2^16, without division instruction:
// first the small primes (small_primes.hpp), then the large ones a block at a
// time.

#include <cstddef>
#include <cstdint>
#include <span>

namespace suma {

// Returns a table of the smallest prime factor of every n below 2^16, with 0
// for 0 and 1.
std::span<const std::uint16_t> smallest_factors_below_2_16();

// Returns the smallest small odd prime that divides n, or 0 if none does (a
// small prime divides itself).
std::uint32_t small_prime_factor(std::uint32_t n);

// Sets factor[i] to 2 if n[i] is even, else to the smallest small odd prime
// that divides n[i], else to 0, for every i < count; the arrays must not
// overlap.
void find_small_factors(const std::uint32_t* __restrict n, std::uint32_t* __restrict factor,
                        std::size_t count);

// The large primes, from first_large_prime to 2^16, come in blocks of this
// many.
inline constexpr std::size_t large_prime_block_size = 64;

// Returns how many blocks of those primes there are.
std::size_t large_prime_block_count();

// Returns the smallest prime of the blocks from first_block up to end_block
// that divides n, or 0 if none does; the caller must pass first_block <=
// end_block <= large_prime_block_count().
std::uint32_t first_large_prime_divisor(std::uint32_t n, std::size_t first_block,
                                        std::size_t end_block);

}  // namespace suma
