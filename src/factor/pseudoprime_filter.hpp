#pragma once

// The listed pseudoprimes (base2_pseudoprimes.hpp) as the primality test
// looks them up: an open-addressed hash table, 0 marking an empty slot, about
// half its slots used, so that a lookup rarely probes twice; and in front of
// it a filter of one bit per hash value, which says at once of all but about
// 3% of the primes that they are not listed. The base-2 test's lanes read the
// filter (base2_test.hpp); only the few that pass it have the table probed.

#include <array>
#include <cstddef>
#include <cstdint>

#include "factor/base2_pseudoprimes.hpp"

namespace suma {

inline constexpr std::uint32_t pseudoprime_hash_multiplier = 2654435769u;  // Fibonacci hashing
inline constexpr int pseudoprime_table_bits = 12;
inline constexpr int pseudoprime_filter_bits = 16;
// The filter's bits in words of 2^6 = 64 bits, bit b in word b >> 6.
inline constexpr int pseudoprime_filter_word_shift = 6;
inline constexpr int pseudoprime_filter_word_bits = 1 << pseudoprime_filter_word_shift;

using PseudoprimeTable = std::array<std::uint32_t, std::size_t{1} << pseudoprime_table_bits>;
using PseudoprimeFilter = std::array<std::uint64_t, (std::size_t{1} << pseudoprime_filter_bits) /
                                                        pseudoprime_filter_word_bits>;

constexpr std::uint32_t pseudoprime_hash(std::uint32_t n) {
    return n * pseudoprime_hash_multiplier;
}

constexpr std::size_t pseudoprime_slot_of(std::uint32_t n) {
    return pseudoprime_hash(n) >> (32 - pseudoprime_table_bits);
}

// The bit of the filter for n: the top bits of its hash.
constexpr std::size_t pseudoprime_filter_bit_of(std::uint32_t n) {
    return pseudoprime_hash(n) >> (32 - pseudoprime_filter_bits);
}

constexpr PseudoprimeTable make_pseudoprime_table() {
    PseudoprimeTable table{};
    for (std::uint32_t n : base2_pseudoprimes) {
        std::size_t slot = pseudoprime_slot_of(n);
        while (table[slot] != 0) slot = (slot + 1) % table.size();
        table[slot] = n;
    }
    return table;
}

constexpr PseudoprimeFilter make_pseudoprime_filter() {
    PseudoprimeFilter filter{};
    for (std::uint32_t n : base2_pseudoprimes) {
        const std::size_t bit = pseudoprime_filter_bit_of(n);
        filter[bit >> pseudoprime_filter_word_shift] |= std::uint64_t{1}
                                                        << (bit % pseudoprime_filter_word_bits);
    }
    return filter;
}

inline constexpr PseudoprimeTable pseudoprime_table = make_pseudoprime_table();
alignas(64) inline constexpr PseudoprimeFilter pseudoprime_filter = make_pseudoprime_filter();
static_assert(std::size(base2_pseudoprimes) < pseudoprime_table.size() * 3 / 4);

// Returns whether n is one of the listed pseudoprimes, by the table alone.
constexpr bool is_listed_pseudoprime(std::uint32_t n) {
    for (std::size_t slot = pseudoprime_slot_of(n);; slot = (slot + 1) % pseudoprime_table.size()) {
        if (pseudoprime_table[slot] == n) return true;
        if (pseudoprime_table[slot] == 0) return false;
    }
}

}  // namespace suma
