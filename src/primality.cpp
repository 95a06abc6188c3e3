#include "primality.hpp"

#include <array>
#include <bit>

#include "base2_pseudoprimes.hpp"

namespace suma {
namespace {

// Arithmetic modulo an odd n in Montgomery form, with R = 2^32.
class Montgomery {
public:
    explicit Montgomery(std::uint32_t n) : n_(n), n_inverse_(inverse(n)) {}

    std::uint32_t multiply(std::uint32_t a, std::uint32_t b) const {
        return reduce(std::uint64_t{a} * b);
    }

    std::uint32_t twice(std::uint32_t a) const {
        const std::uint64_t doubled = std::uint64_t{a} * 2;
        return static_cast<std::uint32_t>(doubled >= n_ ? doubled - n_ : doubled);
    }

private:
    // Returns n^-1 mod 2^32: each Newton step doubles the correct low bits,
    // and n itself is already right to 3 bits because n*n = 1 mod 8.
    static std::uint32_t inverse(std::uint32_t n) {
        std::uint32_t x = n;
        for (int step = 0; step < 4; ++step) x *= 2 - n * x;
        return x;
    }

    // Returns t / R mod n for t < n * R. With q = t * n^-1 mod R, q * n has
    // the same low half as t, so t - q * n = (high(t) - high(q * n)) * R
    // exactly, and that difference lies in (-n, n).
    std::uint32_t reduce(std::uint64_t t) const {
        const std::uint32_t q = static_cast<std::uint32_t>(t) * n_inverse_;
        const auto t_high = static_cast<std::uint32_t>(t >> 32);
        const auto qn_high = static_cast<std::uint32_t>((std::uint64_t{q} * n_) >> 32);
        return t_high >= qn_high ? t_high - qn_high : t_high - qn_high + n_;
    }

    std::uint32_t n_;
    std::uint32_t n_inverse_;
};

// Returns whether odd n > 2^5 is a strong probable prime to base 2.
bool is_base2_strong_probable_prime(std::uint32_t n) {
    const Montgomery mod(n);
    const int twos = std::countr_zero(n - 1);
    const std::uint32_t odd_part = (n - 1) >> twos;
    const std::uint32_t one = (0u - n) % n;  // R mod n, that is 1 in Montgomery form
    const std::uint32_t minus_one = n - one;

    // The top five bits of the exponent at once: 2^k in Montgomery form is
    // 2^(k + 32) mod n, and k < 32 keeps that shift inside 64 bits.
    int bit = std::bit_width(odd_part) - 5;
    if (bit < 0) bit = 0;
    const std::uint32_t top = odd_part >> bit;
    std::uint32_t x = static_cast<std::uint32_t>((std::uint64_t{1} << (32 + top)) % n);
    // Then square and, for each 1 bit, double: base 2 needs no multiplication.
    while (--bit >= 0) {
        x = mod.multiply(x, x);
        if ((odd_part >> bit) & 1) x = mod.twice(x);
    }
    if (x == one || x == minus_one) return true;
    for (int i = 1; i < twos; ++i) {
        x = mod.multiply(x, x);
        if (x == minus_one) return true;
    }
    return false;
}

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

}  // namespace

bool is_prime(std::uint32_t n) {
    return is_base2_strong_probable_prime(n) && !is_listed_pseudoprime(n);
}

}  // namespace suma
