#pragma once

// Trial division without a division instruction, by multiplying with the
// inverse of each prime modulo 2^32 (divisibility.hpp): the small primes
// (small_primes.hpp) for every number, and the large ones, up to the square
// root of 2^31, for the composite numbers that have no small factor.

#include <cstddef>
#include <cstdint>
#include <span>

#include "suma/simd/implementation.hpp"

namespace suma {

// Returns a table of the smallest prime factor of every n below 2^16, with 0
// for 0 and 1.
std::span<const std::uint16_t> smallest_factors_below_2_16();

// Returns the smallest small odd prime that divides n, or 0 if none does (a
// small prime divides itself).
std::uint32_t small_prime_factor(std::uint32_t n);

// The most numbers sum_small_factors() takes at once, and so the room it
// needs for the numbers it leaves pending.
inline constexpr std::size_t small_factor_batch_limit = 256;
using PendingNumbers = std::span<std::uint32_t, small_factor_batch_limit>;

struct SmallFactorSum {
    std::int64_t total;   // what the numbers settled by the small primes add
    std::size_t pending;  // how many numbers are left for the primality test
};

// Tries the small primes on the numbers. Returns the sum of the smallest prime
// factors of those that have a small one, plus the primes without one below
// first_large_prime_squared (1 adds nothing); the others, from
// first_large_prime_squared on without a small factor, go to the front of
// pending, in order, and the returned pending says how many; the rest of
// pending may be overwritten, but nothing past it. The caller must pass at
// most small_factor_batch_limit numbers, none 0.
SmallFactorSum sum_small_factors(std::span<const std::uint32_t> numbers, PendingNumbers pending,
                                 simd::Implementation implementation);

// Returns the smallest prime factor of n; the caller must pass a composite n
// below 2^31 without a small prime factor. Fermat's method takes two factors
// close together first; the large primes are tried upwards to
// two_factor_bound; then n = p * q, two primes, and they are tried from both
// ends at once, up to p and down to it from the bound Fermat's method left.
std::uint32_t smallest_large_prime_factor(std::uint32_t n, simd::Implementation implementation);

// How many numbers find_large_factors() takes at a time, side by side.
inline constexpr std::size_t large_factor_chunk = 64;

// How many composites the sums of smallest prime factors gather for each
// call of find_large_factors(): several chunks, so that the few numbers of
// each that Fermat's method leaves join up.
inline constexpr std::size_t composites_per_search = 8 * large_factor_chunk;

// Sets factors[i] to smallest_large_prime_factor(numbers[i]) for each i, with
// less work around each number; the caller must pass room for as many.
void find_large_factors(std::span<const std::uint32_t> numbers, std::span<std::uint32_t> factors,
                        simd::Implementation implementation);

// Sets factors[i] to the smallest prime factor of numbers[i] where Fermat's
// method finds it within fermat_steps steps (fermat.hpp), and elsewhere to 0
// and bounds[i] to a number that factor does not exceed: for the numbers
// whose two factors lie close together. The caller must pass composites
// below 2^31 without a small prime factor, and room for as many factors and
// bounds.
void find_close_factors(std::span<const std::uint32_t> numbers, std::span<std::uint32_t> factors,
                        std::span<std::uint32_t> bounds, simd::Implementation implementation);

}  // namespace suma
