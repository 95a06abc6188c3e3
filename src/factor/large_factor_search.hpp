#pragma once

// Trial division of the composites without a small factor by the large
// primes, over one lane layer's vectors of 32-bit lanes (simd/lanes_*.hpp).

#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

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

// Where the search for a factor of n stands: the next block upwards starts at
// up, the next blocks downwards end at down_end.
struct LargeSearch {
    std::size_t up;
    std::size_t down_end;
};

// Returns the index of a large prime that divides n: upwards from search.up to
// two_factor_begin, every divisor before any larger one; then a few blocks
// downwards from the square root, and then from both ends. The caller must
// pass a composite n as find_large_factors() takes it.
template <class U32s>
[[gnu::always_inline]] inline std::size_t find_large_divisor(std::uint32_t n, LargeSearch search) {
    constexpr std::size_t block = large_prime_block;
    for (; search.up < large_primes.two_factor_begin; search.up += block)
        if (const unsigned hits = block_hits<U32s>(n, search.up))
            return search.up + static_cast<std::size_t>(std::countr_zero(hits));
    static_assert((down_blocks_per_up + 1) * block <= 64, "the hits of one step in 64 bits");
    for (std::size_t b = 0; b < down_first_blocks && search.up < search.down_end; ++b) {
        search.down_end -= block;
        if (const unsigned hits = block_hits<U32s>(n, search.down_end))
            return search.down_end + static_cast<std::size_t>(std::countr_zero(hits));
    }
    while (search.up < search.down_end) {
        std::uint64_t hits = block_hits<U32s>(n, search.up);
        for (std::size_t d = 1; d <= down_blocks_per_up; ++d)
            hits |= std::uint64_t{block_hits<U32s>(n, search.down_end - d * block)} << (block * d);
        if (hits != 0) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(hits));
            const std::size_t d = bit / block;
            return (d == 0 ? search.up : search.down_end - d * block) + bit % block;
        }
        search.up += block;
        search.down_end -= down_blocks_per_up * block;
    }
    return 0;
}

// find_large_factors() with the lanes of one implementation. The square roots
// come first, all together, so that their latency is not in the way of the
// searches.
template <class U32s>
[[gnu::always_inline]] inline void find_large_factors_with(std::span<const std::uint32_t> numbers,
                                                           std::span<std::uint32_t> factors) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The square root in single precision is within 1 of the true one,
        // which the one added makes up for.
        const auto root = static_cast<std::uint32_t>(std::sqrt(static_cast<float>(numbers[i])));
        factors[i] = large_primes.down_ends[(root + 1) / LargePrimes::down_end_step];
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::uint32_t n = numbers[i];
        const std::size_t index = find_large_divisor<U32s>(n, {LargePrimes::begin, factors[i]});
        assert(index != 0);
        // Upwards the first divisor is the smallest prime factor. Downwards,
        // past two_factor_bound, n = p * q: a divisor up to the square root is
        // p; one above it, which the step of down_ends lets in, is q.
        const std::uint32_t divisor = large_primes.primes[index];
        factors[i] = divisor * divisor <= n ? divisor : n / divisor;
    }
}

}  // namespace suma
