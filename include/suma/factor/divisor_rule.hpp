#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "suma/simd/implementation.hpp"

namespace suma {

// Each function takes the implementation whose fast paths it uses, and only
// those: one that runs here, by default the one the program picks.

// Returns the smallest prime factor of n (n itself when n is prime); the
// caller must pass 2 <= n < 2^31, the numbers that
// smallest_prime_factor_or_zero() passes.
std::uint32_t smallest_prime_factor(
    std::uint32_t n, simd::Implementation implementation = simd::active_implementation());

// Returns what the number nr adds to the total: its smallest prime factor
// when nr > 1, otherwise 0. This is the smallest divisor above 1 that
// counting the divisors of nr one by one would find, without the counting.
inline std::int32_t smallest_prime_factor_or_zero(
    std::int32_t nr, simd::Implementation implementation = simd::active_implementation()) {
    if (nr < 2) return 0;
    return static_cast<std::int32_t>(
        smallest_prime_factor(static_cast<std::uint32_t>(nr), implementation));
}

// Returns the sum of smallest_prime_factor_or_zero() over the numbers, faster
// than adding them one by one: the primality tests run side by side.
std::int64_t sum_of_smallest_prime_factors(
    std::span<const std::int32_t> numbers,
    simd::Implementation implementation = simd::active_implementation());

// The sum of smallest_prime_factor_or_zero() over numbers given a span at a
// time, each span as sum_of_smallest_prime_factors() takes it, except that
// the numbers the small primes leave wait for those of the spans after them:
// so the primality tests' lanes fill however short the spans are, and so do
// those of the search for the large factors of the composites among them.
class SmallestPrimeFactorSum {
public:
    explicit SmallestPrimeFactorSum(
        simd::Implementation implementation = simd::active_implementation());
    ~SmallestPrimeFactorSum();
    SmallestPrimeFactorSum(const SmallestPrimeFactorSum&) = delete;
    SmallestPrimeFactorSum& operator=(const SmallestPrimeFactorSum&) = delete;

    // Adds the numbers; some may be added up only by a later add() or total().
    void add(std::span<const std::int32_t> numbers);

    // Returns how many of the numbers added wait for later ones: fewer than
    // fill the primality test's lanes, and composites that it left, fewer
    // than the search for their large factors takes at once.
    std::size_t waiting() const;

    // Returns the sum over every number added so far; those still waiting are
    // added up first.
    std::int64_t total();

private:
    struct Pending;
    simd::Implementation implementation_;
    std::unique_ptr<Pending> pending_;
    std::int64_t total_ = 0;
};

}  // namespace suma
