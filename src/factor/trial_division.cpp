#include "factor/trial_division.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "factor/divisibility.hpp"
#include "factor/factor_kernels.hpp"
#include "factor/small_primes.hpp"

namespace suma {
namespace {

constexpr std::size_t table_size = std::size_t{1} << 16;

// The smallest prime factor of every n below 2^16, made at compile time: 2
// for the even numbers, then the odd primes up to the square root, each
// marking its odd multiples from its square on that no smaller one marked.
constexpr std::array<std::uint16_t, table_size> sieve_smallest_factors() {
    std::array<std::uint16_t, table_size> factors{};
    for (std::size_t n = 2; n < table_size; ++n)
        factors[n] = static_cast<std::uint16_t>(n % 2 == 0 ? 2 : n);
    for (std::size_t p = 3; p * p < table_size; p += 2) {
        if (factors[p] != p) continue;
        for (std::size_t multiple = p * p; multiple < table_size; multiple += 2 * p)
            if (factors[multiple] == multiple) factors[multiple] = static_cast<std::uint16_t>(p);
    }
    return factors;
}

constexpr std::array<std::uint16_t, table_size> smallest_factors = sieve_smallest_factors();

}  // namespace

std::span<const std::uint16_t> smallest_factors_below_2_16() { return smallest_factors; }

std::uint32_t small_prime_factor(std::uint32_t n) { return small_prime_factor_from(n, 0); }

namespace {

// Whether n is a number that the large factors' kernels take: odd, at most
// largest_factored, from first_large_prime_squared on, without a small prime
// factor. Only the assertions ask.
[[maybe_unused]] bool takes_large_factors(std::uint32_t n) {
    return n <= largest_factored && n % 2 == 1 && small_prime_factor(n) == 0 &&
           n >= first_large_prime_squared;
}

}  // namespace

SmallFactorSum sum_small_factors(std::span<const std::uint32_t> numbers, PendingNumbers pending,
                                 simd::Implementation implementation) {
    assert(numbers.size() <= small_factor_batch_limit);
    assert(std::none_of(numbers.begin(), numbers.end(), [](std::uint32_t n) { return n == 0; }));
    return factor_kernels(implementation).sum_small_factors(numbers, pending);
}

void find_large_factors(std::span<const std::uint32_t> numbers, std::span<std::uint32_t> factors,
                        simd::Implementation implementation) {
    assert(factors.size() >= numbers.size());
    assert(std::all_of(numbers.begin(), numbers.end(), takes_large_factors));
    factor_kernels(implementation).find_large_factors(numbers, factors);
}

void find_close_factors(std::span<const std::uint32_t> numbers, std::span<std::uint32_t> factors,
                        std::span<std::uint32_t> bounds, simd::Implementation implementation) {
    assert(factors.size() >= numbers.size() && bounds.size() >= numbers.size());
    assert(std::all_of(numbers.begin(), numbers.end(), takes_large_factors));
    factor_kernels(implementation).find_close_factors(numbers, factors, bounds);
}

std::uint32_t smallest_large_prime_factor(std::uint32_t n, simd::Implementation implementation) {
    std::uint32_t factor = 0;
    find_large_factors(std::span(&n, 1), std::span(&factor, 1), implementation);
    return factor;
}

}  // namespace suma
