#pragma once

// The small primes: every number is first tried by the odd primes below
// small_prime_bound, one by one, and the other factoring methods take only
// what has no such factor.

#include <array>
#include <cstddef>
#include <cstdint>

namespace suma {

inline constexpr std::uint32_t small_prime_bound = 256;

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
