#pragma once

// The strong probable-prime test to base 2 of a batch, over one lane layer's
// vectors of 64-bit lanes (simd/lanes_*.hpp).
//
// Each number n sits in a 64-bit lane, where one multiply takes the low 32
// bits of two lanes into all 64, and its residue x is kept signed, in
// (-n, n), in the low 32 bits (Montgomery form, R = 2^32). A step of the
// exponent is one Montgomery product: x * x, doubled by a shift when the bit
// of the exponent is 1, so below 2 * n^2 < n * 2^32; then with q = t * n^-1
// mod 2^32, t - q * n has 32 low zero bits and (t - q * n) / 2^32 lies in
// (-n, n) again. Three multiplies a step. Every lane takes the same steps:
// the bits of the longest odd part, then the squarings of the most twos; in a
// lane whose odd part is shorter the first steps square 1 and leave it 1, and
// the squarings past a lane's own twos are not counted.
//
// 2^32 mod n, the Montgomery form of 1, comes from each lane layer's
// two_to_32_mod(): in floating point the quotient 2^32 / n, truncated, is
// exact, since for an odd n it lies at least 1 / n from an integer, farther
// than the rounding of a quotient below 2^24 can move it.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "factor/primality.hpp"

namespace suma {

// The lanes of a batch: the numbers, n - 1 = odd_part * 2^twos, and whether
// each passed.
struct alignas(64) Base2Lanes {
    std::array<std::uint32_t, prime_batch_size> n, odd_part, twos, passed;
};

// The exponents of a group of vectors and the steps they take.
template <class U64s, std::size_t group>
struct GroupExponents {
    U64s odd_part[group], twos[group];
    int bits = 0;      // of the longest odd part
    int max_twos = 0;  // the most twos
};

// Splits n - 1 of the lanes lane by lane and loads the exponents: for every
// lane layer without a quicker way (base2_exponents_avx512.hpp).
template <class U64s, std::size_t group>
struct SplitExponentsByLane {
    [[gnu::always_inline]] static GroupExponents<U64s, group> split(Base2Lanes& lanes,
                                                                    std::size_t start) {
        GroupExponents<U64s, group> exponents;
        for (std::size_t i = start; i < start + group * U64s::width; ++i) {
            const int twos = std::countr_zero(lanes.n[i] - 1);
            lanes.odd_part[i] = (lanes.n[i] - 1) >> twos;
            lanes.twos[i] = static_cast<std::uint32_t>(twos);
            exponents.bits =
                std::max(exponents.bits, static_cast<int>(std::bit_width(lanes.odd_part[i])));
            exponents.max_twos = std::max(exponents.max_twos, twos);
        }
        for (std::size_t g = 0; g < group; ++g) {
            exponents.odd_part[g] = U64s::load_widened(&lanes.odd_part[start + g * U64s::width]);
            exponents.twos[g] = U64s::load_widened(&lanes.twos[start + g * U64s::width]);
        }
        return exponents;
    }
};

// Returns n^-1 mod 2^32 in the low half of each lane, as the scalar
// inverse_mod_2_32() of divisibility.hpp does: only the low halves matter,
// and 64-bit arithmetic keeps them.
template <class U64s>
[[gnu::always_inline]] inline U64s inverse_mod_2_32(U64s n) {
    const U64s two = U64s::broadcast(2);
    U64s x = n;
    for (int step = 0; step < 4; ++step) x = U64s::mul_u32(x, two - U64s::mul_u32(n, x));
    return x;
}

// Returns x * x * 2^doubling / 2^32 mod n, signed in (-n, n), for a signed x
// in (-n, n) and doubling 0 or 1.
template <class U64s>
[[gnu::always_inline]] inline U64s square_step(U64s x, U64s doubling, U64s n, U64s n_inverse) {
    // A lane layer may have the step whole, in fewer instructions.
    if constexpr (requires { U64s::montgomery_square(x, doubling, n, n_inverse); }) {
        return U64s::montgomery_square(x, doubling, n, n_inverse);
    } else {
        const U64s t = U64s::mul_i32(x, x) << doubling;
        const U64s q = U64s::mul_u32(t, n_inverse);
        return (t - U64s::mul_u32(q, n)) >> 32;
    }
}

// Returns the lanes where x, read as signed in (-n, n), is target mod n.
template <class U64s>
[[gnu::always_inline]] inline typename U64s::Mask equals_mod(U64s x, U64s target, U64s n) {
    const U64s value = x.low_signed();
    return (value == target) | (value + n == target);
}

// Tests the lanes of group vectors from lane start on, side by side, which
// keeps the multipliers busy, and sets passed to 1 where the test passes.
template <class U64s, std::size_t group, template <class, std::size_t> class Split>
[[gnu::always_inline]] inline void run_base2_group(Base2Lanes& lanes, std::size_t start) {
    constexpr std::size_t width = U64s::width;
    const U64s one_bit = U64s::broadcast(1);
    const GroupExponents<U64s, group> exponents = Split<U64s, group>::split(lanes, start);
    U64s n[group], n_inverse[group], one[group], minus_one[group], x[group];
    typename U64s::Mask passed[group];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < group; ++g) {
        n[g] = U64s::load_widened(&lanes.n[start + g * width]);
        n_inverse[g] = inverse_mod_2_32(n[g]);
        one[g] = U64s::two_to_32_mod(n[g]);
        minus_one[g] = n[g] - one[g];
        x[g] = one[g];
    }
    for (int bit = exponents.bits - 1; bit >= 0; --bit) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < group; ++g)
            x[g] = square_step(x[g], (exponents.odd_part[g] >> bit) & one_bit, n[g], n_inverse[g]);
    }
#pragma GCC unroll 8
    for (std::size_t g = 0; g < group; ++g)
        passed[g] = equals_mod(x[g], one[g], n[g]) | equals_mod(x[g], minus_one[g], n[g]);
    const U64s no_doubling = U64s::broadcast(0);
    for (int k = 1; k < exponents.max_twos; ++k) {
        const U64s squarings = U64s::broadcast(static_cast<std::uint64_t>(k));
#pragma GCC unroll 8
        for (std::size_t g = 0; g < group; ++g) {
            x[g] = square_step(x[g], no_doubling, n[g], n_inverse[g]);
            passed[g] = passed[g] |
                        (equals_mod(x[g], minus_one[g], n[g]) & (exponents.twos[g] > squarings));
        }
    }
#pragma GCC unroll 8
    for (std::size_t g = 0; g < group; ++g) {
        const unsigned bits = passed[g].bits();
        for (std::size_t i = 0; i < width; ++i) lanes.passed[start + g * width + i] = bits >> i & 1;
    }
}

// The most vectors in a group: enough squarings side by side to hide the
// latency of a step's three multiplies in a chain. With AVX2's 16 registers
// eight vectors keep their moduli in memory, which costs only loads: the test
// ran 1.16 times as fast as with four. NEON and AVX-512 have 32 registers.
template <class U64s>
inline constexpr std::size_t max_base2_group = U64s::width >= 4 ? 8 : 4;

// Runs the test on count lanes from start in one group of vectors, the fewest
// whose lanes, a power of two, hold them all; the caller must pass at most
// max_base2_group vectors' lanes.
template <class U64s, template <class, std::size_t> class Split, std::size_t group = 1>
[[gnu::always_inline]] inline void run_base2_group_for(Base2Lanes& lanes, std::size_t start,
                                                       std::size_t count) {
    if constexpr (group < max_base2_group<U64s>) {
        if (count > group * U64s::width)
            return run_base2_group_for<U64s, Split, 2 * group>(lanes, start, count);
    }
    run_base2_group<U64s, group, Split>(lanes, start);
}

// Runs the test on the first count lanes, at most prime_batch_size, in groups
// of max_base2_group vectors and one group for the rest. The lanes past them
// that the vectors take test 263, whose answer is not read: a prime whose
// n - 1 has one two and a short odd part adds no steps.
template <class U64s, template <class, std::size_t> class Split>
[[gnu::always_inline]] inline void run_base2_tests_with(Base2Lanes& lanes, std::size_t count) {
    constexpr std::uint32_t padding = 263;
    constexpr std::size_t group_lanes = max_base2_group<U64s> * U64s::width;
    const std::size_t last = count == 0 ? 0 : (count - 1) / group_lanes * group_lanes;
    const std::size_t used = last + std::max(U64s::width, std::bit_ceil(count - last));
    std::fill(lanes.n.begin() + static_cast<std::ptrdiff_t>(count),
              lanes.n.begin() + static_cast<std::ptrdiff_t>(used), padding);
    for (std::size_t start = 0; start < count; start += group_lanes)
        run_base2_group_for<U64s, Split>(lanes, start, std::min(group_lanes, count - start));
}

}  // namespace suma
