#pragma once

// The small primes: every number is first tried by the odd primes below
// small_prime_bound, one by one, and the other factoring methods take only
// what has no such factor.

#include <array>
#include <cstddef>
#include <cstdint>

namespace suma {

inline constexpr std::uint32_t small_prime_bound = 256;

// The largest number the factoring takes: the largest int32, for the divisor
// rule passes only the positive ones.
inline constexpr std::uint32_t largest_factored = 0x7FFFFFFF;

// Returns whether n is prime, by trial division: for building tables.
constexpr bool is_prime_by_trial_division(std::uint32_t n) {
    if (n < 2) return false;
    for (std::uint32_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// The smallest prime above the small ones: below its square, a number
// without a small prime factor is 1 or prime.
inline constexpr std::uint32_t first_large_prime = [] {
    std::uint32_t p = small_prime_bound;
    while (!is_prime_by_trial_division(p)) ++p;
    return p;
}();

inline constexpr std::uint32_t first_large_prime_squared = first_large_prime * first_large_prime;

// The smallest prime whose cube exceeds largest_factored: a composite up to
// it without a prime factor below it is the product of exactly two primes.
inline constexpr std::uint32_t two_factor_bound = [] {
    std::uint32_t p = 2;
    while (!is_prime_by_trial_division(p) || std::uint64_t{p} * p * p <= largest_factored) ++p;
    return p;
}();
static_assert(two_factor_bound == 1291);

// The largest prime that can be the smallest factor of a composite up to
// largest_factored: the largest prime whose square is no larger.
inline constexpr std::uint32_t largest_smallest_factor = [] {
    std::uint32_t p = 1;
    while (std::uint64_t{p + 1} * (p + 1) <= largest_factored) ++p;
    while (!is_prime_by_trial_division(p)) --p;
    return p;
}();

inline constexpr std::size_t small_odd_prime_count = [] {
    std::size_t count = 0;
    for (std::uint32_t n = 3; n < small_prime_bound; n += 2) count += is_prime_by_trial_division(n);
    return count;
}();

// The odd primes below small_prime_bound, in order.
inline constexpr std::array<std::uint32_t, small_odd_prime_count> small_odd_primes = [] {
    std::array<std::uint32_t, small_odd_prime_count> primes{};
    std::size_t count = 0;
    for (std::uint32_t n = 3; n < small_prime_bound; n += 2)
        if (is_prime_by_trial_division(n)) primes[count++] = n;
    return primes;
}();

}  // namespace suma
