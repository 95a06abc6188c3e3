#pragma once

// The sum of the small prime factors of a batch, over one lane layer's
// vectors of 32-bit lanes (simd/lanes_*.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "factor/divisibility.hpp"
#include "factor/small_primes.hpp"
#include "factor/trial_division.hpp"

namespace suma {

// The batch in two rounds: the first primes on every number, and the rest on
// the numbers that none of those divides, about one in five; what no small
// prime divides is prime below first_large_prime_squared (or 1), or pending.
inline constexpr std::size_t first_round_primes = 5;  // 3 to 13

// Returns p for the lanes of U32s: with vectors through a register whose
// value the compiler cannot follow, so that what it points to is read from
// memory; with one lane as it is, as its constants are best in the
// instructions themselves.
template <class U32s, class T>
[[gnu::always_inline]] inline const T* opaque_for_vectors(const T* p) {
    if constexpr (U32s::width > 1) asm("" : "+r"(p));
    return p;
}

// Returns found, with the prime of the test in each lane of n that it
// divides.
template <class U32s>
[[gnu::always_inline]] inline U32s overwrite_if_divides(U32s n, U32s found,
                                                        const DivisibilityTest& test,
                                                        std::uint32_t prime) {
    const U32s product = n * U32s::broadcast(test.inverse);
    return U32s::select(product <= U32s::broadcast(test.max_quotient), U32s::broadcast(prime),
                        found);
}

// smallest_small_divisors() from first on, over the index of each prime.
template <std::size_t first, class U32s, std::size_t... index>
[[gnu::always_inline]] inline U32s smallest_small_divisors(U32s n, std::index_sequence<index...>) {
    const DivisibilityTest* const tests =
        opaque_for_vectors<U32s>(small_prime_tests.data()) + first;
    const std::uint32_t* const primes = opaque_for_vectors<U32s>(small_odd_primes.data()) + first;
    constexpr std::size_t last = sizeof...(index) - 1;
    U32s found = U32s::broadcast(0);
    ((found = overwrite_if_divides(n, found, tests[last - index], primes[last - index])), ...);
    return found;
}

// Returns, lane by lane, the smallest of the small primes from first to end
// that divides the number, or 0, without a branch: from the largest down,
// each that divides overwriting the one before. The primes are unrolled at
// compile time, as a loop's counter and branch cost nearly as much as a
// test; and with vectors their tables are read through opaque_for_vectors(),
// as GCC would otherwise build each of their constants in a general register
// and broadcast it, three instructions where a broadcast load is one. Each
// overwrite waits for the one before, so that the primes go in chains of at
// most chain_length side by side, the chain of the smaller ones taken first.
template <std::size_t first, std::size_t end, class U32s>
[[gnu::always_inline]] inline U32s smallest_small_divisors(U32s n) {
    constexpr std::size_t chain_length = 12;
    if constexpr (end - first <= chain_length) {
        return smallest_small_divisors<first>(n, std::make_index_sequence<end - first>{});
    } else {
        const U32s found = smallest_small_divisors<first, first + chain_length>(n);
        const U32s later = smallest_small_divisors<first + chain_length, end>(n);
        return U32s::select(found == U32s::broadcast(0), later, found);
    }
}

// Returns, lane by lane, the smallest of the small primes after the first
// round's that divides the number, or 0. One lane takes a branch every four
// primes instead, which leaves most untried and pays on primes
// (bench/results/tuning.md).
template <class U32s>
[[gnu::always_inline]] inline U32s second_round_divisors(U32s n) {
    if constexpr (U32s::width == 1)
        return {small_prime_factor_from(n.v, first_round_primes)};
    else
        return smallest_small_divisors<first_round_primes, small_odd_primes.size()>(n);
}

// sum_small_factors() with the lanes of one implementation. In the lanes of a
// vector past the numbers the first round loads 1, whose lane it leaves out
// of what it keeps; the second round loads 1 too, which adds nothing and is
// neither prime nor pending. The lanes add up in 32 bits: at most
// small_factor_batch_limit numbers, none above first_large_prime_squared once it is
// added. Each vector keeps at most as many lanes as it read, so the kept
// lanes that compress_store() writes in full stay within a whole number of
// vectors of the batch.
template <class U32s>
[[gnu::always_inline]] inline SmallFactorSum sum_small_factors_with(
    std::span<const std::uint32_t> numbers, PendingNumbers pending) {
    static_assert(small_factor_batch_limit * std::uint64_t{first_large_prime_squared} <
                  (1ull << 32));
    static_assert(small_factor_batch_limit % U32s::width == 0);
    constexpr std::size_t width = U32s::width;
    const U32s zero = U32s::broadcast(0), one = U32s::broadcast(1), two = U32s::broadcast(2);
    U32s totals = zero;
    std::array<std::uint32_t, small_factor_batch_limit> open;
    std::size_t open_count = 0;
    for (std::size_t start = 0; start < numbers.size(); start += width) {
        const std::size_t count = numbers.size() - start;
        const U32s n = U32s::load_first(numbers.data() + start, count, 1);
        const U32s found =
            U32s::select((n & one) == zero, two, smallest_small_divisors<0, first_round_primes>(n));
        totals = totals + found;
        open_count +=
            n.compress_store(U32s::first_lanes(count) & (found == zero), open.data() + open_count);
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
        pending_count += n.compress_store(none & (n >= U32s::broadcast(first_large_prime_squared)),
                                          pending.data() + pending_count);
    }
    return {static_cast<std::int64_t>(totals.sum()), pending_count};
}

}  // namespace suma
