#include "suma/factor/divisor_rule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "edge_cases.hpp"
#include "factor/primality.hpp"
#include "factor/small_primes.hpp"
#include "factor/trial_division.hpp"
#include "implementations.hpp"
#include "reference.hpp"

namespace suma {
namespace {

using test::reference_smallest_prime_factor;
using test::reference_smallest_prime_factor_or_zero;

TEST(SmallestPrimeFactorOrZero, WorkedExamples) {
    struct Case {
        std::int32_t nr;
        std::int32_t adds;
    };
    const Case cases[] = {{1, 0},  {0, 0},  {-5, 0},  {-2147483647 - 1, 0},
                          {2, 2},  {3, 3},  {97, 97}, {4, 2},
                          {6, 2},  {9, 3},  {12, 2},  {100, 2},
                          {49, 7}, {15, 3}, {25, 5},  {2147483647, 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(smallest_prime_factor_or_zero(c.nr), c.adds) << "nr = " << c.nr;
}

// What each number adds alone: smallest_prime_factor_or_zero(), and
// sum_of_smallest_prime_factors() of that number, with the fast paths of each implementation.
class SmallestPrimeFactorOfEachNumber : public test::ImplementationTest {
protected:
    void expect_factor(std::int32_t nr) {
        const std::int32_t expected = reference_smallest_prime_factor_or_zero(nr);
        ASSERT_EQ(smallest_prime_factor_or_zero(nr, implementation()), expected) << "nr = " << nr;
        ASSERT_EQ(sum_of_smallest_prime_factors(std::span(&nr, 1), implementation()), expected)
            << "nr = " << nr;
    }
};
SUMA_TEST_EVERY_IMPLEMENTATION(SmallestPrimeFactorOfEachNumber);

std::vector<std::int32_t> edge_numbers() {
    return {std::begin(test::edge_numbers), std::end(test::edge_numbers)};
}

std::vector<std::int32_t> every_value_from_minus_1000_to_4_million() {
    std::vector<std::int32_t> numbers;
    for (std::int32_t nr = -1000; nr <= 4'000'000; ++nr) numbers.push_back(nr);
    return numbers;
}

std::vector<std::int32_t> random_values() {
    std::mt19937 generator(20261220);
    std::uniform_int_distribution<std::int32_t> any_int32(INT32_MIN, INT32_MAX);
    std::vector<std::int32_t> numbers(1'000'000);
    for (std::int32_t& nr : numbers) nr = any_int32(generator);
    return numbers;
}

std::vector<std::int32_t> top_hundred_thousand_values() {
    std::vector<std::int32_t> numbers;
    for (std::int32_t nr = INT32_MAX; nr > INT32_MAX - 100'000; --nr) numbers.push_back(nr);
    return numbers;
}

TEST_P(SmallestPrimeFactorOfEachNumber, MatchesTrialDivision) {
    const struct {
        const char* name;
        std::vector<std::int32_t> (*numbers)();
    } sources[] = {
        {"edge numbers", edge_numbers},
        {"every value from -1000 to 4 million", every_value_from_minus_1000_to_4_million},
        {"random values", random_values},
        {"the top hundred thousand values", top_hundred_thousand_values},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        for (std::int32_t nr : source.numbers()) ASSERT_NO_FATAL_FAILURE(expect_factor(nr));
    }
}

class SumOfSmallestPrimeFactors : public test::ImplementationTest {};
SUMA_TEST_EVERY_IMPLEMENTATION(SumOfSmallestPrimeFactors);

// The batched sum must agree with the numbers' factors one by one, whatever the mix:
// runs of numbers that need no primality test, many that do, and batches cut
// at every length.
TEST_P(SumOfSmallestPrimeFactors, EqualsTheFactorsOneByOne) {
    std::mt19937 generator(5);
    std::uniform_int_distribution<std::size_t> pick_edge(0, std::size(test::edge_numbers) - 1);
    std::uniform_int_distribution<std::int32_t> any_int32(INT32_MIN, INT32_MAX), small(-3, 300),
        below_2_16_values(0, 65535);
    std::uniform_int_distribution<std::size_t> length(0, 700);
    std::uniform_int_distribution<int> kind(0, 2);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::int32_t> numbers(length(generator));
        std::int64_t expected = 0;
        // Every third trial only numbers below 2^16, which a table settles.
        const bool below_2_16 = trial % 3 == 0;
        for (std::int32_t& nr : numbers) {
            const int k = kind(generator);
            nr = below_2_16 ? below_2_16_values(generator)
                 : k == 0   ? test::edge_numbers[pick_edge(generator)]
                 : k == 1   ? any_int32(generator)
                            : small(generator);
            expected += reference_smallest_prime_factor_or_zero(nr);
        }
        ASSERT_EQ(sum_of_smallest_prime_factors(numbers, implementation()), expected)
            << "trial " << trial;
    }
}

// Batches at the end of the table of numbers below 2^16, which settles a
// batch only when every number in it is below: one number at or just past
// the end is enough to send the batch the long way, whatever the others are.
TEST_P(SumOfSmallestPrimeFactors, SettlesBatchesAtTheEndOfTheTable) {
    const std::vector<std::int32_t> batches[] = {
        {65535},        {65536},        {0, 65536},      {1, 65536, 65536},
        {65535, 65536}, {65536, 65535}, {70000, 70000},  {65537, 65537, 1},
        {-1, 5},        {0, 1, 2, 3},   {131072, 65536}, {65535, 65535, 65535},
    };
    for (const std::vector<std::int32_t>& numbers : batches) {
        std::int64_t expected = 0;
        for (std::int32_t nr : numbers) expected += reference_smallest_prime_factor_or_zero(nr);
        EXPECT_EQ(sum_of_smallest_prime_factors(numbers, implementation()), expected)
            << numbers.size() << " numbers from " << numbers[0];
    }
}

// The edge numbers that the small primes leave for the primality test.
std::vector<std::int32_t> pending_edge_numbers() {
    std::vector<std::int32_t> pending;
    for (std::int32_t nr : test::edge_numbers)
        if (nr >= static_cast<std::int32_t>(first_large_prime_squared) &&
            reference_smallest_prime_factor(static_cast<std::uint32_t>(nr)) > small_prime_bound)
            pending.push_back(nr);
    return pending;
}

// Batches in which many numbers, or all, go on to the primality test and the
// large primes: primes, products of two large primes and pseudoprimes, in
// runs of every length around the sizes the tests are grouped in.
TEST_P(SumOfSmallestPrimeFactors, EqualsTheFactorsOneByOneWhenManyNumbersArePending) {
    const std::vector<std::int32_t> hard = pending_edge_numbers();
    ASSERT_GT(hard.size(), 30u);
    std::mt19937 generator(43);
    std::uniform_int_distribution<std::size_t> pick(0, hard.size() - 1);
    for (std::size_t length : {1, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 600}) {
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<std::int32_t> numbers(length);
            std::int64_t expected = 0;
            for (std::int32_t& nr : numbers) {
                nr = hard[pick(generator)];
                expected += reference_smallest_prime_factor_or_zero(nr);
            }
            ASSERT_EQ(sum_of_smallest_prime_factors(numbers, implementation()), expected)
                << length << " numbers";
        }
    }
}

// Numbers left for the primality test by one batch are tested with those of
// the next, also across a batch that the table settles whole: batches of
// small_factor_batch_limit with 0 to all of their numbers pending, in orders that
// leave a group part full between them.
TEST_P(SumOfSmallestPrimeFactors, TestsPendingNumbersWithThoseOfLaterBatches) {
    const std::vector<std::int32_t> hard = pending_edge_numbers();
    const std::vector<std::size_t> pending_per_batch[] = {
        {10, 0, 60, 0, 1}, {63, 1}, {64, 0, 64}, {65, 200, 0, 256}, {1, 1, 1, 1, 1, 0, 3}};
    std::mt19937 generator(47);
    for (const std::vector<std::size_t>& batches : pending_per_batch) {
        std::vector<std::int32_t> numbers;
        std::int64_t expected = 0;
        for (const std::size_t pending : batches) {
            // The rest of a batch: below 2^16 where none is pending, else
            // even numbers above, which the small primes settle.
            for (std::size_t i = 0; i < small_factor_batch_limit; ++i) {
                const std::int32_t nr =
                    i < pending    ? hard[generator() % hard.size()]
                    : pending == 0 ? static_cast<std::int32_t>(generator() % 65536)
                                   : static_cast<std::int32_t>(65536 + 2 * (generator() % 100000));
                numbers.push_back(nr);
                expected += reference_smallest_prime_factor_or_zero(nr);
            }
        }
        ASSERT_EQ(sum_of_smallest_prime_factors(numbers, implementation()), expected)
            << batches.size() << " batches";
    }
}

// A sum taken a span at a time, whose numbers left for the primality test
// wait for those of the spans after them, equals the reference over all of
// them: spans of every length from none to most of a dialogue's chunk, of
// numbers the primality test takes, numbers the table settles and any
// others, with total() asked between spans, after which the sum goes on.
TEST_P(SumOfSmallestPrimeFactors, TakenSpanBySpanEqualsTheFactorsOneByOne) {
    const std::vector<std::int32_t> hard = pending_edge_numbers();
    std::vector<std::int32_t> hard_factors(hard.size());
    std::transform(hard.begin(), hard.end(), hard_factors.begin(),
                   reference_smallest_prime_factor_or_zero);
    std::mt19937 generator(53);
    std::uniform_int_distribution<std::size_t> length(0, 300), pick(0, hard.size() - 1);
    std::uniform_int_distribution<std::int32_t> any_int32(INT32_MIN, INT32_MAX),
        below_2_16(0, 65535);
    for (int trial = 0; trial < 10; ++trial) {
        SmallestPrimeFactorSum sum(implementation());
        std::int64_t expected = 0;
        for (int span = 1; span <= 25; ++span) {
            std::vector<std::int32_t> numbers(length(generator));
            for (std::int32_t& nr : numbers) {
                const auto kind = generator() % 3;
                if (kind == 0) {
                    const std::size_t h = pick(generator);
                    nr = hard[h];
                    expected += hard_factors[h];
                } else {
                    nr = kind == 1 ? below_2_16(generator) : any_int32(generator);
                    expected += reference_smallest_prime_factor_or_zero(nr);
                }
            }
            sum.add(numbers);
            if (span % 7 == 0) {
                ASSERT_EQ(sum.total(), expected) << "trial " << trial << ", span " << span;
            }
        }
        ASSERT_EQ(sum.total(), expected) << "trial " << trial;
        ASSERT_EQ(sum.total(), expected) << "trial " << trial << ", asked again";
    }
}

// The numbers that the small primes leave wait across spans until they fill
// the primality test's lanes, the composites among them until there are as
// many as the large factors' search takes at once, and total() takes the
// rest: a sum whose spans each took their own would be exact too, only
// slower.
TEST_P(SumOfSmallestPrimeFactors, KeepsNumbersWaitingAcrossSpansUntilTheyFillTheLanes) {
    std::vector<std::int32_t> primes, composites;
    for (const std::int32_t nr : pending_edge_numbers())
        (reference_smallest_prime_factor(static_cast<std::uint32_t>(nr)) ==
                 static_cast<std::uint32_t>(nr)
             ? primes
             : composites)
            .push_back(nr);
    ASSERT_FALSE(primes.empty());
    ASSERT_FALSE(composites.empty());
    const auto cycled = [](const std::vector<std::int32_t>& list, std::size_t count) {
        std::vector<std::int32_t> numbers(count);
        for (std::size_t i = 0; i < count; ++i) numbers[i] = list[i % list.size()];
        return numbers;
    };
    SmallestPrimeFactorSum sum(implementation());
    std::int64_t expected = 0;
    const std::int32_t settled_by_small_primes[] = {4, 9, 65537 * 3, 1, -7};
    struct Step {
        std::size_t primes, composites;  // added, the primes first
        std::size_t waiting;
    };
    constexpr std::size_t group = prime_batch_size, search = composites_per_search;
    static_assert(search % group == 0 && search >= 2 * group && group >= 5 + 32);
    const Step steps[] = {
        {10, 0, 10},
        {0, 0, 10},
        {group - 11, 0, group - 1},
        {1, 0, 0},
        {5, 0, 5},
        {group * 2, 0, 5},
        // A group with composites leaves them waiting for the search.
        {group - 5 - 32, 32, 32},
        {group - 32, 32, group},
        {0, search - group - 1, search - 1},
        {0, 1, 0},
        {0, group + 3, group + 3},
    };
    for (const Step& step : steps) {
        for (const auto& numbers :
             {cycled(primes, step.primes), cycled(composites, step.composites)}) {
            sum.add(numbers);
            for (const std::int32_t nr : numbers)
                expected += reference_smallest_prime_factor_or_zero(nr);
        }
        sum.add(settled_by_small_primes);
        for (const std::int32_t nr : settled_by_small_primes)
            expected += reference_smallest_prime_factor_or_zero(nr);
        EXPECT_EQ(sum.waiting(), step.waiting)
            << "after " << step.primes << " primes and " << step.composites << " composites";
    }
    EXPECT_EQ(sum.total(), expected);
    EXPECT_EQ(sum.waiting(), 0u);
}

std::vector<std::uint32_t> primes_between(std::uint32_t low, std::uint32_t high) {
    std::vector<std::uint32_t> primes;
    for (std::uint32_t n = low; n <= high; ++n)
        if (reference_smallest_prime_factor(n) == n) primes.push_back(n);
    return primes;
}

struct TwoPrimes {
    std::uint32_t p, q;  // p <= q
};

// Every product below 2^31 of two primes from 40,000 to 54,000: the smaller
// factor is just below the square root, with nothing small to find, and the
// product survives the primality test.
std::vector<TwoPrimes> products_near_the_square_root() {
    const std::vector<std::uint32_t> primes = primes_between(40'000, 54'000);
    std::vector<TwoPrimes> products;
    for (std::size_t i = 0; i < primes.size(); ++i)
        for (std::size_t j = i; j < primes.size(); ++j)
            if (std::uint64_t{primes[i]} * primes[j] <= INT32_MAX)
                products.push_back({primes[i], primes[j]});
    return products;
}

// Random products below 2^31 of two primes below 2^16.
std::vector<TwoPrimes> random_products() {
    const std::vector<std::uint32_t> primes = primes_between(2, 65'535);
    std::mt19937 generator(7);
    std::uniform_int_distribution<std::size_t> pick(0, primes.size() - 1);
    std::vector<TwoPrimes> products;
    for (int trial = 0; trial < 200'000; ++trial) {
        const std::uint32_t a = primes[pick(generator)], b = primes[pick(generator)];
        if (std::uint64_t{a} * b <= INT32_MAX) products.push_back({std::min(a, b), std::max(a, b)});
    }
    return products;
}

// A product of two primes adds the smaller one, one by one and,
// with each implementation, in batches.
TEST_P(SmallestPrimeFactorOfEachNumber, OfTwoPrimesIsTheSmallerOne) {
    const struct {
        const char* name;
        std::vector<TwoPrimes> (*products)();
    } sources[] = {
        {"products near the square root", products_near_the_square_root},
        {"random products", random_products},
    };
    for (const auto& source : sources) {
        std::vector<std::int32_t> batch;
        std::int64_t expected = 0;
        for (const TwoPrimes& two : source.products()) {
            const auto product = static_cast<std::int32_t>(two.p * two.q);
            ASSERT_EQ(smallest_prime_factor_or_zero(product, implementation()),
                      static_cast<std::int32_t>(two.p))
                << source.name << ": " << two.p << " * " << two.q;
            batch.push_back(product);
            expected += two.p;
        }
        EXPECT_EQ(sum_of_smallest_prime_factors(batch, implementation()), expected) << source.name;
    }
}

}  // namespace
}  // namespace suma
