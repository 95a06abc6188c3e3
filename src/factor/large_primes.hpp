#pragma once

// The large primes, from first_large_prime to largest_smallest_factor, with
// their divisibility tests, as the arrays that the vector code loads, made
// at compile time.

#include <array>
#include <cstddef>
#include <cstdint>

#include "factor/divisibility.hpp"
#include "factor/small_primes.hpp"

namespace suma {

// How many large primes are tried at once: as many as one AVX-512 vector of
// 32-bit lanes holds, and one cache line.
inline constexpr std::size_t large_prime_block = 16;
inline constexpr std::size_t large_prime_block_bytes = large_prime_block * sizeof(std::uint32_t);
static_assert(large_prime_block_bytes == 64);

namespace detail {

// Returns the flags of the odd primes below limit, by a plain sieve.
template <std::uint32_t limit>
constexpr std::array<bool, limit> prime_flags() {
    std::array<bool, limit> prime{};
    for (std::uint32_t n = 3; n < limit; n += 2) prime[n] = true;
    for (std::uint32_t p = 3; p * p < limit; p += 2)
        if (prime[p])
            for (std::uint32_t m = p * p; m < limit; m += 2 * p) prime[m] = false;
    return prime;
}

inline constexpr auto odd_prime_flags = prime_flags<largest_smallest_factor + 1>();

constexpr std::size_t count_large_primes() {
    std::size_t count = 0;
    for (std::uint32_t n = first_large_prime; n <= largest_smallest_factor; ++n)
        count += odd_prime_flags[n] ? 1 : 0;
    return count;
}

}  // namespace detail

// A block of padding before and after the primes never divides, so that a
// block that reaches past either end needs no check. The arrays start on a
// cache line, and the searches start their blocks at multiples of
// large_prime_block, so that a block is one line and no vector load is split
// across two, which costs (bench/results/tuning.md).
struct LargePrimes {
    static constexpr std::size_t count = detail::count_large_primes();
    static constexpr std::size_t size = count + 2 * large_prime_block;
    static constexpr std::size_t begin = large_prime_block;  // the first large prime
    static constexpr std::size_t end = begin + count;        // past the last
    // For a square root r, down_ends[r / 64] is the index past the last prime
    // below (r / 64 + 1) * 64, rounded up to a block start: past r, by less
    // than 64 and a block.
    static constexpr std::size_t down_end_step = 64;
    static constexpr std::size_t down_end_count = largest_smallest_factor / down_end_step + 2;

    alignas(large_prime_block_bytes) std::array<std::uint32_t, size> primes{};
    alignas(large_prime_block_bytes) std::array<std::uint32_t, size> inverses{};
    alignas(large_prime_block_bytes) std::array<std::uint32_t, size> max_quotients{};
    std::size_t two_factor_begin = 0;  // the first prime from two_factor_bound on
    std::array<std::uint16_t, down_end_count> down_ends{};
};

// Returns the least multiple of step from value on.
constexpr std::size_t round_up(std::size_t value, std::size_t step) {
    return (value + step - 1) / step * step;
}

constexpr LargePrimes list_large_primes() {
    LargePrimes large;
    for (std::size_t i = 0; i < LargePrimes::size; ++i) {
        large.inverses[i] = never_divides.inverse;
        large.max_quotients[i] = never_divides.max_quotient;
    }
    std::size_t i = LargePrimes::begin;
    for (std::uint32_t p = first_large_prime; p <= largest_smallest_factor; p += 2) {
        if (!detail::odd_prime_flags[p]) continue;
        if (p >= two_factor_bound && large.two_factor_begin == 0) large.two_factor_begin = i;
        const DivisibilityTest test = divisibility_test(p);
        large.primes[i] = p;
        large.inverses[i] = test.inverse;
        large.max_quotients[i] = test.max_quotient;
        ++i;
    }
    std::size_t past = LargePrimes::begin;
    for (std::size_t k = 0; k < LargePrimes::down_end_count; ++k) {
        const std::size_t limit = (k + 1) * LargePrimes::down_end_step;
        while (past < LargePrimes::end && large.primes[past] < limit) ++past;
        large.down_ends[k] = static_cast<std::uint16_t>(round_up(past, large_prime_block));
    }
    return large;
}

inline constexpr LargePrimes large_primes = list_large_primes();

}  // namespace suma
