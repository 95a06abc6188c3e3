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
#include "suma/simd/lane_options.hpp"

namespace suma {

// Past two_factor_bound, n = p * q, and the search runs from both ends: a
// step tests up_blocks_per_step blocks upwards and down_blocks_per_step
// downwards as one group. Factors close together are found sooner
// downwards, and on the benchmark inputs that pays better than the factors
// far apart lose. Vectors take larger steps, which spend less on each
// step's test of its group and on its branch, and one lane smaller ones, as
// each block past the factor costs it 16 multiplies
// (bench/results/tuning.md).
template <class U32s>
inline constexpr std::size_t up_blocks_per_step = U32s::width == 1 ? 1 : 4;
template <class U32s>
inline constexpr std::size_t down_blocks_per_step = U32s::width == 1 ? 3 : 6;

// Before the steps from both ends, this many blocks downwards alone: two
// factors close together are common, and the blocks upwards would only add
// to them. Vectors take them two at a time; one lane, whose blocks cost
// more, one at a time (bench/results/tuning.md).
inline constexpr std::size_t down_first_blocks = 8;
template <class U32s>
inline constexpr std::size_t down_first_group = U32s::width == 1 ? 1 : 2;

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

// Returns a mask of lanes that is empty only if no large prime in the blocks
// from the starts divides n, and not empty for few that none divides: the
// products n * inverse, reduced to their unsigned minimum lane by lane,
// against the max_quotients of the lowest block's first lanes. The
// max_quotients do not increase from LargePrimes::begin on, so that bound is
// the largest of every prime in the lane, and a divisor always passes. A
// prime that does not divide n leaves a product above its own max_quotient,
// and passes only in the narrow band up to the bound. The caller must pass
// starts in increasing order from LargePrimes::begin on.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline auto lanes_may_divide(std::uint32_t n,
                                                    const std::array<std::size_t, count>& starts) {
    assert(starts.front() >= LargePrimes::begin && std::is_sorted(starts.begin(), starts.end()));
    const U32s divided = U32s::broadcast(n);
    if constexpr (U32s::width == 1) {
        // One lane: each product against its own bound, exact, in scalar
        // multiplies and comparisons; measured well ahead of the vectors'
        // minima against one bound there (bench/results/tuning.md).
        bool any = false;
        for (const std::size_t start : starts)
            for (std::size_t i = start; i < start + large_prime_block; ++i)
                any |= divided.v * large_primes.inverses[i] <= large_primes.max_quotients[i];
        return typename U32s::Mask{any};
    } else {
        const U32s bound = U32s::load(&large_primes.max_quotients[starts.front()]);
        constexpr std::size_t per_block = large_prime_block / U32s::width;
        constexpr std::size_t products = count * per_block;
        U32s least[products];
#pragma GCC unroll 32
        for (std::size_t k = 0; k < products; ++k) {
            const std::size_t start = starts[k / per_block] + k % per_block * U32s::width;
            least[k] = divided * U32s::load(&large_primes.inverses[start]);
        }
        // Pairwise, so that the minima do not wait on one another in one chain.
#pragma GCC unroll 8
        for (std::size_t step = 1; step < products; step *= 2)
#pragma GCC unroll 32
            for (std::size_t k = 0; k + step < products; k += 2 * step)
                least[k] = U32s::min(least[k], least[k + step]);
        return least[0] <= bound;
    }
}

// Returns the index of a large prime in the blocks from the starts that
// divides n, the first in the order of the starts and then the lowest in its
// block, or 0, testing the blocks one by one.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline std::size_t first_divisor_in(
    std::uint32_t n, const std::array<std::size_t, count>& starts) {
    for (const std::size_t start : starts)
        if (const unsigned hits = block_hits<U32s>(n, start))
            return start + static_cast<std::size_t>(std::countr_zero(hits));
    return 0;
}

// Returns the index of a large prime in the blocks from the starts that
// divides n, the first in the order of the starts and then the lowest in its
// block, or 0; the blocks are tested one by one only when
// lanes_may_divide() lets them.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline std::size_t divisor_in_blocks(
    std::uint32_t n, const std::array<std::size_t, count>& starts) {
    if (!simd::any_lane(lanes_may_divide<U32s>(n, starts))) [[likely]]
        return 0;
    return first_divisor_in<U32s>(n, starts);
}

// Where the search from both ends starts upwards: the first block start from
// the first prime from two_factor_bound on. The primes before it are tried on
// all the numbers at once first: that costs a multiply a number for each
// block, where the search from both ends takes one for the block and
// down_blocks_per_step for the blocks downwards.
inline constexpr std::size_t upwards_start =
    round_up(large_primes.two_factor_begin, large_prime_block);

// The primes before upwards_start, tried on all the numbers at once in the
// lanes of U32s, this many at a time, from the largest of them down, so that
// the smallest that divides a number is the one it keeps; after each group
// the lanes are done with if all have one.
inline constexpr std::size_t primes_per_check = 8;

// Sets factors[i] to the smallest large prime before upwards_start that
// divides numbers[i], or to 0 if none does, for the numbers side by side in
// lanes; the caller must pass room for as many factors. Where one below
// two_factor_bound divides n, the smallest prime factor is one of them; where
// none does, n is p * q, and the first of them that divides it is p.
template <class U32s>
[[gnu::always_inline]] inline void find_factors_before_upwards_start(
    std::span<const std::uint32_t> numbers, std::span<std::uint32_t> factors) {
    constexpr std::size_t first = LargePrimes::begin, end = upwards_start;
    // Whole groups, unrolled: each prime's tables at a fixed offset.
    static_assert((end - first) % primes_per_check == 0);
    const U32s zero = U32s::broadcast(0);
    for (std::size_t start = 0; start < numbers.size(); start += U32s::width) {
        const std::size_t count = numbers.size() - start;
        // The lanes past the numbers take 1, which no large prime divides.
        const U32s n = U32s::load_first(numbers.data() + start, count, 1);
        U32s found = zero;
        for (std::size_t group = first; group < end; group += primes_per_check) {
            U32s in_group = zero;
#pragma GCC unroll 8
            for (std::size_t k = 1; k <= primes_per_check; ++k) {
                const std::size_t i = group + primes_per_check - k;
                const U32s product = n * U32s::broadcast(large_primes.inverses[i]);
                in_group = U32s::select(product <= U32s::broadcast(large_primes.max_quotients[i]),
                                        U32s::broadcast(large_primes.primes[i]), in_group);
            }
            found = U32s::select(found == zero, in_group, found);
            if (!simd::any_lane((found == zero) & U32s::first_lanes(count))) break;
        }
        found.store_selected(U32s::first_lanes(count), factors.data() + start);
    }
}

// Returns the index of a large prime from upwards_start on that divides n =
// p * q: a few blocks downwards from highest, then from both ends, upwards
// from upwards_start and downwards, tested in groups of blocks. The caller
// must pass a composite n that no prime before upwards_start divides, and
// a highest that p does not exceed.
template <class U32s>
[[gnu::always_inline]] inline std::size_t find_divisor_from_both_ends(std::uint32_t n,
                                                                      std::uint32_t highest) {
    constexpr std::size_t block = large_prime_block;
    constexpr std::size_t ups_per_step = up_blocks_per_step<U32s>;
    constexpr std::size_t downs_per_step = down_blocks_per_step<U32s>;
    constexpr std::size_t up_span = ups_per_step * block;
    constexpr std::size_t down_span = downs_per_step * block;
    // Where the two ends meet, the blocks downwards reach below up, but not
    // below the first large prime; the blocks upwards past down_end stay in
    // the padding and the primes.
    static_assert(upwards_start >= LargePrimes::begin + down_span);
    std::size_t up = upwards_start;
    std::size_t down_end = large_primes.down_ends[highest / LargePrimes::down_end_step];
    // Blocks downwards from highest first: two factors close together are
    // the commonest case, and a larger group would test more blocks again once
    // it lets one in.
    constexpr std::size_t first_group = down_first_group<U32s>;
    for (std::size_t b = 0; b < down_first_blocks && up + first_group * block <= down_end;
         b += first_group) {
        down_end -= first_group * block;
        std::array<std::size_t, first_group> downs{};
        for (std::size_t d = 0; d < first_group; ++d) downs[d] = down_end + d * block;
        if (const std::size_t index = divisor_in_blocks<U32s>(n, downs)) return index;
    }
    while (up < down_end) {
        std::array<std::size_t, ups_per_step> ups{};
        std::array<std::size_t, downs_per_step> downs{};
        for (std::size_t u = 0; u < ups_per_step; ++u) ups[u] = up + u * block;
        for (std::size_t d = 0; d < downs_per_step; ++d)
            downs[d] = down_end - (downs_per_step - d) * block;
        assert(up + up_span <= LargePrimes::size);
        // Each side against its own bound: the upward bound is far above the
        // products of the primes downwards.
        if (simd::any_lane(lanes_may_divide<U32s>(n, ups) | lanes_may_divide<U32s>(n, downs))) {
            if (const std::size_t index = first_divisor_in<U32s>(n, ups)) return index;
            if (const std::size_t index = first_divisor_in<U32s>(n, downs)) return index;
        }
        up += up_span;
        down_end -= down_span;
    }
    return 0;
}

// Returns the smallest prime factor of n = p * q from the index of a large
// prime that divides it: the divisor, if it is at most the square root, and
// else the other factor. Downwards the step of down_ends lets in primes a
// little above the highest bound it is given, and so may reach past the
// square root.
// The divisor divides n, so n times its inverse is the quotient exactly.
inline std::uint32_t smaller_factor(std::uint32_t n, std::size_t index) {
    assert(index != 0);
    const std::uint32_t divisor = large_primes.primes[index];
    return divisor * divisor <= n ? divisor : n * large_primes.inverses[index];
}

// find_large_factors() with the lanes of one implementation, some numbers at
// a time: Fermat's method on all of them at once first, which takes the
// factors that lie close together; then the primes before upwards_start on
// all it leaves, at once too; then those left are n = p * q, and the search
// from both ends, downwards from the bound that Fermat's method leaves.
template <class U32s>
[[gnu::always_inline]] inline void find_large_factors_with(std::span<const std::uint32_t> numbers,
                                                           std::span<std::uint32_t> factors) {
    constexpr std::size_t chunk = 64;
    constexpr int steps = search_fermat_steps<U32s>;
    std::uint32_t close_factors[chunk], bounds[chunk];
    // The numbers Fermat's method leaves, where they are and their bounds.
    std::uint32_t open[chunk], open_bounds[chunk], open_factors[chunk];
    std::uint8_t open_places[chunk];
    for (std::size_t start = 0; start < numbers.size(); start += chunk) {
        const std::size_t count = std::min(chunk, numbers.size() - start);
        find_close_factors_with<U32s, steps>(numbers.subspan(start, count),
                                             std::span(close_factors, count),
                                             std::span(bounds, count));
        std::size_t open_count = 0;
        for (std::size_t k = 0; k < count; ++k) {
            factors[start + k] = close_factors[k];
            open[open_count] = numbers[start + k];
            open_bounds[open_count] = bounds[k];
            open_places[open_count] = static_cast<std::uint8_t>(k);
            open_count += close_factors[k] == 0 ? 1 : 0;
        }
        find_factors_before_upwards_start<U32s>(std::span(open, open_count),
                                                std::span(open_factors, open_count));
        for (std::size_t k = 0; k < open_count; ++k) {
            const std::uint32_t n = open[k];
            factors[start + open_places[k]] =
                open_factors[k] != 0
                    ? open_factors[k]
                    : smaller_factor(n, find_divisor_from_both_ends<U32s>(n, open_bounds[k]));
        }
    }
}

}  // namespace suma
