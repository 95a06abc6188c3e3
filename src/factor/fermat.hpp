#pragma once

// Fermat's method for the products of two primes whose factors lie close
// together, many numbers at once over one lane layer's vectors of 32-bit
// lanes (simd/lanes_*.hpp).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "factor/small_primes.hpp"
#include "suma/simd/lane_options.hpp"

namespace suma {

// How many steps find_close_factors() takes on a number before it hands it
// on; the search for large factors gives it fewer (search_fermat_steps).
inline constexpr int fermat_steps = 64;

// How many steps the search for large factors gives it with vectors of the
// width, before the trial division, which goes on downwards from the bound
// the steps leave: with one lane its steps cost more than the blocks they
// save, on all but close products (bench/results/tuning.md).
template <class U32s>
inline constexpr int search_fermat_steps = U32s::width == 1 ? 8 : 32;

// Returns ceil(sqrt(n)) lane by lane, for n below 2^31: the square root of n
// rounded to single precision, truncated, is within 0.01 of the true one, so
// from floor(sqrt(n)) - 1 to ceil(sqrt(n)), and c * c stays below 2^32.
template <class U32s>
[[gnu::always_inline]] inline U32s ceil_sqrt_lanes(U32s n) {
    const U32s zero = U32s::broadcast(0), one = U32s::broadcast(1);
    U32s c = n.sqrt_truncated();
    for (int up = 0; up < 2; ++up) c = c + U32s::select(c * c >= n, zero, one);
    return c;
}

// Returns, lane by lane, the first a from ceil(sqrt(n)) on that can make a *
// a - n a square, for an odd n: a is odd where n is 1 mod 4 and even where it
// is 3, since with the other parity a * a - n is 2 or 3 mod 4, and a square is
// 0 or 1.
template <class U32s>
[[gnu::always_inline]] inline U32s first_fermat_a(U32s n) {
    const U32s zero = U32s::broadcast(0), one = U32s::broadcast(1), two = U32s::broadcast(2);
    const U32s c = ceil_sqrt_lanes(n);
    return c + U32s::select(((c + c) & two) == ((n + one) & two), zero, one);
}

// Sets factors[i], for each i, to the smallest prime factor of numbers[i] if
// Fermat's method finds one within steps steps, or else to 0 and bounds[i] to
// a number that factor does not exceed. The caller must pass odd composite
// numbers below 2^31 without a prime factor below first_large_prime, and
// room for as many factors and bounds.
//
// A hit a * a - n = b * b is n = (a - b)(a + b), with a - b > 1 as a stays
// far below (n + 1) / 2. Then a - b, at most the square root of n and so below
// first_large_prime^2, is prime, as a composite one would have a factor below
// first_large_prime; and a + b is prime too, as a composite one would be at
// least first_large_prime^2, which puts b beyond what the steps reach (the
// static_assert below). So n is p * q, two primes, whose only such pair is p
// and q: a hit gives p, the smallest prime factor, and never anything else.
// A step takes a up by 2, past the a of the other parity, which cannot give a
// square (first_fermat_a). Where no step hits, the smallest prime factor r
// and n / r are (a' - b')(a' + b') for an a' at least the a the steps end at,
// so r is at most a - sqrt(a * a - n), and as a whole number at most a minus
// the square root rounded up, which rounded_sqrt() does not exceed.
template <class U32s, int steps = fermat_steps>
[[gnu::always_inline]] inline void find_close_factors_with(std::span<const std::uint32_t> numbers,
                                                           std::span<std::uint32_t> factors,
                                                           std::span<std::uint32_t> bounds) {
    static_assert(steps > 0);
    // r = a * a - n stays below 2^24, where single precision is exact: with c
    // = ceil(sqrt(n)), c * c - n < 2 * c, and a is at most c + 1 + 2 * steps,
    // so r < 2 * c * (2 * steps + 2) + (2 * steps + 1)^2.
    constexpr std::uint64_t largest_c = [] {
        std::uint64_t c = 0;
        while (c * c < largest_factored) ++c;
        return c;
    }();
    static_assert(std::uint64_t{4} * (steps + 1) * (largest_c + 1 + steps) <
                  (std::uint64_t{1} << 24));
    // A hit has b * b = a * a - n < 2 * c * (2 * steps + 1) + 4 * steps^2,
    // while a composite a + b without a factor below first_large_prime would
    // make 2 * b at least first_large_prime^2 minus the largest a - b.
    constexpr std::uint64_t least_composite = first_large_prime_squared;
    static_assert(largest_c < least_composite);
    constexpr std::uint64_t least_b = (least_composite - largest_factored / least_composite) / 2;
    static_assert(2 * largest_c * (2 * steps + 1) + std::uint64_t{4} * steps * steps <
                  least_b * least_b);
    // Vectors side by side, whose square roots' latency overlaps; whether all
    // lanes are done is asked every few steps.
    constexpr std::size_t group = 4;
    constexpr int steps_between_checks = 4;
    static_assert(steps % steps_between_checks == 0);
    constexpr std::size_t width = U32s::width;
    const U32s zero = U32s::broadcast(0), one = U32s::broadcast(1), two = U32s::broadcast(2),
               four = U32s::broadcast(4), eight = U32s::broadcast(8);
    for (std::size_t start = 0; start < numbers.size(); start += group * width) {
        const std::size_t count = numbers.size() - start;
        U32s a[group], r[group], step_of_r[group], found[group];
        for (std::size_t g = 0; g < group; ++g) {
            // The lanes past the numbers take 1, whose a is 1 and r is 0 at once.
            const std::size_t first = g * width;
            const U32s n = U32s::load_first(numbers.data() + start + std::min(first, count),
                                            count > first ? count - first : 0, 1);
            a[g] = first_fermat_a(n);
            r[g] = a[g] * a[g] - n;
            step_of_r[g] = (a[g] + one) * four;  // (a + 2)^2 - a^2
            found[g] = zero;
        }
        for (int step = 0; step < steps; ++step) {
            for (std::size_t g = 0; g < group; ++g) {
                // At most one a in reach gives a square: only a product of
                // two primes has one, p and q.
                const U32s b = r[g].rounded_sqrt();
                found[g] = U32s::select(b * b == r[g], a[g] - b, found[g]);
                r[g] = r[g] + step_of_r[g];
                step_of_r[g] = step_of_r[g] + eight;
                a[g] = a[g] + two;
            }
            if (step % steps_between_checks == steps_between_checks - 1) {
                auto open = found[0] == zero;
                for (std::size_t g = 1; g < group; ++g) open = open | (found[g] == zero);
                if (!simd::any_lane(open)) break;
            }
        }
        for (std::size_t g = 0; g < group && g * width < count; ++g) {
            const auto lanes = U32s::first_lanes(count - g * width);
            found[g].store_selected(lanes, factors.data() + start + g * width);
            (a[g] - r[g].rounded_sqrt()).store_selected(lanes, bounds.data() + start + g * width);
        }
    }
}

}  // namespace suma
