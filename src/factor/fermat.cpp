#include "fermat.hpp"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "small_primes.hpp"
#include "trial_division.hpp"

namespace suma {
namespace {

// Whether x is a square modulo 64, which only 12 of the 64 residues are.
constexpr bool may_be_square(std::uint64_t x) {
    constexpr std::uint64_t squares_mod_64 = [] {
        std::uint64_t mask = 0;
        for (std::uint64_t y = 0; y < 64; ++y) mask |= std::uint64_t{1} << (y * y % 64);
        return mask;
    }();
    return ((squares_mod_64 >> (x % 64)) & 1) != 0;
}

}  // namespace

std::uint32_t fermat_factor(std::uint32_t n, int steps) {
    assert(n % 2 == 1 && small_prime_factor(n) == 0 && n >= first_large_prime_squared);
    constexpr std::uint64_t below = first_large_prime_squared;
    auto a = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (a * a < n) ++a;
    std::uint64_t r = a * a - n;  // a^2 - n, kept up to date as a grows
    for (int step = 0; step < steps && a < below; ++step) {
        if (may_be_square(r)) {
            const auto b = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(r)));
            if (b * b == r) return a + b < below ? static_cast<std::uint32_t>(a - b) : 0;
        }
        r += 2 * a + 1;
        ++a;
    }
    return 0;
}

}  // namespace suma
