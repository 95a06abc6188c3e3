#pragma once

// The listed pseudoprimes (base2_pseudoprimes.hpp) as the primality test
// looks them up: an open-addressed hash table, 0 marking an empty slot, about
// half its slots used; and in front of it a filter, which says at once of all
// but about 0.5% of the primes that they are not listed: two bits a number, in
// one word of 64 bits, so that a lane reads one word. One bit a number let
// through 3%, whose lookups, a mispredicted branch or two each, cost more
// than a second bit (bench/results/tuning.md). The base-2 test's lanes read
// the filter (base2_test.hpp); only the few that pass it have the table
// probed.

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

// The first bit of the filter for n: the top bits of its hash, which pick
// its word, and the bits below them its place in the word.
constexpr std::size_t pseudoprime_filter_bit_of(std::uint32_t n) {
    return pseudoprime_hash(n) >> (32 - pseudoprime_filter_bits);
}

// The place in the same word of the second bit for n: the bits of its hash
// below those of the first.
inline constexpr int pseudoprime_second_bit_shift =
    32 - pseudoprime_filter_bits - pseudoprime_filter_word_shift;

constexpr std::size_t pseudoprime_second_bit_in_word(std::uint32_t n) {
    return pseudoprime_hash(n) >> pseudoprime_second_bit_shift & (pseudoprime_filter_word_bits - 1);
}

// The mask of n's two bits in its word of the filter, and the word's index.
constexpr std::uint64_t pseudoprime_filter_bits_of(std::uint32_t n) {
    return std::uint64_t{1} << (pseudoprime_filter_bit_of(n) % pseudoprime_filter_word_bits) |
           std::uint64_t{1} << pseudoprime_second_bit_in_word(n);
}

constexpr std::size_t pseudoprime_filter_word_of(std::uint32_t n) {
    return pseudoprime_filter_bit_of(n) >> pseudoprime_filter_word_shift;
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
    for (std::uint32_t n : base2_pseudoprimes)
        filter[pseudoprime_filter_word_of(n)] |= pseudoprime_filter_bits_of(n);
    return filter;
}

inline constexpr PseudoprimeTable pseudoprime_table = make_pseudoprime_table();
alignas(64) inline constexpr PseudoprimeFilter pseudoprime_filter = make_pseudoprime_filter();
static_assert(std::size(base2_pseudoprimes) < pseudoprime_table.size() * 3 / 4);

// Returns whether n has both its bits of the filter set, as every listed
// pseudoprime has.
constexpr bool passes_pseudoprime_filter(std::uint32_t n) {
    const std::uint64_t bits = pseudoprime_filter_bits_of(n);
    return (pseudoprime_filter[pseudoprime_filter_word_of(n)] & bits) == bits;
}

// Returns whether n is one of the listed pseudoprimes, by the table alone.
constexpr bool is_listed_pseudoprime(std::uint32_t n) {
    for (std::size_t slot = pseudoprime_slot_of(n);; slot = (slot + 1) % pseudoprime_table.size()) {
        if (pseudoprime_table[slot] == n) return true;
        if (pseudoprime_table[slot] == 0) return false;
    }
}

}  // namespace suma
