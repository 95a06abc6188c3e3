#pragma once

// The numbers that every test and benchmark of the divisor rule tries first:
// the bounds of the 32-bit range, small numbers, squares and products of
// primes on both sides of the limits the implementation switches at, and the
// composites that fool weaker primality tests.

#include <cstdint>

namespace suma::test {

inline constexpr std::int32_t edge_numbers[] = {
    // Nothing to add: 1 and below.
    -2147483647 - 1, -2147483647, -1000, -2, -1, 0, 1,
    // Small primes and composites.
    2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 25, 49, 97, 100,
    // Around the end of the small primes (251, 257), the table below 2^16
    // (65535, 65536) and the two-factor bound (1289 * 1291, 1291^2).
    251, 253, 257, 63001, 63499, 64507, 66049, 65521, 65535, 65536, 65537, 131073, 1664099, 1666681,
    // Strong pseudoprimes to base 2, and so Euler-Jacobi ones too, which the
    // base-2 test alone takes for primes: the first being 2047 = 23 * 89;
    // 42799 = 127 * 337 is the first with no factor up to 61; 1093^2 and
    // 3511^2.
    2047, 3277, 4033, 4681, 8321, 15841, 29341, 42799, 49141, 52633, 65281, 74665, 80581, 85489,
    88357, 90751, 1194649, 12327121,
    // Strong pseudoprimes to several bases at once.
    1373653, 9080191, 25326001,
    // Listed base-2 pseudoprimes beyond 2^26, where only the opt-in check
    // makes the list anew: 4733 * 14197, 11117 * 25409, 10357 * 62137,
    // 6353 * 202471, 32749 * 65497 and 5581 * 384773, the last with 2^16 in
    // n - 1.
    67194401, 282471853, 643552909, 1286298263, 2144961253, 2147418113,
    // Composites whose 2^(n - 1) is 1 mod n while 2^((n - 1) / 2) is not the
    // Jacobi symbol (2 / n): -1 for the first, which has 1, and neither 1 nor
    // -1 for the others. A base-2 test that takes one squaring too many, or
    // takes 1 or -1 whatever the symbol, takes them for primes (271 * 811,
    // 263 * 1049, 523 * 2089, 283 * 4513).
    219781, 275887, 1092547, 1277179,
    // Primes k * 2^s + 1 with a large s, whose exponent (n - 1) / 2 ends in
    // s - 1 zero bits: the test's last steps square without doubling.
    167772161, 469762049, 754974721, 998244353, 1811939329, 2013265921,
    // Carmichael numbers.
    561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 62745, 825265, 321197185,
    // The square of the largest prime below 46341 (46341^2 > 2^31) and
    // products of two primes near it, the hardest numbers to factor.
    2147117569, 2146654199, 2146375841, 2145820133, 2145727459, 2145449437,
    // Three primes above 256 (257 * 263 * 269, 1259 * 1277 * 1279), which the
    // search from both ends must not meet before the smallest, and two primes
    // far apart (32537 * 65993).
    18181979, 2056303297, 2147214241,
    // The largest numbers: primes just below 2^31 and their neighbours.
    2147483647, 2147483646, 2147483645, 2147483643, 2147483641, 2147483631, 2147483629, 2147483587,
    2147483579, 2147483563, 2147483549, 2147483543, 2147483497, 2147483489};

}  // namespace suma::test
