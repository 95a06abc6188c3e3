#pragma once

#include <cassert>
#include <cstdint>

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

// Returns t / 2^32 mod n (Montgomery reduction); the caller must pass an odd
// n, t < n * 2^32 and n_inverse = n^-1 mod 2^32. With q = t * n^-1 mod 2^32,
// q * n has the same low half as t, so t - q * n = (high(t) - high(q * n)) *
// 2^32 exactly, and that difference lies in (-n, n).
constexpr std::uint32_t montgomery_reduce(std::uint64_t t, std::uint32_t n,
                                          std::uint32_t n_inverse) {
    assert(n % 2 == 1 && n * n_inverse == 1 && t >> 32 < n);
    const std::uint32_t q = static_cast<std::uint32_t>(t) * n_inverse;
    const auto t_high = static_cast<std::uint32_t>(t >> 32);
    const auto qn_high = static_cast<std::uint32_t>((std::uint64_t{q} * n) >> 32);
    return t_high - qn_high + (t_high < qn_high ? n : 0);
}

// Returns a * b / 2^32 mod n; the caller must pass a, b < n.
constexpr std::uint32_t montgomery_multiply(std::uint32_t a, std::uint32_t b, std::uint32_t n,
                                            std::uint32_t n_inverse) {
    assert(a < n && b < n);
    return montgomery_reduce(std::uint64_t{a} * b, n, n_inverse);
}

}  // namespace suma
