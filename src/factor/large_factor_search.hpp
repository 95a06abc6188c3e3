#pragma once

// Trial division of the composites without a small factor by the large
// primes, over one lane layer's vectors of 32-bit lanes (simd/lanes_*.hpp).

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "factor/fermat.hpp"
#include "factor/large_primes.hpp"

namespace suma {

// Past two_factor_bound, n = p * q, and the search runs from both ends: a
// block upwards, then this many downwards from the square root. Factors close
// together are found sooner downwards, and on the benchmark inputs that pays
// better than the factors far apart lose.
inline constexpr std::size_t down_blocks_per_up = 3;

// Before that, this many blocks downwards alone: two factors close together
// are common, and the blocks upwards would only add to them.
inline constexpr std::size_t down_first_blocks = 8;

// Returns the bit mask of the large primes in the block from start that
// divide n.
template <class U32s>
[[gnu::always_inline]] inline unsigned block_hits(std::uint32_t n, std::size_t start) {
    static_assert(large_prime_block % U32s::width == 0);
    const U32s divided = U32s::broadcast(n);
    unsigned hits = 0;
    for (std::size_t i = 0; i < large_prime_block; i += U32s::width) {
        const U32s product = divided * U32s::load(&large_primes.inverses[start + i]);
        hits |= (product <= U32s::load(&large_primes.max_quotients[start + i])).bits() << i;
    }
    return hits;
}

// Returns the index of the smallest large prime below two_factor_bound that
// divides n, or 0.
template <class U32s>
[[gnu::always_inline]] inline std::size_t find_divisor_upwards(std::uint32_t n) {
    for (std::size_t up = LargePrimes::begin; up < large_primes.two_factor_begin;
         up += large_prime_block)
        if (const unsigned hits = block_hits<U32s>(n, up))
            return up + static_cast<std::size_t>(std::countr_zero(hits));
    return 0;
}

// Returns the index of a large prime from two_factor_bound on that divides n
// = p * q: a few blocks downwards from the square root, then from both ends,
// upwards from two_factor_bound and downwards. The caller must pass a
// composite n without a prime factor below two_factor_bound, as
// find_large_factors() takes it.
template <class U32s>
[[gnu::always_inline]] inline std::size_t find_divisor_from_both_ends(std::uint32_t n) {
    constexpr std::size_t block = large_prime_block;
    // The square root in single precision is within 1 of the true one, which
    // the one added makes up for.
    const auto root = static_cast<std::uint32_t>(std::sqrt(static_cast<float>(n)));
    std::size_t up = large_primes.two_factor_begin;
    std::size_t down_end = large_primes.down_ends[(root + 1) / LargePrimes::down_end_step];
    static_assert((down_blocks_per_up + 1) * block <= 64, "the hits of one step in 64 bits");
    for (std::size_t b = 0; b < down_first_blocks && up < down_end; ++b) {
        down_end -= block;
        if (const unsigned hits = block_hits<U32s>(n, down_end))
            return down_end + static_cast<std::size_t>(std::countr_zero(hits));
    }
    while (up < down_end) {
        std::uint64_t hits = block_hits<U32s>(n, up);
        for (std::size_t d = 1; d <= down_blocks_per_up; ++d)
            hits |= std::uint64_t{block_hits<U32s>(n, down_end - d * block)} << (block * d);
        if (hits != 0) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(hits));
            const std::size_t d = bit / block;
            return (d == 0 ? up : down_end - d * block) + bit % block;
        }
        up += block;
        down_end -= down_blocks_per_up * block;
    }
    return 0;
}

// Returns the smallest prime factor of n = p * q from the index of a large
// prime that divides it: the divisor, if it is at most the square root, and
// else the other factor. Downwards the step of down_ends lets in primes a
// little above the square root.
inline std::uint32_t smaller_factor(std::uint32_t n, std::size_t index) {
    assert(index != 0);
    const std::uint32_t divisor = large_primes.primes[index];
    return divisor * divisor <= n ? divisor : n / divisor;
}

// find_large_factors() with the lanes of one implementation, some numbers at
// a time: the large primes below two_factor_bound on each number, upwards;
// then n = p * q, and Fermat's method on all of them at once takes the
// factors that lie close together; then the search from both ends.
template <class U32s>
[[gnu::always_inline]] inline void find_large_factors_with(std::span<const std::uint32_t> numbers,
                                                           std::span<std::uint32_t> factors) {
    constexpr std::size_t chunk = 64;
    std::uint32_t two_primes[chunk], close_factors[chunk];
    std::size_t places[chunk];
    for (std::size_t start = 0; start < numbers.size(); start += chunk) {
        const std::size_t end = std::min(numbers.size(), start + chunk);
        std::size_t count = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (const std::size_t index = find_divisor_upwards<U32s>(numbers[i])) {
                factors[i] = large_primes.primes[index];
            } else {
                two_primes[count] = numbers[i];
                places[count++] = i;
            }
        }
        find_close_factors_with<U32s>(std::span(two_primes, count),
                                      std::span(close_factors, count));
        for (std::size_t k = 0; k < count; ++k) {
            factors[places[k]] =
                close_factors[k] != 0
                    ? close_factors[k]
                    : smaller_factor(two_primes[k],
                                     find_divisor_from_both_ends<U32s>(two_primes[k]));
        }
    }
}

}  // namespace suma
