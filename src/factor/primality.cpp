#include "factor/primality.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

#include "factor/base2_pseudoprimes.hpp"
#include "factor/base2_test.hpp"
#include "factor/factor_kernels.hpp"
#include "factor/small_primes.hpp"
#include "factor/trial_division.hpp"

namespace suma {
namespace {

static_assert(base2_pseudoprime_bound == small_prime_bound,
              "the list of pseudoprimes must be made for the small primes that are tried first: "
              "make it anew with tools/find_base2_pseudoprimes");
static_assert(base2_pseudoprime_limit == std::uint64_t{largest_factored} + 1,
              "the list of pseudoprimes must cover every number the primality test takes");

// The listed pseudoprimes in an open-addressed hash table, 0 marking an empty
// slot; about half the slots are used, so a lookup rarely probes twice. A
// filter of one bit per hash value sits in front: for all but about 3% of
// the primes, one bit says at once that they are not listed.
constexpr int table_bits = 12;
constexpr int filter_bits = 16;
using PseudoprimeTable = std::array<std::uint32_t, std::size_t{1} << table_bits>;
using PseudoprimeFilter = std::array<std::uint64_t, (std::size_t{1} << filter_bits) / 64>;

constexpr std::uint32_t hash(std::uint32_t n) { return n * 2654435769u; }  // Fibonacci hashing

constexpr std::size_t slot_of(std::uint32_t n) { return hash(n) >> (32 - table_bits); }

constexpr std::size_t filter_bit_of(std::uint32_t n) { return hash(n) >> (32 - filter_bits); }

constexpr PseudoprimeTable make_pseudoprime_table() {
    PseudoprimeTable table{};
    for (std::uint32_t n : base2_pseudoprimes) {
        std::size_t slot = slot_of(n);
        while (table[slot] != 0) slot = (slot + 1) % table.size();
        table[slot] = n;
    }
    return table;
}

constexpr PseudoprimeFilter make_pseudoprime_filter() {
    PseudoprimeFilter filter{};
    for (std::uint32_t n : base2_pseudoprimes)
        filter[filter_bit_of(n) / 64] |= std::uint64_t{1} << (filter_bit_of(n) % 64);
    return filter;
}

constexpr PseudoprimeTable pseudoprime_table = make_pseudoprime_table();
constexpr PseudoprimeFilter pseudoprime_filter = make_pseudoprime_filter();
static_assert(std::size(base2_pseudoprimes) < pseudoprime_table.size() * 3 / 4);

bool passes_filter(std::uint32_t n) {
    const std::size_t bit = filter_bit_of(n);
    return (pseudoprime_filter[bit / 64] >> (bit % 64) & 1) != 0;
}

bool is_in_table(std::uint32_t n) {
    for (std::size_t slot = slot_of(n);; slot = (slot + 1) % pseudoprime_table.size()) {
        if (pseudoprime_table[slot] == n) return true;
        if (pseudoprime_table[slot] == 0) return false;
    }
}

}  // namespace

bool is_prime(std::uint32_t n, simd::Implementation implementation) {
    return primes_among(std::span(&n, 1), implementation) != 0;
}

std::uint64_t primes_among(std::span<const std::uint32_t> numbers,
                           simd::Implementation implementation) {
    assert(numbers.size() <= prime_batch_size);
    assert(std::all_of(numbers.begin(), numbers.end(), [](std::uint32_t n) {
        return n > small_prime_bound && n <= largest_factored && n % 2 == 1 &&
               small_prime_factor(n) == 0;
    }));
    Base2Lanes lanes;
    std::copy(numbers.begin(), numbers.end(), lanes.n.begin());
    std::uint64_t prime = factor_kernels(implementation).run_base2_tests(lanes, numbers.size());
    // The filter first, without a branch: only a few of the numbers that pass
    // it have their table probed.
    std::uint64_t maybe_listed = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        maybe_listed |= std::uint64_t{passes_filter(numbers[i])} << i;
    for (maybe_listed &= prime; maybe_listed != 0; maybe_listed &= maybe_listed - 1) {
        const int i = std::countr_zero(maybe_listed);
        if (is_in_table(numbers[static_cast<std::size_t>(i)])) prime &= ~(std::uint64_t{1} << i);
    }
    return prime;
}

}  // namespace suma
