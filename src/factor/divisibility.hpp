#pragma once

// Divisibility by an odd prime without a division instruction.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "factor/small_primes.hpp"

namespace suma {

// Returns n^-1 mod 2^32; the caller must pass an odd n. n is its own inverse
// to 3 bits, because n * n = 1 mod 8, and each Newton step doubles the bits
// that are right.
constexpr std::uint32_t inverse_mod_2_32(std::uint32_t n) {
    assert(n % 2 == 1);
    std::uint32_t x = n;
    for (int step = 0; step < 4; ++step) x *= 2 - n * x;
    return x;
}

// Multiplying by p^-1 mod 2^32 is a bijection that maps the multiples k * p
// of an odd p, and only those, onto the small values k <= (2^32 - 1) / p.
struct DivisibilityTest {
    std::uint32_t inverse;
    std::uint32_t max_quotient;
};

constexpr DivisibilityTest divisibility_test(std::uint32_t p) {
    return {inverse_mod_2_32(p), 0xFFFFFFFFu / p};
}

constexpr bool divides(const DivisibilityTest& test, std::uint32_t n) {
    return n * test.inverse <= test.max_quotient;
}

// A test that no n >= 1 passes: n * 1 <= 0 fails.
inline constexpr DivisibilityTest never_divides{1, 0};

inline constexpr std::array<DivisibilityTest, small_odd_primes.size()> small_prime_tests = [] {
    std::array<DivisibilityTest, small_odd_primes.size()> tests{};
    for (std::size_t i = 0; i < small_odd_primes.size(); ++i)
        tests[i] = divisibility_test(small_odd_primes[i]);
    return tests;
}();

// Returns the smallest small odd prime from index first on that divides n,
// or 0. Four tests at a time, with one branch: they run side by side.
inline std::uint32_t small_prime_factor_from(std::uint32_t n, std::size_t first) {
    constexpr std::size_t group = 4;
    std::size_t i = first;
    for (; i + group <= small_odd_primes.size(); i += group) {
        bool any = false;
        for (std::size_t k = i; k < i + group; ++k) any |= divides(small_prime_tests[k], n);
        if (any) break;
    }
    for (; i < small_odd_primes.size(); ++i)
        if (divides(small_prime_tests[i], n)) return small_odd_primes[i];
    return 0;
}

}  // namespace suma
