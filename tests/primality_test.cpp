#include "factor/primality.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "base2_pseudoprime_search.hpp"
#include "edge_cases.hpp"
#include "factor/base2_pseudoprimes.hpp"
#include "factor/base2_test.hpp"
#include "factor/factor_kernels.hpp"
#include "factor/pseudoprime_filter.hpp"
#include "factor/small_primes.hpp"
#include "implementations.hpp"
#include "reference.hpp"
#include "suma/factor/divisor_rule.hpp"

namespace suma {
namespace {

using test::reference_smallest_prime_factor;

bool has_small_factor(std::uint32_t n) {
    return reference_smallest_prime_factor(n) < small_prime_bound;
}

// The listed exceptions are what they claim: composite, without a small
// factor, in order and without repeats; and as many, up to the last, as the
// list made anew by the opt-in check has.
TEST(Base2Pseudoprimes, AreCompositesWithoutSmallFactors) {
    EXPECT_TRUE(std::is_sorted(std::begin(base2_pseudoprimes), std::end(base2_pseudoprimes)));
    EXPECT_EQ(std::adjacent_find(std::begin(base2_pseudoprimes), std::end(base2_pseudoprimes)),
              std::end(base2_pseudoprimes));
    EXPECT_EQ(std::size(base2_pseudoprimes), std::size_t{1897});
    EXPECT_EQ(std::end(base2_pseudoprimes)[-1], 2147418113u);
    for (std::uint32_t n : base2_pseudoprimes) {
        EXPECT_NE(reference_smallest_prime_factor(n), n) << n;
        EXPECT_FALSE(has_small_factor(n)) << n;
    }
}

// Every listed pseudoprime, which the base-2 test alone takes for a prime,
// is composite to each implementation, and adds its smallest prime factor,
// alone and among others: a dropped entry shows here whatever its factors.
class EveryPseudoprime : public test::ImplementationTest {};
SUMA_TEST_EVERY_IMPLEMENTATION(EveryPseudoprime);

TEST_P(EveryPseudoprime, IsCompositeAndAddsItsSmallestFactor) {
    std::int64_t expected = 0;
    for (std::uint32_t n : base2_pseudoprimes) {
        const auto factor = static_cast<std::int32_t>(reference_smallest_prime_factor(n));
        ASSERT_FALSE(is_prime(n, implementation())) << n;
        ASSERT_EQ(smallest_prime_factor_or_zero(static_cast<std::int32_t>(n), implementation()),
                  factor)
            << n;
        expected += factor;
    }
    const std::vector<std::int32_t> all(std::begin(base2_pseudoprimes),
                                        std::end(base2_pseudoprimes));
    EXPECT_EQ(sum_of_smallest_prime_factors(all, implementation()), expected);
}

// The list is what its tool makes: the tool's search, run below 2^26 here,
// finds exactly the listed numbers there. The whole list is made anew by an
// opt-in test.
TEST(Base2Pseudoprimes, AreWhatTheToolFindsBelow2To26) {
    constexpr std::uint32_t limit = 1u << 26;
    const std::vector<std::uint32_t> found =
        tools::find_base2_pseudoprimes(limit, base2_pseudoprime_bound);
    const std::vector<std::uint32_t> listed(
        std::begin(base2_pseudoprimes),
        std::lower_bound(std::begin(base2_pseudoprimes), std::end(base2_pseudoprimes), limit));
    EXPECT_EQ(found, listed);
    EXPECT_EQ(listed.size(), std::size_t{351});
}

// The tool's sieve against a plain search, for an even bound and an odd one,
// whose next number, where the search starts, is even.
TEST(Base2PseudoprimeSearch, MatchesAPlainSearch) {
    constexpr std::uint32_t limit = 100'000;
    for (const std::uint32_t bound : {base2_pseudoprime_bound, std::uint32_t{17}}) {
        std::vector<std::uint32_t> expected;
        for (std::uint32_t n = bound + 1; n < limit; ++n) {
            const std::uint32_t factor = reference_smallest_prime_factor(n);
            if (n % 2 == 0 || factor == n || factor < bound) continue;
            std::uint64_t power = 1;
            for (std::uint32_t i = 0; i < (n - 1) / 2; ++i) power = power * 2 % n;
            const bool symbol_is_one = n % 8 == 1 || n % 8 == 7;
            if (power == (symbol_is_one ? 1 : n - 1)) expected.push_back(n);
        }
        EXPECT_EQ(tools::find_base2_pseudoprimes(limit, bound), expected) << "bound " << bound;
    }
}

class PrimesAmong : public test::ImplementationTest {};
SUMA_TEST_EVERY_IMPLEMENTATION(PrimesAmong);

// Numbers as is_prime() takes them: without a small factor, from its whole
// range, one by one and in full batches.
TEST_P(PrimesAmong, MatchesTrialDivision) {
    std::mt19937 generator(17);
    std::uniform_int_distribution<std::uint32_t> any(small_prime_bound + 1, INT32_MAX);
    std::vector<std::uint32_t> numbers;
    while (numbers.size() < 30'000) {
        const std::uint32_t n = any(generator);
        if (!has_small_factor(n)) numbers.push_back(n);
    }
    numbers.insert(numbers.end(), std::begin(base2_pseudoprimes), std::end(base2_pseudoprimes));
    std::vector<bool> expected(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        expected[i] = reference_smallest_prime_factor(numbers[i]) == numbers[i];
    for (std::size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(is_prime(numbers[i], implementation()), expected[i]) << numbers[i];
    for (std::size_t start = 0; start < numbers.size(); start += prime_batch_size) {
        const std::size_t count = std::min(prime_batch_size, numbers.size() - start);
        const BatchPrimes batched =
            primes_among(std::span(numbers).subspan(start, count), implementation());
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ((batched.mask >> i & 1) != 0, expected[start + i])
                << numbers[start + i] << " in a batch of " << count;
            sum += expected[start + i] ? numbers[start + i] : 0;
        }
        ASSERT_EQ(batched.sum, sum) << "the batch from " << numbers[start];
    }
}

// The filter's bits of each lane, as the lanes read them, are the filter's
// own for that number, at every batch size: a filter read wrong the other
// way, that let more numbers through to the table, would still be exact, but
// slow.
TEST_P(PrimesAmong, ReadsEachNumbersBitsOfThePseudoprimeFilter) {
    std::mt19937 generator(53);
    std::uniform_int_distribution<std::uint32_t> any(small_prime_bound + 1, INT32_MAX);
    std::vector<std::uint32_t> numbers(std::begin(base2_pseudoprimes),
                                       std::end(base2_pseudoprimes));
    while (numbers.size() < 6000) {
        const std::uint32_t n = any(generator) | 1;
        if (!has_small_factor(n)) numbers.push_back(n);
    }
    std::shuffle(numbers.begin(), numbers.end(), generator);
    for (std::size_t start = 0, count = 1; start + count <= numbers.size();
         start += count, count = count % prime_batch_size + 1) {
        Base2Lanes lanes;
        std::copy_n(numbers.begin() + static_cast<std::ptrdiff_t>(start), count, lanes.n.begin());
        const Base2Verdicts verdicts =
            factor_kernels(implementation()).run_base2_tests(lanes, count);
        std::uint64_t expected = 0;
        for (std::size_t i = 0; i < count; ++i)
            expected |= std::uint64_t{passes_pseudoprime_filter(numbers[start + i])} << i;
        ASSERT_EQ(verdicts.may_be_listed, expected) << "a batch of " << count << " from " << start;
    }
}

// Every listed pseudoprime passes the filter, and few other numbers do: one
// with its bits built or read wrong, that let most through, would still be
// exact, but slow.
TEST(PseudoprimeFilter, PassesTheListedAndFewOthers) {
    for (const std::uint32_t n : base2_pseudoprimes) ASSERT_TRUE(passes_pseudoprime_filter(n)) << n;
    std::mt19937 generator(59);
    std::uniform_int_distribution<std::uint32_t> any(small_prime_bound + 1, INT32_MAX);
    int tried = 0, passed = 0;
    while (tried < 100'000) {
        const std::uint32_t n = any(generator) | 1;
        if (has_small_factor(n) || is_listed_pseudoprime(n)) continue;
        ++tried;
        passed += passes_pseudoprime_filter(n) ? 1 : 0;
    }
    // About 0.5% pass; one bit a number would let through 3%.
    EXPECT_LT(passed, tried / 100) << passed << " of " << tried;
}

// Batches of every size up to prime_batch_size, each lane checked: the
// vector versions take the lanes in groups and pad the last.
TEST_P(PrimesAmong, MatchesTrialDivisionAtEveryBatchSize) {
    std::vector<std::uint32_t> numbers;
    for (std::int32_t nr : test::edge_numbers)
        if (nr > static_cast<std::int32_t>(small_prime_bound) &&
            !has_small_factor(static_cast<std::uint32_t>(nr)))
            numbers.push_back(static_cast<std::uint32_t>(nr));
    ASSERT_GT(numbers.size(), 30u);
    std::mt19937 generator(47);
    std::uniform_int_distribution<std::size_t> pick(0, numbers.size() - 1);
    for (std::size_t count = 1; count <= prime_batch_size; ++count) {
        for (int trial = 0; trial < 8; ++trial) {
            std::vector<std::uint32_t> batch(count);
            for (std::uint32_t& n : batch) n = numbers[pick(generator)];
            BatchPrimes expected{0, 0};
            for (std::size_t i = 0; i < count; ++i) {
                const bool prime = reference_smallest_prime_factor(batch[i]) == batch[i];
                expected.mask |= std::uint64_t{prime} << i;
                expected.sum += prime ? batch[i] : 0;
            }
            // Every bit, those past the batch too, and a sum without them.
            const BatchPrimes primes = primes_among(batch, implementation());
            ASSERT_EQ(primes.mask, expected.mask) << "a batch of " << count << " from " << batch[0];
            ASSERT_EQ(primes.sum, expected.sum) << "a batch of " << count << " from " << batch[0];
        }
    }
}

}  // namespace
}  // namespace suma
