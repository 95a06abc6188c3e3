// The factoring helpers under the divisor rule, each against its own
// contract: trial division by the small and the large primes, and Fermat's
// method.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fermat.hpp"
#include "reference.hpp"
#include "small_primes.hpp"
#include "trial_division.hpp"

namespace suma {
namespace {

using test::reference_smallest_prime_factor;

bool is_prime(std::uint32_t n) { return n >= 2 && reference_smallest_prime_factor(n) == n; }

std::vector<std::uint32_t> primes_in(std::uint32_t low, std::uint32_t high) {
    std::vector<std::uint32_t> primes;
    for (std::uint32_t n = low; n < high; ++n)
        if (is_prime(n)) primes.push_back(n);
    return primes;
}

// The primes that trial division takes a block at a time, in its order.
const std::vector<std::uint32_t>& large_primes() {
    static const std::vector<std::uint32_t> primes = primes_in(first_large_prime, 1 << 16);
    return primes;
}

// Returns the smallest prime in [low, high) that divides n, or 0.
std::uint32_t reference_divisor_in(std::uint32_t n, std::uint32_t low, std::uint32_t high) {
    for (std::uint32_t p : primes_in(low, high))
        if (n % p == 0) return p;
    return 0;
}

TEST(SmallPrimes, AreThePrimesBelowTheBound) {
    EXPECT_EQ(std::vector<std::uint32_t>(small_odd_primes.begin(), small_odd_primes.end()),
              primes_in(3, small_prime_bound));
    EXPECT_EQ(first_large_prime, primes_in(small_prime_bound, 2 * small_prime_bound).front());
}

TEST(SmallestFactorsBelow2To16, MatchTrialDivision) {
    const std::span<const std::uint16_t> table = smallest_factors_below_2_16();
    ASSERT_EQ(table.size(), 1u << 16);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 0);
    for (std::uint32_t n = 2; n < table.size(); ++n)
        ASSERT_EQ(table[n], reference_smallest_prime_factor(n)) << n;
}

// Numbers for the small primes: each prime, and the largest multiple of it
// below 2^32 and its neighbours, where multiplying by the inverse gives the
// largest quotient that still counts as divisible; then random numbers.
std::vector<std::uint32_t> small_prime_cases() {
    std::vector<std::uint32_t> numbers = {0, 1, 2, 4, 0xFFFFFFFF};
    for (std::uint32_t p : small_odd_primes) {
        const std::uint32_t largest_multiple = 0xFFFFFFFF / p * p;
        numbers.insert(numbers.end(), {p, p * p, largest_multiple, largest_multiple - 2,
                                       largest_multiple + 2, largest_multiple - p});
    }
    std::mt19937 generator(29);
    std::uniform_int_distribution<std::uint32_t> any;
    for (int i = 0; i < 20'000; ++i) numbers.push_back(any(generator));
    return numbers;
}

TEST(SmallPrimeFactor, MatchesTrialDivision) {
    for (std::uint32_t n : small_prime_cases()) {
        ASSERT_EQ(small_prime_factor(n), reference_divisor_in(n, 3, small_prime_bound)) << n;
    }
}

// The lane-by-lane version agrees with the one-by-one version at every count,
// so that no lane past the last whole vector is left out.
TEST(FindSmallFactors, AgreesWithSmallPrimeFactorAtEveryCount) {
    const std::vector<std::uint32_t> numbers = small_prime_cases();
    for (std::size_t count = 0; count <= 70; ++count) {
        for (std::size_t start = 0; start + count <= numbers.size(); start += 997) {
            std::vector<std::uint32_t> factor(count, 12345);
            find_small_factors(numbers.data() + start, factor.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t n = numbers[start + i];
                ASSERT_EQ(factor[i], n % 2 == 0 ? 2 : small_prime_factor(n))
                    << n << " in lane " << i << " of " << count;
            }
        }
    }
}

std::size_t block_of(std::uint32_t p) {
    const auto& primes = large_primes();
    return static_cast<std::size_t>(std::lower_bound(primes.begin(), primes.end(), p) -
                                    primes.begin()) /
           large_prime_block_size;
}

TEST(FirstLargePrimeDivisor, CoversTheLargePrimesInBlocks) {
    const std::size_t blocks = large_prime_block_count();
    EXPECT_EQ(blocks,
              (large_primes().size() + large_prime_block_size - 1) / large_prime_block_size);
    // Each large prime is found in its own block, and only there: the first
    // block, the last, padded one, and some in between.
    for (std::uint32_t p : {first_large_prime, 263u, 3299u, 3301u, 46337u, 65519u, 65521u}) {
        ASSERT_TRUE(is_prime(p));
        const std::size_t block = block_of(p);
        EXPECT_EQ(first_large_prime_divisor(p, 0, blocks), p);
        EXPECT_EQ(first_large_prime_divisor(p, block, block + 1), p);
        EXPECT_EQ(first_large_prime_divisor(p, 0, block), 0u) << p;
        EXPECT_EQ(first_large_prime_divisor(p, block + 1, blocks), 0u) << p;
    }
    // Numbers without a large prime factor below 2^16 pass no test, the
    // padding included.
    for (std::uint32_t n : {1u, 2u, 255u, 1u << 31, 3486784401u /* 3^20 */, 4294967291u})
        EXPECT_EQ(first_large_prime_divisor(n, 0, blocks), 0u) << n;
}

// For every large prime p: the largest multiple of p below 2^32, which gives
// the largest quotient, and its neighbours, against trial division.
TEST(FirstLargePrimeDivisor, MatchesTrialDivisionAtTheLargestQuotients) {
    const std::size_t blocks = large_prime_block_count();
    const auto& primes = large_primes();
    auto reference = [&](std::uint32_t n) -> std::uint32_t {
        for (std::uint32_t p : primes)
            if (n % p == 0) return p;
        return 0;
    };
    for (std::uint32_t p : primes) {
        const std::uint32_t largest_multiple = 0xFFFFFFFF / p * p;
        for (std::uint32_t n : {largest_multiple, largest_multiple - 1, largest_multiple + 1,
                                p * first_large_prime, p * p - 2})
            ASSERT_EQ(first_large_prime_divisor(n, 0, blocks), reference(n)) << n << " for " << p;
    }
}

// Fermat's method gets odd composites without a small prime factor. The
// reference: n = p * q has the one factorization, found at a = (p + q) / 2,
// that is after a - ceil(sqrt(n)) steps, and trusted only when q lies below
// first_large_prime_squared.
struct FermatCase {
    std::uint32_t n;
    int steps;
    std::uint32_t factor;
};

std::uint64_t ceil_sqrt(std::uint64_t n) {
    auto a = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (a * a > n) --a;
    while (a * a < n) ++a;
    return a;
}

TEST(FermatFactor, Table) {
    const FermatCase cases[] = {
        // Two primes close together: found at once.
        {46337u * 46349u, 1, 46337},
        {65519u * 65521u, 1, 65519},
        {first_large_prime * 263u, 2, first_large_prime},
        // The square of a prime: found at the first step.
        {46337u * 46337u, 1, 46337},
        {65521u * 65521u, 1, 65521},
        // A factor that is not below first_large_prime_squared: 257^2 itself,
        // beside a close prime, and 263 * 269 beside 257.
        {65011u * first_large_prime_squared, 128, 0},
        {first_large_prime * 263u * 269u, 128 * 128, 0},
        // Three primes, two of which multiply to below the bound.
        {1259u * 1277u * 1279u, 128 * 128, 0},
        // Too far apart for the steps given.
        {32537u * 65993u, 128, 0},
        // No steps at all.
        {46337u * 46349u, 0, 0},
    };
    for (const FermatCase& c : cases)
        EXPECT_EQ(fermat_factor(c.n, c.steps), c.factor) << c.n << " in " << c.steps << " steps";
}

TEST(FermatFactor, TakesExactlyTheStepsItIsGiven) {
    const std::vector<std::uint32_t> primes = primes_in(30'000, 66'000);
    std::mt19937 generator(31);
    std::uniform_int_distribution<std::size_t> pick(0, primes.size() - 1);
    int found = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::uint32_t p = primes[pick(generator)], q = primes[pick(generator)];
        if (p > q) std::swap(p, q);
        if (p == q || std::uint64_t{p} * q > 0xFFFFFFFF) continue;
        const std::uint32_t n = p * q;
        const auto needed = static_cast<int>((std::uint64_t{p} + q) / 2 - ceil_sqrt(n));
        const std::uint32_t trusted = q < first_large_prime_squared ? p : 0;
        if (needed > 4096) continue;
        ASSERT_EQ(fermat_factor(n, needed + 1), trusted) << p << " * " << q;
        ASSERT_EQ(fermat_factor(n, needed), 0u) << p << " * " << q << " before its step";
        found += trusted != 0;
    }
    EXPECT_GT(found, 100);
}

}  // namespace
}  // namespace suma
