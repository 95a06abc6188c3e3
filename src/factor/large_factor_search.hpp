#pragma once

// Trial division of the composites without a small factor by the large
// primes, over one lane layer's vectors of 32-bit lanes (simd/lanes_*.hpp).

#include <algorithm>
#include <array>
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

// Blocks tested at once by the minimum of their products (blocks_may_divide),
// and only then one by one: a step of the search from both ends is one group.
inline constexpr std::size_t blocks_per_group = down_blocks_per_up + 1;
inline constexpr std::size_t large_prime_group = blocks_per_group * large_prime_block;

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

// Returns false only if no large prime in the blocks from the starts divides
// n, and true for few that none divides: the products n * inverse, reduced
// to their unsigned minimum lane by lane, against the max_quotients of the
// lowest block's first lanes. The max_quotients do not increase from
// LargePrimes::begin on, so that bound is the largest of every prime in the
// lane, and a divisor always passes. A prime that does not divide n leaves a
// product above its own max_quotient, and passes only in the narrow band up
// to the bound. The caller must pass starts from LargePrimes::begin on.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline bool blocks_may_divide(std::uint32_t n,
                                                     const std::array<std::size_t, count>& starts) {
    const U32s divided = U32s::broadcast(n);
    U32s least = U32s::broadcast(0xFFFFFFFF);  // above no product
    for (std::size_t b = 0; b < count; ++b)
        for (std::size_t i = 0; i < large_prime_block; i += U32s::width)
            least = U32s::min(least, divided * U32s::load(&large_primes.inverses[starts[b] + i]));
    const std::size_t lowest = *std::min_element(starts.begin(), starts.end());
    assert(lowest >= LargePrimes::begin);
    return (least <= U32s::load(&large_primes.max_quotients[lowest])).bits() != 0;
}

// Returns the index of a large prime in the blocks from the starts that
// divides n, the first in the order of the starts and then the lowest in its
// block, or 0; the blocks are tested one by one only when
// blocks_may_divide() lets them.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline std::size_t divisor_in_blocks(
    std::uint32_t n, const std::array<std::size_t, count>& starts) {
    if (!blocks_may_divide<U32s>(n, starts)) [[likely]]
        return 0;
    for (const std::size_t start : starts)
        if (const unsigned hits = block_hits<U32s>(n, start))
            return start + static_cast<std::size_t>(std::countr_zero(hits));
    return 0;
}

// Returns the starts of the blocks_per_group blocks from first on.
inline std::array<std::size_t, blocks_per_group> group_from(std::size_t first) {
    std::array<std::size_t, blocks_per_group> starts{};
    for (std::size_t b = 0; b < blocks_per_group; ++b) starts[b] = first + b * large_prime_block;
    return starts;
}

// Returns the index of the smallest large prime below two_factor_bound that
// divides n, or 0. The last group may reach a little past two_factor_bound:
// a divisor there is still the smallest, as all the primes below it were
// tried.
template <class U32s>
[[gnu::always_inline]] inline std::size_t find_divisor_upwards(std::uint32_t n) {
    for (std::size_t up = LargePrimes::begin; up < large_primes.two_factor_begin;
         up += large_prime_group)
        if (const std::size_t index = divisor_in_blocks<U32s>(n, group_from(up))) return index;
    return 0;
}

// Returns the index of a large prime from two_factor_bound on that divides n
// = p * q: a few blocks downwards from the square root, then from both ends,
// upwards from two_factor_bound and downwards, a block up and
// down_blocks_per_up blocks down tested as one group. The caller must pass a
// composite n without a prime factor below two_factor_bound, as
// find_large_factors() takes it.
template <class U32s>
[[gnu::always_inline]] inline std::size_t find_divisor_from_both_ends(std::uint32_t n) {
    constexpr std::size_t block = large_prime_block;
    // Where the two ends meet, the blocks downwards reach below up, but not
    // below the first large prime.
    static_assert(large_primes.two_factor_begin >= LargePrimes::begin + down_blocks_per_up * block);
    // The square root in single precision is within 1 of the true one, which
    // the one added makes up for.
    const auto root = static_cast<std::uint32_t>(std::sqrt(static_cast<float>(n)));
    std::size_t up = large_primes.two_factor_begin;
    std::size_t down_end = large_primes.down_ends[(root + 1) / LargePrimes::down_end_step];
    // Blocks one at a time downwards from the root first: two factors close
    // together are the commonest case, and a group would test more blocks
    // again once it lets one in.
    for (std::size_t b = 0; b < down_first_blocks && up + block <= down_end; ++b) {
        down_end -= block;
        if (const unsigned hits = block_hits<U32s>(n, down_end))
            return down_end + static_cast<std::size_t>(std::countr_zero(hits));
    }
    while (up < down_end) {
        std::array<std::size_t, down_blocks_per_up + 1> starts{up};
        for (std::size_t d = 1; d <= down_blocks_per_up; ++d) starts[d] = down_end - d * block;
        if (const std::size_t index = divisor_in_blocks<U32s>(n, starts)) return index;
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
// factors that lie close together, where it pays; then the search from both
// ends.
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
        find_close_factors_with<U32s, search_fermat_steps<U32s>>(std::span(two_primes, count),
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
