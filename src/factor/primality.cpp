#include "primality.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

#include "base2_pseudoprimes.hpp"
#include "montgomery.hpp"
#include "small_primes.hpp"
#include "trial_division.hpp"
#include "vector_clones.hpp"

namespace suma {
namespace {

static_assert(base2_pseudoprime_bound == small_prime_bound,
              "the list of pseudoprimes must be made for the small primes that are tried first: "
              "make it anew with tools/find_base2_pseudoprimes");
static_assert(base2_pseudoprime_limit == std::uint64_t{1} << 31,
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

bool is_listed_pseudoprime(std::uint32_t n) {
    const std::size_t bit = filter_bit_of(n);
    if ((pseudoprime_filter[bit / 64] >> (bit % 64) & 1) == 0) return false;
    for (std::size_t slot = slot_of(n);; slot = (slot + 1) % pseudoprime_table.size()) {
        if (pseudoprime_table[slot] == n) return true;
        if (pseudoprime_table[slot] == 0) return false;
    }
}

// A batch of base-2 tests, one lane each, as arrays the compiler vectorizes.
struct alignas(64) Base2Batch {
    std::array<std::uint32_t, prime_batch_size> n, n_inverse, one, odd_part, twos, x, passed;
};

// Runs the Miller-Rabin tests to base 2 of the first lanes of the batch, in
// Montgomery form (R = 2^32), lane by lane in lockstep; n, one (R mod n),
// odd_part and twos (n - 1 = odd_part * 2^twos) must be set. Every lane takes
// the same steps: the bits of the longest exponent, then the squarings of the
// most twos. In a lane whose exponent is shorter, the first steps square 1
// and leave it 1; the squarings past a lane's own twos are not counted.
SUMA_VECTOR_CLONES
void run_base2_tests(Base2Batch& batch, std::size_t lanes, int bits, int max_twos) {
    for (std::size_t i = 0; i < lanes; ++i) {
        batch.n_inverse[i] = inverse_mod_2_32(batch.n[i]);
        batch.x[i] = batch.one[i];
    }
    for (int bit = bits - 1; bit >= 0; --bit) {
        for (std::size_t i = 0; i < lanes; ++i) {
            const std::uint32_t square =
                montgomery_multiply(batch.x[i], batch.x[i], batch.n[i], batch.n_inverse[i]);
            const std::uint32_t doubled = double_mod(square, batch.n[i]);
            batch.x[i] = (batch.odd_part[i] >> bit) & 1 ? doubled : square;
        }
    }
    for (std::size_t i = 0; i < lanes; ++i) {
        const std::uint32_t minus_one = batch.n[i] - batch.one[i];
        batch.passed[i] =
            std::uint32_t{batch.x[i] == batch.one[i]} | std::uint32_t{batch.x[i] == minus_one};
    }
    for (int k = 1; k < max_twos; ++k) {
        for (std::size_t i = 0; i < lanes; ++i) {
            batch.x[i] =
                montgomery_multiply(batch.x[i], batch.x[i], batch.n[i], batch.n_inverse[i]);
            const std::uint32_t minus_one = batch.n[i] - batch.one[i];
            batch.passed[i] |= std::uint32_t{static_cast<std::uint32_t>(k) < batch.twos[i]} &
                               std::uint32_t{batch.x[i] == minus_one};
        }
    }
}

}  // namespace

bool is_prime(std::uint32_t n) {
    bool prime = false;
    are_prime(std::span(&n, 1), std::span(&prime, 1));
    return prime;
}

void are_prime(std::span<const std::uint32_t> numbers, std::span<bool> prime) {
    assert(numbers.size() <= prime_batch_size && prime.size() >= numbers.size());
    assert(std::all_of(numbers.begin(), numbers.end(), [](std::uint32_t n) {
        return n > small_prime_bound && n <= 0x7FFFFFFF && n % 2 == 1 && small_prime_factor(n) == 0;
    }));
    Base2Batch batch;
    int bits = 0;
    int max_twos = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::uint32_t n = numbers[i];
        const int twos = std::countr_zero(n - 1);
        batch.n[i] = n;
        batch.one[i] = (0u - n) % n;
        batch.odd_part[i] = (n - 1) >> twos;
        batch.twos[i] = static_cast<std::uint32_t>(twos);
        bits = std::max(bits, static_cast<int>(std::bit_width(batch.odd_part[i])));
        max_twos = std::max(max_twos, twos);
    }
    run_base2_tests(batch, numbers.size(), bits, max_twos);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        prime[i] = batch.passed[i] != 0 && !is_listed_pseudoprime(numbers[i]);
}

}  // namespace suma
