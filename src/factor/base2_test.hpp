#pragma once

// The Euler-Jacobi probable-prime test to base 2 of a batch, over one lane
// layer's vectors of 64-bit lanes (simd/lanes_*.hpp): whether 2^((n - 1) / 2)
// is (2 / n) mod n, 1 where n is 1 or 7 mod 8 and -1 where it is 3 or 5. Every
// prime passes; so do the composites of base2_pseudoprimes.hpp, and no
// others. Unlike the strong test, it takes the same steps in every lane, the
// bits of (n - 1) / 2, with no squarings after them to watch lane by lane.
//
// Each number n sits in a 64-bit lane, where one multiply takes the low 32
// bits of two lanes into all 64, and its residue x is kept signed, in
// (-n, n), in the low 32 bits (Montgomery form, R = 2^32). A step of the
// exponent is one Montgomery product: x * x, doubled by a shift when the bit
// of the exponent is 1, so below 2 * n^2 < n * 2^32; then with q = t * n^-1
// mod 2^32, t - q * n has 32 low zero bits and (t - q * n) / 2^32 lies in
// (-n, n) again. Three multiplies a step. Every lane takes as many steps as
// the longest exponent of its vectors has bits, after the first few: x
// starts as 2^(32 + v) mod n, the Montgomery form of 2^v, where v is the
// value of the exponent's first leading_exponent_bits bits, from each lane
// layer's two_to_32_plus_mod(); in a lane whose exponent is shorter they
// hold its first bits or zeros. At the end one more reduction, by 2^32 with
// no square, takes x out of the Montgomery form, and compares 2^e mod n with
// 1 and -1 without a second constant of each lane.
//
// Beside the test the lanes look up each number's bits in the filter of the
// listed pseudoprimes (pseudoprime_filter.hpp), by a gather of the filter's
// words.

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "factor/primality.hpp"
#include "factor/pseudoprime_filter.hpp"
#include "factor/small_primes.hpp"

namespace suma {

// The numbers of a batch, in the lanes of the test, with room for the
// padding of its last group.
struct alignas(64) Base2Lanes {
    std::array<std::uint32_t, prime_batch_size> n;
};

// The verdicts on the lanes of a batch, bit i for lane i.
struct Base2Verdicts {
    std::uint64_t passed;         // passed the test
    std::uint64_t may_be_listed;  // have their bits of the pseudoprime filter set
    std::uint64_t passed_sum;     // the sum of the numbers that passed
};

// Returns how many bits the longest exponent, (n - 1) / 2, of count lanes
// from start has: a maximum the compiler takes in vectors.
inline int exponent_bits(const Base2Lanes& lanes, std::size_t start, std::size_t count) {
    std::uint32_t largest = 0;
    for (std::size_t i = start; i < start + count; ++i) largest = std::max(largest, lanes.n[i]);
    return static_cast<int>(std::bit_width(largest / 2));
}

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
template <class Layer, class U64s = typename Layer::U64s>
[[gnu::always_inline]] inline U64s square_step(U64s x, U64s doubling, U64s n, U64s n_inverse) {
    // A lane layer may have the step whole, in fewer instructions.
    if constexpr (Layer::options.montgomery_square) {
        return U64s::montgomery_square(x, doubling, n, n_inverse);
    } else {
        const U64s t = U64s::mul_i32(x, x) << doubling;
        const U64s q = U64s::mul_u32(t, n_inverse);
        return (t - U64s::mul_u32(q, n)) >> 32;
    }
}

// Returns x / 2^32 mod n, for a signed x in (-n, n), in (-n, 0]: with q = x *
// n^-1 mod 2^32, x - q * n lies in (-2^32 * n, n), a multiple of 2^32.
template <class U64s>
[[gnu::always_inline]] inline U64s montgomery_reduce(U64s x, U64s n, U64s n_inverse) {
    const U64s t = x.low_signed();
    return (t - U64s::mul_u32(U64s::mul_u32(t, n_inverse), n)) >> 32;
}

// Returns the lanes where y, signed in (-n, 0] as montgomery_reduce() leaves
// it, is (2 / n) mod n: 1 - n for 1 where n is 1 or 7 mod 8, and -1 where it
// is 3 or 5, that is where n + 2 has its bit of 4 set.
template <class U64s>
[[gnu::always_inline]] inline typename U64s::Mask is_jacobi_symbol_of_2(U64s y, U64s n) {
    const U64s value = y.low_signed();
    const U64s four = U64s::broadcast(4);
    const U64s bit_of_4 = (n + U64s::broadcast(2)) & four;
    return ((value == U64s::broadcast(1) - n) & (bit_of_4 == U64s::broadcast(0))) |
           ((value == U64s::broadcast(~std::uint64_t{0})) & (bit_of_4 == four));
}

// How many of the exponent's leading bits give x its start at once: their
// value v is below 16, as two_to_32_plus_mod() takes it. Every lane's
// exponent, (n - 1) / 2 for an n above small_prime_bound, has more bits.
inline constexpr int leading_exponent_bits = 4;
static_assert(std::bit_width(small_prime_bound / 2) > leading_exponent_bits);

// Returns the lanes of n that have both their bits of the pseudoprime filter
// set. The bits' word is gathered, and each bit shifted to the top, as the
// lanes shift right only by one count for all.
template <class U64s>
[[gnu::always_inline]] inline typename U64s::Mask may_be_listed(U64s n) {
    constexpr int word_bits = pseudoprime_filter_word_bits;
    const U64s hash = U64s::mul_u32(n, U64s::broadcast(pseudoprime_hash_multiplier));
    const U64s bit = (hash >> (32 - pseudoprime_filter_bits)) &
                     U64s::broadcast((std::uint64_t{1} << pseudoprime_filter_bits) - 1);
    const U64s top = U64s::broadcast(word_bits - 1);
    const U64s second = (hash >> pseudoprime_second_bit_shift) & top;
    const U64s word = U64s::gather(pseudoprime_filter.data(), bit >> pseudoprime_filter_word_shift);
    const U64s both = (word << (top - (bit & top))) & (word << (top - second));
    return (both >> (word_bits - 1)) == U64s::broadcast(1);
}

// Tests the lanes of group vectors from lane start on, side by side, which
// keeps the multipliers busy, and returns their verdicts, bit i for lane
// start + i. The sum of those that pass is taken in their lanes: from the
// bits, a number at a time, it was 6% of the time on primes
// (bench/results/tuning.md).
template <class Layer, std::size_t group>
[[gnu::always_inline]] inline Base2Verdicts run_base2_group(const Base2Lanes& lanes,
                                                            std::size_t start) {
    using U64s = typename Layer::U64s;
    constexpr std::size_t width = U64s::width;
    const U64s one_bit = U64s::broadcast(1);
    const int bits = exponent_bits(lanes, start, group * width);
    assert(bits > leading_exponent_bits);
    U64s n[group], exponent[group], n_inverse[group], x[group];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < group; ++g) {
        n[g] = U64s::load_widened(&lanes.n[start + g * width]);
        exponent[g] = n[g] >> 1;
        n_inverse[g] = inverse_mod_2_32(n[g]);
        x[g] = U64s::two_to_32_plus_mod(n[g], exponent[g] >> (bits - leading_exponent_bits));
    }
    for (int bit = bits - leading_exponent_bits - 1; bit >= 0; --bit) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < group; ++g)
            x[g] = square_step<Layer>(x[g], (exponent[g] >> bit) & one_bit, n[g], n_inverse[g]);
    }
    Base2Verdicts verdicts{0, 0, 0};
    const U64s zero = U64s::broadcast(0);
    U64s passed_sum = zero;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < group; ++g) {
        const auto passed =
            is_jacobi_symbol_of_2(montgomery_reduce(x[g], n[g], n_inverse[g]), n[g]);
        verdicts.passed |= std::uint64_t{passed.bits()} << (g * width);
        verdicts.may_be_listed |= std::uint64_t{may_be_listed(n[g]).bits()} << (g * width);
        passed_sum = passed_sum + U64s::select(passed, n[g], zero);
    }
    verdicts.passed_sum = passed_sum.sum();
    return verdicts;
}

// The most vectors in a group: enough squarings side by side to hide the
// latency of a step's three multiplies in a chain. With AVX2's 16 registers
// eight vectors keep their moduli in memory, which costs only loads and pays
// (bench/results/tuning.md); NEON and AVX-512 have 32 registers.
template <class U64s>
inline constexpr std::size_t max_base2_group = U64s::width >= 4 ? 8 : 4;

// Runs the test on count lanes from start in one group of vectors, the fewest
// whose lanes, a power of two, hold them all; the caller must pass at most
// max_base2_group vectors' lanes.
template <class Layer, std::size_t group = 1>
[[gnu::always_inline]] inline Base2Verdicts run_base2_group_for(const Base2Lanes& lanes,
                                                                std::size_t start,
                                                                std::size_t count) {
    using U64s = typename Layer::U64s;
    if constexpr (group < max_base2_group<U64s>) {
        if (count > group * U64s::width)
            return run_base2_group_for<Layer, 2 * group>(lanes, start, count);
    }
    return run_base2_group<Layer, group>(lanes, start);
}

// Runs the test on the first count lanes, at most prime_batch_size, in groups
// of max_base2_group vectors and one group for the rest, and returns their
// verdicts, bit i for lane i. The lanes past them that the vectors take test
// 263, whose answer is left out: its short exponent adds no steps; it is
// prime, and its passes are taken off the sum.
template <class Layer>
[[gnu::always_inline]] inline Base2Verdicts run_base2_tests_with(Base2Lanes& lanes,
                                                                 std::size_t count) {
    using U64s = typename Layer::U64s;
    constexpr std::uint32_t padding = 263;
    constexpr std::size_t group_lanes = max_base2_group<U64s> * U64s::width;
    const std::size_t last = count == 0 ? 0 : (count - 1) / group_lanes * group_lanes;
    const std::size_t used = last + std::max(U64s::width, std::bit_ceil(count - last));
    std::fill(lanes.n.begin() + static_cast<std::ptrdiff_t>(count),
              lanes.n.begin() + static_cast<std::ptrdiff_t>(used), padding);
    Base2Verdicts verdicts{0, 0, 0};
    for (std::size_t start = 0; start < count; start += group_lanes) {
        const Base2Verdicts group =
            run_base2_group_for<Layer>(lanes, start, std::min(group_lanes, count - start));
        verdicts.passed |= group.passed << start;
        verdicts.may_be_listed |= group.may_be_listed << start;
        verdicts.passed_sum += group.passed_sum;
    }
    const std::uint64_t counted = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    const auto padding_passed =
        static_cast<std::uint64_t>(std::popcount(verdicts.passed & ~counted));
    return {verdicts.passed & counted, verdicts.may_be_listed & counted,
            verdicts.passed_sum - padding * padding_passed};
}

}  // namespace suma
