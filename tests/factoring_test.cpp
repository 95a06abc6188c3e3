// The factoring helpers under the divisor rule, each against its own
// contract: the small primes, Fermat's method, the modular arithmetic of the
// base-2 test, and the search of the large primes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "factor/base2_test.hpp"
#include "factor/fermat.hpp"
#include "factor/large_factor_search.hpp"
#include "factor/small_primes.hpp"
#include "factor/trial_division.hpp"
#include "implementations.hpp"
#include "reference.hpp"
#include "suma/simd/lanes.hpp"

namespace suma {
namespace {

using test::reference_smallest_prime_factor;

bool is_prime_by_reference(std::uint32_t n) {
    return n >= 2 && reference_smallest_prime_factor(n) == n;
}

std::vector<std::uint32_t> primes_in(std::uint32_t low, std::uint32_t high) {
    std::vector<std::uint32_t> primes;
    for (std::uint32_t n = low; n < high; ++n)
        if (is_prime_by_reference(n)) primes.push_back(n);
    return primes;
}

// A span on the heap of exactly the size asked for, with guard words after it
// that a kernel writing into the span must leave as they are: whole vectors
// stored past the end show here, masked stores and all, without the address
// sanitizer.
class GuardedSpan {
public:
    explicit GuardedSpan(std::size_t size) : words_(size + guard_words, guard), size_(size) {}
    std::span<std::uint32_t> span() { return {words_.data(), size_}; }
    bool guards_intact() const {
        return std::all_of(words_.begin() + static_cast<std::ptrdiff_t>(size_), words_.end(),
                           [](std::uint32_t word) { return word == guard; });
    }

private:
    static constexpr std::size_t guard_words = 16;  // a vector's lanes
    static constexpr std::uint32_t guard = 0xDEADBEEF;
    std::vector<std::uint32_t> words_;
    std::size_t size_;
};

// The primes that trial division tries on composites without a small factor.
const std::vector<std::uint32_t>& reference_large_primes() {
    static const std::vector<std::uint32_t> primes =
        primes_in(first_large_prime, largest_smallest_factor + 1);
    return primes;
}

// Returns the smallest prime in [low, high) that divides n, or 0.
std::uint32_t reference_divisor_in(std::uint32_t n, std::uint32_t low, std::uint32_t high) {
    for (std::uint32_t p : primes_in(low, high))
        if (n % p == 0) return p;
    return 0;
}

// Known facts about the primes the factoring is built on.
TEST(SmallPrimes, AreThePrimesBelowTheBound) {
    EXPECT_EQ(small_odd_primes.size(), 53u);  // 54 primes below 256, less 2
    EXPECT_EQ(small_odd_primes.front(), 3u);
    EXPECT_EQ(small_odd_primes.back(), 251u);
    EXPECT_EQ(first_large_prime, 257u);
    EXPECT_EQ(first_large_prime_squared, 66049u);
    EXPECT_EQ(two_factor_bound, 1291u);          // 1289^3 < 2^31 <= 1291^3
    EXPECT_EQ(largest_smallest_factor, 46337u);  // the largest prime below sqrt(2^31)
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

// The modular arithmetic under the primality test, on the fallback's lanes,
// against plain 64-bit arithmetic, for moduli from the whole range the test
// takes: the inverse, 2^(32 + k) mod n, the Montgomery step, whose residues
// are signed in (-n, n), and the reduction out of the Montgomery form, into
// (-n, 0].
TEST(Montgomery, MatchesPlainArithmetic) {
    using U64s = simd::fallback::U64s;
    std::mt19937 generator(53);
    std::uniform_int_distribution<std::uint32_t> any_modulus(first_large_prime, largest_factored);
    for (int trial = 0; trial < 20'000; ++trial) {
        const std::uint32_t n = any_modulus(generator) | 1;
        const U64s modulus = U64s::broadcast(n);
        const U64s n_inverse = inverse_mod_2_32(modulus);
        ASSERT_EQ(n * static_cast<std::uint32_t>(n_inverse.v), 1u) << n;
        const int power = trial % 16;
        ASSERT_EQ(U64s::two_to_32_plus_mod(modulus, U64s::broadcast(power)).v,
                  (std::uint64_t{1} << (32 + power)) % n)
            << "2^(32 + " << power << ") mod " << n;
        std::uniform_int_distribution<std::int64_t> residue(-std::int64_t{n} + 1, n - 1);
        const std::int64_t x = trial % 7 == 0 ? n - 1 : residue(generator);
        const int doubling = trial % 2;
        // x * x * 2^doubling / 2^32 mod n: times 2^32 it is x * x * 2^doubling mod n.
        const U64s step = square_step<simd::Lanes<simd::Implementation::fallback>>(
            U64s::broadcast(static_cast<std::uint64_t>(x)),
            U64s::broadcast(static_cast<std::uint64_t>(doubling)), modulus, n_inverse);
        const auto result = static_cast<std::int64_t>(step.low_signed().v);
        ASSERT_LT(result < 0 ? -result : result, std::int64_t{n}) << x << " mod " << n;
        const auto reduced = static_cast<std::uint64_t>((result % n + n) % n);
        ASSERT_EQ((reduced << 32) % n, (static_cast<std::uint64_t>(x * x) << doubling) % n)
            << x << " squared mod " << n;
        const auto out_of_form = static_cast<std::int64_t>(
            montgomery_reduce(U64s::broadcast(static_cast<std::uint64_t>(x)), modulus, n_inverse)
                .low_signed()
                .v);
        ASSERT_TRUE(out_of_form <= 0 && out_of_form > -std::int64_t{n}) << x << " mod " << n;
        ASSERT_EQ((static_cast<std::uint64_t>(out_of_form + n) << 32) % n,
                  static_cast<std::uint64_t>((x % n + n) % n))
            << x << " reduced mod " << n;
    }
}

// sum_small_factors() on batches of every length, from numbers that a small
// prime settles, primes below first_large_prime_squared, 1, and numbers left
// pending, in mixes where few and where all of them are left pending.
class SumSmallFactors : public test::ImplementationTest {};
SUMA_TEST_EVERY_IMPLEMENTATION(SumSmallFactors);

// The pending numbers get exactly the room the interface promises, guarded.
TEST_P(SumSmallFactors, MatchesTrialDivisionAtEveryCount) {
    const std::vector<std::uint32_t> small_cases = small_prime_cases();
    const std::vector<std::uint32_t> pending_kinds =
        primes_in(first_large_prime_squared, first_large_prime_squared + 3000);
    std::mt19937 generator(41);
    std::uniform_int_distribution<std::size_t> pick_small(0, small_cases.size() - 1),
        pick_pending(0, pending_kinds.size() - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int mix = 0; mix < 3; ++mix) {
        for (std::size_t count = 0; count <= small_factor_batch_limit; ++count) {
            std::vector<std::uint32_t> numbers;
            std::int64_t expected_total = 0;
            std::vector<std::uint32_t> expected_pending;
            while (numbers.size() < count) {
                const int k = kind(generator);
                std::uint32_t n = mix == 2 || (mix == 1 && k < 5)
                                      ? pending_kinds[pick_pending(generator)]
                                  : k == 0 ? 1
                                           : small_cases[pick_small(generator)] % largest_factored;
                if (n == 0) n = 1;
                if (k == 1 && mix == 0) n = 251;  // a small prime itself
                numbers.push_back(n);
                const std::uint32_t factor = n == 1 ? 0 : reference_smallest_prime_factor(n);
                if (factor != 0 && (factor < small_prime_bound || n < first_large_prime_squared))
                    expected_total += factor;
                else if (factor != 0)
                    expected_pending.push_back(n);
            }
            GuardedSpan pending(small_factor_batch_limit);
            const SmallFactorSum sum = sum_small_factors(
                numbers, PendingNumbers(pending.span().data(), small_factor_batch_limit),
                implementation());
            const std::string where =
                "mix " + std::to_string(mix) + ", " + std::to_string(count) + " numbers";
            ASSERT_EQ(sum.total, expected_total) << where;
            ASSERT_EQ(
                std::vector<std::uint32_t>(pending.span().begin(),
                                           pending.span().begin() + static_cast<long>(sum.pending)),
                expected_pending)
                << where;
            ASSERT_TRUE(pending.guards_intact()) << where;
        }
    }
}

// smallest_large_prime_factor() takes composites below 2^31 without a small
// factor: the smallest factor either below two_factor_bound, found upwards,
// or the smaller of two primes, found from either end. The cases: every large
// prime times the smallest and the largest cofactor it can have, squares of
// primes, the cube-root boundary and neighbours of the square root.
std::vector<std::uint32_t> large_factor_cases() {
    const auto& primes = reference_large_primes();
    auto no_small_factor = [](std::uint64_t n) {
        return n % 2 == 1 && small_prime_factor(static_cast<std::uint32_t>(n)) == 0;
    };
    std::vector<std::uint32_t> numbers;
    auto add = [&](std::uint64_t n) {
        if (n <= largest_factored && n >= first_large_prime_squared && no_small_factor(n))
            numbers.push_back(static_cast<std::uint32_t>(n));
    };
    for (std::size_t i = 0; i < primes.size(); ++i) {
        const std::uint64_t p = primes[i];
        add(p * p);
        if (i + 1 < primes.size()) add(p * primes[i + 1]);
        // The largest cofactor without a small factor that keeps n below 2^31.
        for (std::uint64_t q = largest_factored / p; q >= p && q > largest_factored / p - 600; --q)
            if (no_small_factor(q)) {
                add(p * q);
                break;
            }
    }
    // Three factors just above the small ones, and around two_factor_bound.
    add(std::uint64_t{first_large_prime} * 263 * 269);
    add(std::uint64_t{1277} * 1279 * 1283);
    add(std::uint64_t{1283} * 1289 * 1297);
    add(std::uint64_t{1289} * 1289 * 1291);
    return numbers;
}

class FindLargeFactors : public test::ImplementationTest {
protected:
    // Checks what find_large_factors() finds for the numbers all at once,
    // into exactly as many factors, guarded.
    void expect_factors(const std::vector<std::uint32_t>& numbers,
                        const std::vector<std::uint32_t>& expected) {
        GuardedSpan factors(numbers.size());
        find_large_factors(numbers, factors.span(), implementation());
        for (std::size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(factors.span()[i], expected[i]) << numbers[i];
        ASSERT_TRUE(factors.guards_intact()) << numbers.size() << " numbers";
    }
};
SUMA_TEST_EVERY_IMPLEMENTATION(FindLargeFactors);

TEST_P(FindLargeFactors, MatchTrialDivision) {
    const std::vector<std::uint32_t> numbers = large_factor_cases();
    ASSERT_GT(numbers.size(), 9000u);
    std::vector<std::uint32_t> expected(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        expected[i] = reference_smallest_prime_factor(numbers[i]);
    // One by one, all at once, and as batches of every size hand them over,
    // around the lanes of a vector and the numbers of a chunk.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(smallest_large_prime_factor(numbers[i], implementation()), expected[i])
            << numbers[i];
    expect_factors(numbers, expected);
    for (std::size_t count = 0; count <= 130; ++count)
        ASSERT_NO_FATAL_FAILURE(expect_factors(
            std::vector<std::uint32_t>(numbers.begin() + 2000, numbers.begin() + 2000 + count),
            std::vector<std::uint32_t>(expected.begin() + 2000, expected.begin() + 2000 + count)));
}

// Products of two primes from every part of the range, so that the factor is
// met by the upward search, by the downward one, and where they meet.
TEST_P(FindLargeFactors, FindEitherFactorOfTwoPrimes) {
    const auto& primes = reference_large_primes();
    std::mt19937 generator(37);
    std::uniform_int_distribution<std::size_t> pick(0, primes.size() - 1);
    std::vector<std::uint32_t> products, smaller;
    for (int trial = 0; trial < 200'000; ++trial) {
        std::uint64_t p = primes[pick(generator)];
        const std::uint64_t q_low = std::max<std::uint64_t>(p, largest_factored / p / 4);
        if (q_low > largest_factored / p) continue;
        std::uniform_int_distribution<std::uint64_t> pick_q(q_low, largest_factored / p);
        std::uint64_t q = pick_q(generator) | 1;
        while (q * p > largest_factored || !is_prime_by_reference(static_cast<std::uint32_t>(q)))
            q -= 2;
        if (q < p) continue;
        products.push_back(static_cast<std::uint32_t>(p * q));
        smaller.push_back(static_cast<std::uint32_t>(p));
    }
    expect_factors(products, smaller);
}

// Returns ceil(sqrt(n)) by plain arithmetic.
std::uint64_t ceil_root(std::uint64_t n) {
    auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (root * root < n) ++root;
    while (root > 0 && (root - 1) * (root - 1) >= n) --root;
    return root;
}

// Returns (p + q) / 2 - ceil(sqrt(p * q)): how far from the square root
// Fermat's method finds p and q.
std::uint64_t fermat_distance(std::uint64_t p, std::uint64_t q) {
    return (p + q) / 2 - ceil_root(p * q);
}

// Returns a - floor(sqrt(a * a - n)) for the first a that fermat_steps steps
// of two do not reach from the first a of the parity that can give a square
// (odd where n is 1 mod 4): the least bound on n's smallest prime factor
// that those steps prove.
std::uint64_t fermat_bound(std::uint64_t n) {
    const std::uint64_t first = ceil_root(n), parity = n % 4 == 1 ? 1 : 0;
    const std::uint64_t a = first + (first + parity) % 2 + std::uint64_t{2} * fermat_steps;
    return a - (ceil_root(a * a - n + 1) - 1);
}

// Products from close together to well past what Fermat's method reaches
// in the search, so that the search downwards starts on either side of where
// that method stopped.
TEST_P(FindLargeFactors, FindFactorsOnEitherSideOfFermatsReach) {
    const std::vector<std::uint32_t> primes =
        primes_in(first_large_prime, largest_smallest_factor + 1);
    std::vector<std::uint32_t> products, smaller;
    for (std::size_t i = 0; i < primes.size(); i += 29) {
        for (std::size_t j = i; j < primes.size(); ++j) {
            const std::uint64_t p = primes[i], q = primes[j];
            if (p * q > largest_factored || fermat_distance(p, q) > std::uint64_t{4} * fermat_steps)
                break;
            products.push_back(static_cast<std::uint32_t>(p * q));
            smaller.push_back(static_cast<std::uint32_t>(p));
        }
    }
    expect_factors(products, smaller);
}

// The search from both ends, on the fallback's lanes, from any bound that
// the smaller factor p of n = p * q does not exceed, up to q itself: the
// blocks downwards then meet q before p wherever the two lie in different
// blocks, and smaller_factor() must take q back to p. find_large_factors()
// starts from Fermat's bound, below q, and does not show this. The search
// takes the primes from upwards_start on (those before it are
// find_factors_before_upwards_start()'s): p from the first of them, inside
// the range and the largest whose q stays below 2^31, q from the next prime
// to past the blocks that the search takes downwards first.
TEST(SearchFromBothEnds, TakesEitherFactorToTheSmallerOne) {
    using U32s = simd::fallback::U32s;
    const std::vector<std::uint32_t> primes =
        primes_in(large_primes.primes[upwards_start], largest_smallest_factor + 1);
    constexpr std::size_t farthest = 150;
    std::size_t top = 0;
    while (top + farthest + 1 < primes.size() &&
           std::uint64_t{primes[top + 1]} * primes[top + 1 + farthest] <= largest_factored)
        ++top;
    const std::size_t firsts[] = {0, 1, 500, top};
    const std::size_t laters[] = {1, 15, 16, 17, 33, 64, 127, 129, farthest};
    for (const std::size_t i : firsts) {
        for (const std::size_t later : laters) {
            if (i + later >= primes.size()) continue;
            const std::uint64_t p = primes[i], q = primes[i + later];
            if (p * q > largest_factored) continue;
            const auto n = static_cast<std::uint32_t>(p * q);
            for (const std::uint64_t highest : {p, (p + q) / 2, q}) {
                const std::size_t index =
                    find_divisor_from_both_ends<U32s>(n, static_cast<std::uint32_t>(highest));
                ASSERT_NE(index, 0u) << p << " * " << q << " from " << highest;
                ASSERT_EQ(smaller_factor(n, index), reference_smallest_prime_factor(n))
                    << p << " * " << q << " from " << highest;
            }
        }
    }
}

// Fermat's method on the composites it takes, from first_large_prime^2 on
// without a smaller factor: it takes a up by two a step, so it finds p of n =
// p * q exactly when (p + q) / 2 lies within 2 * fermat_steps of the square
// root, with the a of the other parity skipped, and otherwise nothing, but a
// bound on the smallest factor; never another number, also where n has three
// prime factors or more, which it never finds. The cases: squares,
// neighbouring primes, factors just above first_large_prime and
// two_factor_bound, products of three primes, and random products from close
// to far apart.
class FindCloseFactors : public test::ImplementationTest {};
SUMA_TEST_EVERY_IMPLEMENTATION(FindCloseFactors);

TEST_P(FindCloseFactors, FindExactlyTheFactorsWithinItsSteps) {
    const std::vector<std::uint32_t> primes =
        primes_in(first_large_prime, largest_smallest_factor + 1);
    std::vector<std::uint32_t> numbers, expected, smallest;
    auto add_number = [&](std::uint64_t n, std::uint64_t smallest_factor, std::uint64_t found) {
        numbers.push_back(static_cast<std::uint32_t>(n));
        smallest.push_back(static_cast<std::uint32_t>(smallest_factor));
        expected.push_back(static_cast<std::uint32_t>(found));
    };
    auto add = [&](std::uint64_t p, std::uint64_t q) {
        if (p > q) std::swap(p, q);
        if (p * q > largest_factored) return;
        add_number(p * q, p, fermat_distance(p, q) / 2 < fermat_steps ? p : 0);
    };
    // r <= s <= t, as close together as they come or with t as large as n
    // allows.
    auto add_three = [&](std::uint64_t r, std::uint64_t s, std::uint64_t t) {
        if (r * s * t <= largest_factored) add_number(r * s * t, r, 0);
    };
    for (std::size_t i = 0; i < primes.size(); ++i) {
        add(primes[i], primes[i]);
        for (std::size_t j = i + 1; j < std::min(primes.size(), i + 4); ++j)
            add(primes[i], primes[j]);
    }
    for (std::size_t j = 0; j < 40; ++j) {
        add(first_large_prime, primes[j]);
        add(two_factor_bound, primes[j]);
    }
    add(two_factor_bound, 1663397);  // the largest prime q with 1291 * q < 2^31
    for (std::size_t i = 0; i < 20; ++i) {
        for (std::size_t j = i; j < i + 20; ++j) {
            add_three(primes[i], primes[j], primes[j]);
            add_three(primes[i], primes[j], primes[j + 1]);
            const std::uint64_t rs = std::uint64_t{primes[i]} * primes[j];
            auto t = static_cast<std::uint32_t>(largest_factored / rs);
            while (!is_prime_by_reference(t)) --t;
            if (t >= primes[j]) add_three(primes[i], primes[j], t);
        }
    }
    std::mt19937 generator(71);
    std::uniform_int_distribution<std::size_t> pick(0, primes.size() - 1);
    for (int trial = 0; trial < 100'000; ++trial) {
        const std::uint64_t p = primes[pick(generator)];
        // q from p up to p plus a few times the reach of the steps.
        std::uniform_int_distribution<std::uint64_t> gap(0, 80 * fermat_steps + 8000);
        std::uint64_t q = p + gap(generator);
        while (!is_prime_by_reference(static_cast<std::uint32_t>(q))) ++q;
        add(p, q);
    }
    // Every count of numbers up to a few vectors' lanes, then all of them,
    // into exactly as many factors and bounds, guarded.
    for (std::size_t count = 0; count < 70; ++count) {
        GuardedSpan few_factors(count), few_bounds(count);
        find_close_factors(std::span(numbers).first(count), few_factors.span(), few_bounds.span(),
                           implementation());
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(few_factors.span()[i], expected[i]) << numbers[i] << " of " << count;
        ASSERT_TRUE(few_factors.guards_intact() && few_bounds.guards_intact()) << count;
    }
    GuardedSpan guarded_factors(numbers.size()), guarded_bounds(numbers.size());
    find_close_factors(numbers, guarded_factors.span(), guarded_bounds.span(), implementation());
    ASSERT_TRUE(guarded_factors.guards_intact() && guarded_bounds.guards_intact());
    const std::span<const std::uint32_t> factors = guarded_factors.span(),
                                         bounds = guarded_bounds.span();
    std::size_t found = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_EQ(factors[i], expected[i]) << numbers[i];
        found += factors[i] != 0 ? 1 : 0;
        // Where it stops, the bound holds the smallest factor and is no
        // looser than the least its steps prove.
        if (factors[i] == 0) {
            ASSERT_GE(bounds[i], smallest[i]) << numbers[i];
            ASSERT_LE(bounds[i], fermat_bound(numbers[i])) << numbers[i];
        }
    }
    // Both outcomes are well represented.
    EXPECT_GT(found, numbers.size() / 4);
    EXPECT_LT(found, numbers.size() * 9 / 10);
}

}  // namespace
}  // namespace suma
