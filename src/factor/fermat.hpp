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

namespace suma {

// How many steps Fermat's method takes on a number before it hands it on.
inline constexpr int fermat_steps = 64;

// How many steps the search for large factors gives it with vectors of the
// width: on 16 lanes (AVX-512) 64 steps find most factors that lie close
// together sooner than trial division from the square root down; on 8 lanes
// and fewer its steps cost more than they save: with AVX2 on an AMD EPYC, 32
// steps made products of two close primes 1.12 times as fast but products
// far apart 0.82 times, and random numbers 0.96 times.
template <class U32s>
inline constexpr int search_fermat_steps = U32s::width >= 16 ? fermat_steps : 0;

// Returns the smallest a with a * a >= n.
inline std::uint32_t ceil_sqrt(std::uint32_t n) {
    // Below 2^52 the square root in double precision, truncated, is exact.
    auto a = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(n)));
    if (std::uint64_t{a} * a < n) ++a;
    return a;
}

// Sets factors[i], for each i, to the smaller factor of numbers[i] if
// Fermat's method finds it within fermat_steps steps, or to 0. The caller
// must pass composite numbers below 2^31 without a prime factor below
// two_factor_bound, and room for as many factors.
//
// Such a number is p * q, two primes p <= q, since two_factor_bound^3 exceeds
// 2^31, so its only ways to be (a - b)(a + b) with a - b > 1 are a - b = p:
// the first a from the square root on with a * a - n a square b * b gives p,
// never anything but the smallest prime factor.
template <class U32s, int steps = fermat_steps>
[[gnu::always_inline]] inline void find_close_factors_with(std::span<const std::uint32_t> numbers,
                                                           std::span<std::uint32_t> factors) {
    if constexpr (steps == 0) {
        std::fill(factors.begin(), factors.begin() + static_cast<std::ptrdiff_t>(numbers.size()),
                  0);
        return;
    }
    // r = a * a - n stays below 2^24, where single precision is exact: below
    // 2 * a to start with, and a step adds 2 * a + 1.
    static_assert(std::uint64_t{2} * (steps + 1) *
                      (std::uint64_t{largest_smallest_factor} + 1 + steps) <
                  (std::uint64_t{1} << 24));
    // Vectors side by side, whose square roots' latency overlaps; whether all
    // lanes are done is asked every few steps.
    constexpr std::size_t group = 4;
    constexpr int steps_between_checks = 4;
    static_assert(steps % steps_between_checks == 0);
    constexpr std::size_t width = U32s::width;
    std::uint32_t roots[group * width];
    const U32s zero = U32s::broadcast(0), one = U32s::broadcast(1);
    for (std::size_t start = 0; start < numbers.size(); start += group * width) {
        const std::size_t count = numbers.size() - start;
        // The lanes past the numbers take 1, whose a is 1 and r is 0 at once.
        for (std::size_t i = 0; i < group * width; ++i)
            roots[i] = i < count ? ceil_sqrt(numbers[start + i]) : 1;
        U32s a[group], r[group], found[group];
        for (std::size_t g = 0; g < group; ++g) {
            const std::size_t first = g * width;
            a[g] = U32s::load(roots + first);
            r[g] = a[g] * a[g] - U32s::load_first(numbers.data() + start + std::min(first, count),
                                                  count > first ? count - first : 0, 1);
            found[g] = zero;
        }
        for (int step = 0; step < steps; ++step) {
            for (std::size_t g = 0; g < group; ++g) {
                const U32s b = r[g].sqrt_truncated();
                found[g] = U32s::select((found[g] == zero) & (b * b == r[g]), a[g] - b, found[g]);
                r[g] = r[g] + a[g] + a[g] + one;
                a[g] = a[g] + one;
            }
            if (step % steps_between_checks == steps_between_checks - 1) {
                unsigned open = 0;
                for (std::size_t g = 0; g < group; ++g) open |= (found[g] == zero).bits();
                if (open == 0) break;
            }
        }
        for (std::size_t g = 0; g < group && g * width < count; ++g)
            found[g].store_selected(U32s::first_lanes(count - g * width),
                                    factors.data() + start + g * width);
    }
}

}  // namespace suma
