#pragma once

// The sum of the small prime factors of a batch, over one lane layer's
// vectors of 32-bit lanes (simd/lanes_*.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "factor/divisibility.hpp"
#include "factor/small_primes.hpp"
#include "factor/trial_division.hpp"

namespace suma {

// The batch in two rounds: the first primes on every number, and the rest on
// the numbers that none of those divides, about one in five; what no small
// prime divides is prime below first_large_prime_squared (or 1), or pending.
inline constexpr std::size_t first_round_primes = 5;  // 3 to 13

// Returns, lane by lane, the smallest of the small primes from first to end
// that divides the number, or 0, without a branch: from the largest down,
// each that divides overwriting the one before.
template <class U32s>
[[gnu::always_inline]] inline U32s smallest_small_divisors(U32s n, std::size_t first,
                                                           std::size_t end) {
    U32s found = U32s::broadcast(0);
    for (std::size_t k = end; k-- > first;) {
        const U32s product = n * U32s::broadcast(small_prime_tests[k].inverse);
        found = U32s::select(product <= U32s::broadcast(small_prime_tests[k].max_quotient),
                             U32s::broadcast(small_odd_primes[k]), found);
    }
    return found;
}

// Returns, lane by lane, the smallest of the small primes after the first
// round's that divides the number, or 0. One lane (the fallback's, which SSE2
// uses too) takes a branch every four primes instead: the branch-free scan of
// the 48 primes stays a loop, and costs 1.1.0's plain version twice the
// instructions on a prime.
template <class U32s>
[[gnu::always_inline]] inline U32s second_round_divisors(U32s n) {
    if constexpr (U32s::width == 1)
        return {small_prime_factor_from(n.v, first_round_primes)};
    else
        return smallest_small_divisors(n, first_round_primes, small_odd_primes.size());
}

// sum_small_factors() with the lanes of one implementation. In the lanes of a
// vector past the numbers the first round loads 1, whose lane it leaves out
// of what it keeps; the second round loads 1 too, which adds nothing and is
// neither prime nor pending. The lanes add up in 32 bits: at most
// share_batch_limit numbers, none above first_large_prime_squared once it is
// added.
template <class U32s>
[[gnu::always_inline]] inline SmallFactorSum sum_small_factors_with(
    std::span<const std::uint32_t> numbers, PendingNumbers pending) {
    static_assert(share_batch_limit * std::uint64_t{first_large_prime_squared} < (1ull << 32));
    constexpr std::size_t width = U32s::width;
    const U32s zero = U32s::broadcast(0), one = U32s::broadcast(1), two = U32s::broadcast(2);
    U32s totals = zero;
    std::array<std::uint32_t, share_batch_limit> open;
    std::size_t open_count = 0;
    for (std::size_t start = 0; start < numbers.size(); start += width) {
        const std::size_t count = numbers.size() - start;
        const U32s n = U32s::load_first(numbers.data() + start, count, 1);
        const U32s found =
            U32s::select((n & one) == zero, two, smallest_small_divisors(n, 0, first_round_primes));
        totals = totals + found;
        open_count +=
            n.store_selected(U32s::first_lanes(count) & (found == zero), open.data() + open_count);
    }
    const U32s largest_small = U32s::broadcast(first_large_prime_squared - 1);
    std::size_t pending_count = 0;
    for (std::size_t start = 0; start < open_count; start += width) {
        const U32s n = U32s::load_first(open.data() + start, open_count - start, 1);
        const U32s found = second_round_divisors(n);
        totals = totals + found;
        const auto none = found == zero;
        const auto prime = none & (n >= two) & (n <= largest_small);
        totals = totals + U32s::select(prime, n, zero);
        pending_count += n.store_selected(none & (n >= U32s::broadcast(first_large_prime_squared)),
                                          pending.data() + pending_count);
    }
    return {static_cast<std::int64_t>(totals.sum()), pending_count};
}

}  // namespace suma
