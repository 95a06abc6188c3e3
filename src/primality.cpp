#include "primality.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "base2_pseudoprimes.hpp"
#include "montgomery.hpp"
#include "vector_clones.hpp"

namespace suma {
namespace {

// The listed pseudoprimes in an open-addressed hash table, 0 marking an empty
// slot; about half the slots are used, so a lookup rarely probes twice.
constexpr int table_bits = 12;
using PseudoprimeTable = std::array<std::uint32_t, std::size_t{1} << table_bits>;

constexpr std::size_t slot_of(std::uint32_t n) {
    return (n * 2654435769u) >> (32 - table_bits);  // Fibonacci hashing
}

constexpr PseudoprimeTable make_pseudoprime_table() {
    PseudoprimeTable table{};
    for (std::uint32_t n : base2_pseudoprimes) {
        std::size_t slot = slot_of(n);
        while (table[slot] != 0) slot = (slot + 1) % table.size();
        table[slot] = n;
    }
    return table;
}

constexpr PseudoprimeTable pseudoprime_table = make_pseudoprime_table();
static_assert(std::size(base2_pseudoprimes) < pseudoprime_table.size() * 3 / 4);

bool is_listed_pseudoprime(std::uint32_t n) {
    for (std::size_t slot = slot_of(n);; slot = (slot + 1) % pseudoprime_table.size()) {
        if (pseudoprime_table[slot] == n) return true;
        if (pseudoprime_table[slot] == 0) return false;
    }
}

// One number's Miller-Rabin test to base 2, in Montgomery form (R = 2^32):
// n - 1 = odd_part * 2^twos, and x = 2^odd_part mod n once raised.
struct Base2Test {
    std::uint32_t n = 0;
    std::uint32_t n_inverse = 0;
    std::uint32_t one = 0;  // R mod n
    std::uint32_t odd_part = 0;
    int twos = 0;

    // Returns whether n passes, given x = 2^odd_part mod n in Montgomery form.
    bool passes(std::uint32_t x) const {
        const std::uint32_t minus_one = n - one;
        if (x == one || x == minus_one) return true;
        for (int i = 1; i < twos; ++i) {
            x = montgomery_multiply(x, x, n, n_inverse);
            if (x == minus_one) return true;
        }
        return false;
    }
};

Base2Test make_base2_test(std::uint32_t n) {
    const int twos = std::countr_zero(n - 1);
    return {n, inverse_mod_2_32(n), (0u - n) % n, (n - 1) >> twos, twos};
}

// Raises 2 to odd_part modulo n: squares for every bit, doubles for every
// 1 bit, and base 2 makes the doubling an addition.
std::uint32_t power_of_two(const Base2Test& test) {
    std::uint32_t x = test.one;
    for (int bit = std::bit_width(test.odd_part) - 1; bit >= 0; --bit) {
        x = montgomery_multiply(x, x, test.n, test.n_inverse);
        if ((test.odd_part >> bit) & 1) x = double_mod(x, test.n);
    }
    return x;
}

// power_of_two() for a whole batch at once, in lanes the compiler vectorizes.
// Every lane takes the same steps, from the highest bit of any exponent; in a
// lane whose exponent is shorter, the first steps square 1 and leave it 1.
SUMA_VECTOR_CLONES
void powers_of_two(const std::uint32_t* n, const std::uint32_t* n_inverse,
                   const std::uint32_t* odd_part, std::uint32_t* x, int bits) {
    for (int bit = bits - 1; bit >= 0; --bit) {
        for (std::size_t lane = 0; lane < prime_batch_size; ++lane) {
            const std::uint32_t square = montgomery_multiply(x[lane], x[lane], n[lane], n_inverse[lane]);
            const std::uint32_t doubled = double_mod(square, n[lane]);
            x[lane] = (odd_part[lane] >> bit) & 1 ? doubled : square;
        }
    }
}

}  // namespace

bool is_prime(std::uint32_t n) {
    const Base2Test test = make_base2_test(n);
    return test.passes(power_of_two(test)) && !is_listed_pseudoprime(n);
}

void are_prime(std::span<const std::uint32_t> numbers, std::span<bool> prime) {
    // Unused lanes test 257, which needs no care.
    alignas(64) std::array<std::uint32_t, prime_batch_size> n, n_inverse, odd_part, x;
    std::array<Base2Test, prime_batch_size> tests;
    tests.fill(make_base2_test(257));
    int bits = 0;
    for (std::size_t lane = 0; lane < prime_batch_size; ++lane) {
        if (lane < numbers.size()) tests[lane] = make_base2_test(numbers[lane]);
        n[lane] = tests[lane].n;
        n_inverse[lane] = tests[lane].n_inverse;
        odd_part[lane] = tests[lane].odd_part;
        x[lane] = tests[lane].one;
        bits = std::max(bits, static_cast<int>(std::bit_width(odd_part[lane])));
    }
    powers_of_two(n.data(), n_inverse.data(), odd_part.data(), x.data(), bits);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        prime[i] = tests[i].passes(x[i]) && !is_listed_pseudoprime(numbers[i]);
}

}  // namespace suma
