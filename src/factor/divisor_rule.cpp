#include "suma/factor/divisor_rule.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <numeric>

#include "factor/primality.hpp"
#include "factor/small_primes.hpp"
#include "factor/trial_division.hpp"

namespace suma {
namespace {

// Returns the sum of the smallest prime factors of the composites, none of
// which has a small prime factor; the caller must pass at most
// composites_per_search of them.
std::int64_t sum_of_large_factors(std::span<const std::uint32_t> composites,
                                  simd::Implementation implementation) {
    assert(composites.size() <= composites_per_search);
    std::array<std::uint32_t, composites_per_search> factors;
    const auto found = std::span(factors).first(composites.size());
    find_large_factors(composites, found, implementation);
    std::int64_t total = 0;
    for (const std::uint32_t factor : found) total += factor;
    return total;
}

// The numbers of a few batches that no small prime divides, gathered so that
// the primality test takes whole groups of lanes: one batch of random
// numbers leaves enough for about two fifths of a group. The composites that
// the test leaves are gathered in turn, composites_per_search of them for
// each search for their large factors, whose vectors they fill: a group of
// random numbers leaves about half of a chunk.
class PendingPool {
public:
    explicit PendingPool(simd::Implementation implementation) : implementation_(implementation) {}

    // Where a batch writes the numbers it leaves, after those pending.
    PendingNumbers free_space() {
        assert(count_ < prime_batch_size);  // add() leaves no whole group
        return PendingNumbers(numbers_.data() + count_, small_factor_batch_limit);
    }

    // Takes the count numbers written to free_space(), and returns the sum of
    // the smallest prime factors of the whole groups now pending.
    std::int64_t add(std::size_t count) {
        count_ += count;
        const std::size_t whole = count_ / prime_batch_size * prime_batch_size;
        if (whole == 0) return 0;  // most batches of random input
        const std::int64_t total = total_of_first(whole);
        std::copy(numbers_.begin() + static_cast<std::ptrdiff_t>(whole),
                  numbers_.begin() + static_cast<std::ptrdiff_t>(count_), numbers_.begin());
        count_ -= whole;
        return total;
    }

    // Returns how many numbers are pending: fewer than fill a group, and
    // composites fewer than composites_per_search.
    std::size_t size() const { return count_ + composite_count_; }

    // Returns the sum of the smallest prime factors of the numbers still
    // pending, which it empties.
    std::int64_t drain() {
        std::int64_t total = total_of_first(count_);
        count_ = 0;
        total +=
            sum_of_large_factors(std::span(composites_).first(composite_count_), implementation_);
        composite_count_ = 0;
        return total;
    }

private:
    // Returns the sum of the primes among the first count numbers, a group at
    // a time, and of the smallest prime factors of the composites that they
    // leave pending, composites_per_search at a time.
    std::int64_t total_of_first(std::size_t count) {
        std::int64_t total = 0;
        for (std::size_t start = 0; start < count; start += prime_batch_size)
            total += sum_of_group(
                std::span(numbers_).subspan(start, std::min(prime_batch_size, count - start)));
        return total;
    }

    // Returns the sum of the primes among the numbers, at most a group, and
    // of the smallest prime factors of composites_per_search composites, once
    // the numbers' composites make them up.
    std::int64_t sum_of_group(std::span<const std::uint32_t> numbers) {
        assert(numbers.size() <= prime_batch_size);
        const BatchPrimes primes = primes_among(numbers, implementation_);
        const std::uint64_t all =
            numbers.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << numbers.size()) - 1;
        auto total = static_cast<std::int64_t>(primes.sum);
        // By the bits, not a branch on each number's verdict, which would be
        // mispredicted for near half of them.
        for (std::uint64_t others = ~primes.mask & all; others != 0; others &= others - 1)
            composites_[composite_count_++] =
                numbers[static_cast<std::size_t>(std::countr_zero(others))];
        if (composite_count_ < composites_per_search) return total;
        total += sum_of_large_factors(std::span(composites_).first(composites_per_search),
                                      implementation_);
        std::copy(composites_.begin() + static_cast<std::ptrdiff_t>(composites_per_search),
                  composites_.begin() + static_cast<std::ptrdiff_t>(composite_count_),
                  composites_.begin());
        composite_count_ -= composites_per_search;
        return total;
    }

    simd::Implementation implementation_;
    std::array<std::uint32_t, prime_batch_size - 1 + small_factor_batch_limit> numbers_;
    std::size_t count_ = 0;
    std::array<std::uint32_t, composites_per_search - 1 + prime_batch_size> composites_;
    std::size_t composite_count_ = 0;
};

// Returns the sum of the table's entries for the numbers; the caller must
// pass numbers that index it. Eight sums side by side: with one, each number
// waits for the add of the number before it, and the loop, of three
// instructions a number, runs at the pace of its adds (bench/results/tuning.md).
std::int64_t sum_from_table(std::span<const std::int32_t> numbers,
                            std::span<const std::uint16_t> table) {
    constexpr std::size_t ways = 8;
    std::array<std::int64_t, ways> totals{};
    std::size_t i = 0;
    for (; i + ways <= numbers.size(); i += ways)
        for (std::size_t k = 0; k < ways; ++k)
            totals[k] += table[static_cast<std::size_t>(numbers[i + k])];
    for (; i < numbers.size(); ++i) totals[0] += table[static_cast<std::size_t>(numbers[i])];
    return std::accumulate(totals.begin(), totals.end(), std::int64_t{0});
}

// The sum of smallest_prime_factor_or_zero() over those of at most
// small_factor_batch_limit numbers that the small primes settle; what they
// leave goes to pending.
std::int64_t sum_of_batch(std::span<const std::int32_t> numbers, PendingPool& pending,
                          simd::Implementation implementation) {
    // A batch of numbers below 2^16 is settled by a table, 0 for 0 and 1. A
    // negative number, as unsigned, has its top bit set, so the bits of all
    // the numbers together stay below 2^16 exactly when every number does.
    const std::span<const std::uint16_t> table = smallest_factors_below_2_16();
    std::uint32_t all_bits = 0;
    for (const std::int32_t nr : numbers) all_bits |= static_cast<std::uint32_t>(nr);
    if (all_bits < table.size()) return sum_from_table(numbers, table);
    std::array<std::uint32_t, small_factor_batch_limit> n;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        n[i] = numbers[i] < 2 ? 1 : static_cast<std::uint32_t>(numbers[i]);  // 1 adds 0
    const SmallFactorSum small =
        sum_small_factors(std::span(n).first(numbers.size()), pending.free_space(), implementation);
    return small.total + pending.add(small.pending);
}

// Returns the sum of smallest_prime_factor_or_zero() over the numbers that
// the small primes settle, a batch at a time; what they leave goes to
// pending.
std::int64_t sum_of_batches(std::span<const std::int32_t> numbers, PendingPool& pending,
                            simd::Implementation implementation) {
    std::int64_t total = 0;
    for (std::size_t start = 0; start < numbers.size(); start += small_factor_batch_limit) {
        const auto batch =
            numbers.subspan(start, std::min(small_factor_batch_limit, numbers.size() - start));
        total += sum_of_batch(batch, pending, implementation);
    }
    return total;
}

}  // namespace

std::uint32_t smallest_prime_factor(std::uint32_t n, simd::Implementation implementation) {
    assert(n >= 2 && n <= largest_factored);
    if (n % 2 == 0) return 2;
    if (const std::uint32_t factor = small_prime_factor(n)) return factor;
    if (n < first_large_prime_squared || is_prime(n, implementation)) return n;
    return smallest_large_prime_factor(n, implementation);
}

std::int64_t sum_of_smallest_prime_factors(std::span<const std::int32_t> numbers,
                                           simd::Implementation implementation) {
    PendingPool pending(implementation);
    const std::int64_t total = sum_of_batches(numbers, pending, implementation);
    return total + pending.drain();
}

struct SmallestPrimeFactorSum::Pending {
    explicit Pending(simd::Implementation implementation) : pool(implementation) {}
    PendingPool pool;
};

SmallestPrimeFactorSum::SmallestPrimeFactorSum(simd::Implementation implementation)
    : implementation_(implementation), pending_(std::make_unique<Pending>(implementation)) {}

SmallestPrimeFactorSum::~SmallestPrimeFactorSum() = default;

void SmallestPrimeFactorSum::add(std::span<const std::int32_t> numbers) {
    total_ += sum_of_batches(numbers, pending_->pool, implementation_);
}

std::size_t SmallestPrimeFactorSum::waiting() const { return pending_->pool.size(); }

std::int64_t SmallestPrimeFactorSum::total() {
    total_ += pending_->pool.drain();
    return total_;
}

}  // namespace suma
