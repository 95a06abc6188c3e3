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
#include "factor/trial_division.hpp"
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

// The blocks of a group, side by side: count blocks from first, of
// large_prime_block primes each.
template <std::size_t count>
struct Blocks {
    std::size_t first;
};

template <class U32s>
inline constexpr std::size_t vectors_per_block = large_prime_block / U32s::width;

// The products n * inverse of the primes in blocks, a vector at a time in
// the order of the primes.
template <class U32s, std::size_t count>
using BlockProducts = std::array<U32s, count * vectors_per_block<U32s>>;

template <class U32s, std::size_t count>
[[gnu::always_inline]] inline BlockProducts<U32s, count> products_in(std::uint32_t n,
                                                                     Blocks<count> blocks) {
    const U32s divided = U32s::broadcast(n);
    BlockProducts<U32s, count> products;
#pragma GCC unroll 32
    for (std::size_t k = 0; k < products.size(); ++k)
        products[k] = divided * U32s::load(&large_primes.inverses[blocks.first + k * U32s::width]);
    return products;
}

// Returns a mask of lanes that is empty only if no large prime in the blocks
// divides n, and not empty for few that none divides: their products,
// reduced to their unsigned minimum lane by lane, against the max_quotients
// of the first block's first lanes. The max_quotients do not increase from
// LargePrimes::begin on, so that bound is the largest of every prime in the
// lane, and a divisor always passes. A prime that does not divide n leaves a
// product above its own max_quotient, and passes only in the narrow band up
// to the bound. The caller must pass blocks from LargePrimes::begin on.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline auto lanes_may_divide(BlockProducts<U32s, count> least,
                                                    Blocks<count> blocks) {
    static_assert(count > 0);
    assert(blocks.first >= LargePrimes::begin);
    // Pairwise, so that the minima do not wait on one another in one chain.
#pragma GCC unroll 8
    for (std::size_t step = 1; step < least.size(); step *= 2)
#pragma GCC unroll 32
        for (std::size_t k = 0; k + step < least.size(); k += 2 * step)
            least[k] = U32s::min(least[k], least[k + step]);
    return least[0] <= U32s::load(&large_primes.max_quotients[blocks.first]);
}

// Returns the lanes of vector k of the blocks whose primes divide n: its
// products against their own max_quotients.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline auto dividing_lanes(const BlockProducts<U32s, count>& products,
                                                  Blocks<count> blocks, std::size_t k) {
    return products[k] <= U32s::load(&large_primes.max_quotients[blocks.first + k * U32s::width]);
}

// Returns the index of the lowest large prime in the blocks that divides n,
// or 0, from their products: the verdicts of 64 primes to a word, so that
// finding the divisor takes a branch a word, not one a block, whose
// misprediction costs more.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline std::size_t first_divisor_by_words(
    const BlockProducts<U32s, count>& products, Blocks<count> blocks) {
    constexpr std::size_t vectors = count * vectors_per_block<U32s>;
    constexpr std::size_t per_word = 64 / U32s::width;
    constexpr std::size_t words = (vectors + per_word - 1) / per_word;
    std::uint64_t verdicts[words]{};
#pragma GCC unroll 32
    for (std::size_t k = 0; k < vectors; ++k)
        verdicts[k / per_word] |= std::uint64_t{dividing_lanes<U32s>(products, blocks, k).bits()}
                                  << (k % per_word * U32s::width);
    for (std::size_t w = 0; w < words; ++w)
        if (verdicts[w] != 0)
            return blocks.first + w * 64 + static_cast<std::size_t>(std::countr_zero(verdicts[w]));
    return 0;
}

// Returns what first_divisor_by_words() does, a block at a time by the
// masks' any(), and the bits of the block that holds the divisor alone.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline std::size_t first_divisor_by_blocks(
    const BlockProducts<U32s, count>& products, Blocks<count> blocks) {
    constexpr std::size_t per_block = vectors_per_block<U32s>;
    for (std::size_t k = 0; k < products.size(); k += per_block) {
        auto in_block = dividing_lanes<U32s>(products, blocks, k);
        for (std::size_t v = 1; v < per_block; ++v)
            in_block = in_block | dividing_lanes<U32s>(products, blocks, k + v);
        if (!simd::any_lane(in_block)) continue;
        unsigned hits = 0;
        for (std::size_t v = 0; v < per_block; ++v)
            hits |= dividing_lanes<U32s>(products, blocks, k + v).bits() << (v * U32s::width);
        return blocks.first + k * U32s::width + static_cast<std::size_t>(std::countr_zero(hits));
    }
    return 0;
}

// Returns the index of the lowest large prime in the blocks that divides n,
// or 0, from their products; by blocks where a layer's masks answer any()
// more cheaply than they give their bits (options.mask_any), else by words.
template <class U32s, std::size_t count>
[[gnu::always_inline]] inline std::size_t first_divisor_in(
    const BlockProducts<U32s, count>& products, Blocks<count> blocks) {
    if constexpr (simd::MaskWithAny<typename U32s::Mask>)
        return first_divisor_by_blocks<U32s>(products, blocks);
    else
        return first_divisor_by_words<U32s>(products, blocks);
}

// Returns whether a prime in the blocks may divide n, with one lane: each
// product against its own bound, exact, in scalar multiplies and
// comparisons; measured well ahead of the vectors' minima against one bound
// there (bench/results/tuning.md).
template <std::size_t count>
[[gnu::always_inline]] inline bool may_divide_one_lane(std::uint32_t n, Blocks<count> blocks) {
    bool any = false;
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t start = blocks.first + b * large_prime_block;
#pragma GCC unroll 16
        for (std::size_t i = start; i < start + large_prime_block; ++i)
            any |= n * large_primes.inverses[i] <= large_primes.max_quotients[i];
    }
    return any;
}

// Returns the index of the lowest large prime in the blocks that divides n,
// or 0, with one lane: a block's verdicts as a mask, a branch a block, which
// measured well ahead of one a prime.
template <std::size_t count>
[[gnu::always_inline]] inline std::size_t first_divisor_one_lane(std::uint32_t n,
                                                                 Blocks<count> blocks) {
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t start = blocks.first + b * large_prime_block;
        unsigned hits = 0;
#pragma GCC unroll 16
        for (std::size_t i = 0; i < large_prime_block; ++i)
            hits |= unsigned{n * large_primes.inverses[start + i] <=
                             large_primes.max_quotients[start + i]}
                    << i;
        if (hits != 0) return start + static_cast<std::size_t>(std::countr_zero(hits));
    }
    return 0;
}

// Returns the index of a large prime in the blocks of either group that
// divides n, the lowest of the first group if it holds one, or 0. Vectors
// test both groups by their minima, and only where those let them in each
// prime exactly, from the products they have; one lane tests each prime
// exactly, and looks for the divisor where one does.
template <class U32s, std::size_t count, std::size_t other_count>
[[gnu::always_inline]] inline std::size_t divisor_in_groups(std::uint32_t n, Blocks<count> blocks,
                                                            Blocks<other_count> others) {
    if constexpr (U32s::width == 1) {
        // Both groups without a branch between them.
        bool may_divide = may_divide_one_lane(n, blocks);
        may_divide |= may_divide_one_lane(n, others);
        if (!may_divide) [[likely]]
            return 0;
        const std::size_t index = first_divisor_one_lane(n, blocks);
        return index != 0 ? index : first_divisor_one_lane(n, others);
    } else {
        const BlockProducts<U32s, count> products = products_in<U32s>(n, blocks);
        const BlockProducts<U32s, other_count> other_products = products_in<U32s>(n, others);
        // Each group against its own bound: the upward bound is far above
        // the products of the primes downwards.
        if (!simd::any_lane(lanes_may_divide<U32s>(products, blocks) |
                            lanes_may_divide<U32s>(other_products, others))) [[likely]]
            return 0;
        const std::size_t index = first_divisor_in<U32s>(products, blocks);
        return index != 0 ? index : first_divisor_in<U32s>(other_products, others);
    }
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
    // the commonest case, and a larger group would multiply more blocks past
    // the divisor.
    constexpr std::size_t first_group = down_first_group<U32s>;
    for (std::size_t b = 0; b < down_first_blocks && up + first_group * block <= down_end;
         b += first_group) {
        down_end -= first_group * block;
        // In two halves, each against its own bound, which measured ahead of
        // one bound for both (bench/results/tuning.md); one lane has one block.
        constexpr std::size_t lower_count = first_group - first_group / 2;
        const Blocks<lower_count> lower{down_end};
        const Blocks<first_group / 2> upper{down_end + lower_count * block};
        if (const std::size_t index = divisor_in_groups<U32s>(n, lower, upper)) return index;
    }
    while (up < down_end) {
        assert(up + up_span <= LargePrimes::size);
        if (const std::size_t index = divisor_in_groups<U32s>(
                n, Blocks<ups_per_step>{up}, Blocks<downs_per_step>{down_end - down_span}))
            return index;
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

// Returns 0, 1, ... for the numbers of a chunk of find_large_factors_with().
template <class T>
constexpr std::array<T, large_factor_chunk> chunk_indices() {
    std::array<T, large_factor_chunk> indices{};
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<T>(i);
    return indices;
}

// The places of a chunk's numbers, and the open numbers of a chunk when all
// of them go to the search.
inline constexpr auto chunk_places = chunk_indices<std::uint32_t>();
inline constexpr auto all_open = chunk_indices<std::uint8_t>();

// The numbers that Fermat's method leaves, their bounds and their places
// among the numbers of find_large_factors_with(), with room for two chunks:
// those left over from the chunks before and those of the next.
struct OpenNumbers {
    std::uint32_t numbers[2 * large_factor_chunk];
    std::uint32_t bounds[2 * large_factor_chunk];
    std::uint32_t places[2 * large_factor_chunk];
};

// Sets factors[open.places[k]] to the smallest prime factor of each of the
// count open numbers, at most large_factor_chunk: the primes before
// upwards_start on all of them at once; then those they leave are n = p * q,
// and go to the search from both ends, downwards from their bounds.
template <class U32s>
[[gnu::always_inline]] inline void settle_open(const OpenNumbers& open, std::size_t count,
                                               std::span<std::uint32_t> factors) {
    assert(count <= large_factor_chunk);
    std::uint32_t found[large_factor_chunk];
    std::uint8_t still_open[large_factor_chunk];  // which of them the primes leave
    find_factors_before_upwards_start<U32s>(std::span(open.numbers, count),
                                            std::span(found, count));
    // Those the primes leave go to the search: all of them, or, where the
    // primes found factors, the others after those are in their places,
    // listed without a branch on each number's verdict, which on random
    // input goes either way.
    std::uint32_t any_found = 0;
    for (std::size_t k = 0; k < count; ++k) any_found |= found[k];
    const std::uint8_t* searched = all_open.data();
    std::size_t search_count = count;
    if (any_found != 0) {
        search_count = 0;
        for (std::size_t k = 0; k < count; ++k) {
            factors[open.places[k]] = found[k];
            still_open[search_count] = static_cast<std::uint8_t>(k);
            search_count += found[k] == 0 ? 1 : 0;
        }
        searched = still_open;
    }
    for (std::size_t j = 0; j < search_count; ++j) {
        const std::size_t k = searched[j];
        const std::uint32_t n = open.numbers[k];
        factors[open.places[k]] =
            smaller_factor(n, find_divisor_from_both_ends<U32s>(n, open.bounds[k]));
    }
}

// find_large_factors() with the lanes of one implementation, some numbers at
// a time: Fermat's method on all of them at once first, which takes the
// factors that lie close together; then settle_open() on those it leaves, a
// chunk's worth at a time, which those of several chunks may make up
// (products of two close primes leave few).
template <class U32s>
[[gnu::always_inline]] inline void find_large_factors_with(std::span<const std::uint32_t> numbers,
                                                           std::span<std::uint32_t> factors) {
    constexpr std::size_t chunk = large_factor_chunk;
    constexpr int steps = search_fermat_steps<U32s>;
    // compress_store() may write a whole vector from the open count on, which
    // stays in the lists: the count is below chunk before a chunk's numbers
    // are listed, it grows by at most k by the k-th of them, and k + width is
    // at most chunk.
    static_assert(chunk % U32s::width == 0);
    std::uint32_t close_factors[chunk], bounds[chunk];
    OpenNumbers open;
    std::size_t open_count = 0;
    // settle_open() is called from one place: with a second call, for what is
    // left at the end, the search from both ends inlined twice made spread
    // input 4-5% slower (bench/results/tuning.md).
    for (std::size_t start = 0; start < numbers.size() || open_count > 0;) {
        if (start < numbers.size()) {
            const std::size_t count = std::min(chunk, numbers.size() - start);
            find_close_factors_with<U32s, steps>(numbers.subspan(start, count),
                                                 std::span(close_factors, count),
                                                 std::span(bounds, count));
            std::copy_n(close_factors, count, factors.begin() + static_cast<std::ptrdiff_t>(start));
            const U32s first_place = U32s::broadcast(static_cast<std::uint32_t>(start));
            for (std::size_t k = 0; k < count; k += U32s::width) {
                const std::size_t left = count - k;
                const auto lanes =
                    U32s::first_lanes(left) &
                    (U32s::load_first(&close_factors[k], left, 0) == U32s::broadcast(0));
                U32s::load_first(&numbers[start + k], left, 0)
                    .compress_store(lanes, open.numbers + open_count);
                U32s::load_first(&bounds[k], left, 0)
                    .compress_store(lanes, open.bounds + open_count);
                open_count += (U32s::load(&chunk_places[k]) + first_place)
                                  .compress_store(lanes, open.places + open_count);
            }
            start += count;
            if (open_count < chunk && start < numbers.size()) continue;
        }
        const std::size_t settled = std::min(open_count, chunk);
        settle_open<U32s>(open, settled, factors);
        open_count -= settled;
        std::copy_n(open.numbers + settled, open_count, open.numbers);
        std::copy_n(open.bounds + settled, open_count, open.bounds);
        std::copy_n(open.places + settled, open_count, open.places);
    }
}

}  // namespace suma
