// The lane layers' contracts, lane by lane, for every implementation: what
// the algorithms over them take for granted, checked against scalar values.
// Where the padding lanes of the algorithms would hide a fault (a mask one
// lane too wide, a store past the selected lanes), these see it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "factor/base2_test.hpp"
#include "implementations.hpp"
#include "lane_probes.hpp"

namespace suma {
namespace {

using test::Lanes64;
using test::max_digits;
using test::max_width;
using test::max_width_64;
using test::other_byte;
using test::Probe64Input;
using test::Probe64Output;
using test::ProbeInput;
using test::Probes;
using test::run_probe_64;
using test::run_probes;
using test::sentinel;

// Draws one seed's 32-bit and byte inputs, which run_probes() puts through an implementation's
// lanes while KeepTheirContracts works out the same results in scalar code. The 64-bit half is
// split differently: make_input_64() fills in the expected results along with the inputs, and
// run_probe_64() returns for most operations a bit for each lane that agreed. Everything follows
// from the seed, so a failing seed fails again. Inputs are drawn for the widest vector, and each
// test looks only at the lanes the probe reports as its width.
ProbeInput make_input(std::uint32_t seed) {
    ProbeInput in;
    std::mt19937 generator(seed);
    // Values near the ends of the unsigned and the signed range, and equal
    // pairs, where a signed compare or a wrong bound would show.
    const std::uint32_t edges[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    for (std::size_t i = 0; i < max_width; ++i) {
        in.a[i] = generator() % 3 == 0 ? edges[generator() % std::size(edges)] : generator();
        // A quarter of the pairs are made equal on purpose: two random 32-bit values would hardly
        // ever meet, and the equal, at-most and at-least masks would go untested at their
        // boundary.
        in.b[i] = generator() % 4 == 0   ? in.a[i]
                  : generator() % 3 == 0 ? edges[generator() % 7]
                                         : generator();
        const std::uint32_t root = generator() % 4096;  // squares and neighbours below 2^24
        // The offset runs from 0 to 2 * root, so the value stays below the next square: a root of
        // 4095 gives at most 16769025 + 8190 = 16777215, which is 2^24 - 1. A third of the values
        // are exact squares.
        const std::uint32_t past_square = generator() % 3 == 0 ? 0 : generator() % (2 * root + 1);
        in.squares[i] = root * root + past_square;
    }
    // No lane, the first, the sixteenth, all sixteen, every other one, and a group away from both
    // ends. Bits at or above the width select nothing in the expected results.
    in.masks = {0, 1, 0x8000, 0xFFFF, 0x5555, 0xAAAA, 0x00F0};
    for (int i = 0; i < 20; ++i) in.masks.push_back(generator() & 0xFFFF);
    // Two bytes in three lie 0 to 11 above four times their index, so the range test for that same
    // index, which accepts 0 to 9, meets values on both sides of its upper bound. Sums past 255
    // wrap.
    for (std::size_t i = 0; i < in.block.size(); ++i)
        in.block[i] = static_cast<char>(i % 3 == 0 ? generator() : i * 4 + generator() % 12);
    for (std::size_t i = 0; i < 16; ++i) {
        in.by_high[i] = static_cast<std::uint8_t>(generator());
        in.by_low[i] = static_cast<std::uint8_t>(generator());
    }
    // Bytes before the digits: any byte, digits among them; the digits: any,
    // all nines, or zeros that lead a smaller number.
    for (std::size_t i = 0; i < max_digits; ++i)
        in.digit_run[i] = static_cast<char>(seed % 2 == 0 ? generator() : '0' + generator() % 10);
    // The digits depend on the seed modulo 5 and the bytes before them on its parity, so any ten
    // seeds in a row pair each kind of run with each kind of prefix: seed 5 puts nines after
    // digits, seed 10 puts them after arbitrary bytes.
    for (std::size_t i = max_digits; i < in.digit_run.size(); ++i)
        in.digit_run[i] = static_cast<char>(seed % 5 == 0   ? '9'
                                            : seed % 5 == 1 ? (i % 7 == 0 ? '1' : '0')
                                                            : '0' + generator() % 10);
    return in;
}

class Lanes : public test::ImplementationTest {};
SUMA_TEST_EVERY_IMPLEMENTATION(Lanes);

TEST_P(Lanes, KeepTheirContracts) {
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        const ProbeInput in = make_input(seed);
        const Probes out = run_probes(implementation(), in);
        const std::size_t width = out.width;
        ASSERT_GT(width, 0u);
        // Counts beyond the width must select every lane and no more: with 8 lanes, 3 gives 0b111,
        // and 8 and 9 both give 0xFF.
        for (std::size_t count = 0; count < out.first_lanes.size(); ++count)
            ASSERT_EQ(out.first_lanes[count], (1u << std::min(count, width)) - 1) << count;
        for (std::size_t count = 0; count <= width; ++count)
            for (std::size_t i = 0; i < width; ++i)
                ASSERT_EQ(out.loaded[count][i], i < count ? in.a[i] : sentinel)
                    << "lane " << i << " of load_first of " << count;
        for (std::size_t m = 0; m < in.masks.size(); ++m) {
            // One element longer than the widest vector, so that even a full mask leaves a
            // sentinel at the end to reveal a store that runs too far.
            std::array<std::uint32_t, max_width + 1> expected;
            expected.fill(sentinel);
            std::size_t count = 0;
            // Selected lanes move down to the front in their order: with 8 lanes, mask 0x00F0 puts
            // lanes 4 to 7 in places 0 to 3 and leaves count at 4.
            for (std::size_t i = 0; i < width; ++i)
                if (in.masks[m] >> i & 1) expected[count++] = in.a[i];
            ASSERT_EQ(out.stored_counts[m], count) << "mask " << in.masks[m];
            ASSERT_EQ(out.any_selected[m], count != 0) << "mask " << in.masks[m];
            // The whole array is compared, so this store must leave each place after the selected
            // lanes untouched, unlike compress_store() below.
            ASSERT_EQ(out.stored[m], expected) << "mask " << in.masks[m];
            // compress_store() may write anything after the selected lanes,
            // up to a whole vector, and nothing past it.
            ASSERT_EQ(out.compressed_counts[m], count) << "mask " << in.masks[m];
            for (std::size_t i = 0; i < out.compressed[m].size(); ++i) {
                // With 8 lanes and 3 selected, places 0 to 2 must hold the lanes, 3 to 7 may hold
                // anything, and from 8 on the sentinel must survive.
                if (i >= count && i < width) continue;
                ASSERT_EQ(out.compressed[m][i], expected[i])
                    << "lane " << i << " of mask " << in.masks[m];
            }
        }
        unsigned at_most = 0, at_least = 0, equal = 0;
        // Wider than a lane, as the total must not wrap: two lanes of 0xFFFFFFFF already need 33
        // bits.
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // Sum, difference and product wrap modulo 2^32, as unsigned arithmetic does:
            // 0xFFFFFFFF + 2 is 1.
            ASSERT_EQ(out.sum_lanes[i], in.a[i] + in.b[i]) << i;
            ASSERT_EQ(out.difference[i], in.a[i] - in.b[i]) << i;
            ASSERT_EQ(out.product[i], in.a[i] * in.b[i]) << i;
            ASSERT_EQ(out.minimum[i], std::min(in.a[i], in.b[i])) << i;
            // Either the root rounded down or up, which for a square are one:
            // single precision rounds the roots just below a large square up.
            const auto root =
                static_cast<std::uint32_t>(std::sqrt(static_cast<double>(in.squares[i])));
            // For 24 the lanes may give 4 or 5; for 25 only 5.
            const std::uint32_t root_up = root * root == in.squares[i] ? root : root + 1;
            for (const std::uint32_t lane : {out.square_root[i], out.rounded_root[i]}) {
                ASSERT_GE(lane, root) << in.squares[i];
                ASSERT_LE(lane, root_up) << in.squares[i];
            }
            at_most |= unsigned{in.a[i] <= in.b[i]} << i;
            at_least |= unsigned{in.a[i] >= in.b[i]} << i;
            equal |= unsigned{in.a[i] == in.b[i]} << i;
            sum += in.a[i];
        }
        ASSERT_EQ(out.at_most, at_most);
        ASSERT_EQ(out.at_least, at_least);
        ASSERT_EQ(out.equal, equal);
        ASSERT_EQ(out.sum, sum);
        for (int c = 0; c < 64; ++c) {
            std::uint64_t equal_bytes = 0, either_bytes = 0, between_bytes = 0;
            for (int i = 0; i < 64; ++i) {
                const auto byte = static_cast<unsigned char>(in.block[i]);
                equal_bytes |= std::uint64_t{in.block[i] == in.block[c]} << i;
                either_bytes |= std::uint64_t{in.block[i] == in.block[c] ||
                                              in.block[i] == in.block[other_byte(c)]}
                                << i;
                // The cast wraps the difference modulo 256, so one comparison checks both ends of
                // the range. From 4, byte 13 gives 9 and is in, 14 gives 10 and is out, and 3
                // gives 255 and is out.
                between_bytes |= std::uint64_t{static_cast<unsigned char>(byte - c * 4) <= 9} << i;
            }
            ASSERT_EQ(out.equal_bytes[c], equal_bytes) << "byte " << c;
            ASSERT_EQ(out.either_bytes[c], either_bytes) << "bytes " << c << ", " << other_byte(c);
            ASSERT_EQ(out.between_bytes[c], between_bytes) << "bytes from " << c * 4;
        }
        // Skipped for implementations that report no nibble lookup. Each round checks one bit of
        // the two table entries ANDed together: byte 0x3A takes by_high[3] & by_low[10].
        for (int bit = 0; bit < 8 && out.looks_up_nibbles; ++bit) {
            std::uint64_t with_bit = 0;
            for (int i = 0; i < 64; ++i) {
                const auto byte = static_cast<unsigned char>(in.block[i]);
                with_bit |=
                    std::uint64_t{(in.by_high[byte >> 4] & in.by_low[byte & 15]) >> bit & 1u} << i;
            }
            ASSERT_EQ(out.looked_up_bits[static_cast<std::size_t>(bit)], with_bit) << "bit " << bit;
        }
        // Each length takes the last digits of the same run, so a shorter number has further
        // digits right before it, and reading one too many changes the value wherever that digit
        // is not zero. The longest run must fit 64 bits, or std::stoull() throws.
        for (int length = 1; length <= max_digits; ++length) {
            const std::string digits(in.digit_run.end() - length, in.digit_run.end());
            ASSERT_EQ(out.digits_values[static_cast<std::size_t>(length)], std::stoull(digits))
                << digits;
        }
    }
}

// The inputs, and what the operations give in plain 64-bit arithmetic.
Probe64Input make_input_64(std::uint32_t seed) {
    Probe64Input in;
    std::mt19937 generator(seed);
    const std::uint32_t edges[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    auto any = [&] {
        return generator() % 3 == 0 ? edges[generator() % std::size(edges)] : generator();
    };
    // One count for all lanes, unlike counts below. Seeds 1 to 200 go through every shift from 0
    // to 63 at least three times.
    in.shift = static_cast<int>(seed % 64);
    for (std::uint64_t& entry : in.table) entry = std::uint64_t{generator()} << 32 | generator();
    for (std::size_t i = 0; i < max_width_64; ++i) {
        in.a_low[i] = any();
        in.a_high[i] = any();
        // Both halves are copied together, as a 64-bit comparison finds equality only when both
        // agree.
        const bool same = generator() % 4 == 0;
        in.b_low[i] = same ? in.a_low[i] : any();
        in.b_high[i] = same ? in.a_high[i] : any();
        in.counts[i] = generator() % 64;
        // Odd, from 1 to 2^31 - 1. An even modulus would have no inverse modulo 2^32, which both
        // inverse and step need.
        in.moduli[i] = (generator() % 0x7FFFFFFF) | 1;
        const std::uint64_t a = std::uint64_t{in.a_high[i]} << 32 | in.a_low[i];
        const std::uint64_t b = std::uint64_t{in.b_high[i]} << 32 | in.b_low[i];
        in.sum[i] = a + b;
        in.difference[i] = a - b;
        in.bit_and[i] = a & b;
        in.shifted_left[i] = a << in.counts[i];
        in.shifted_right[i] = a >> in.shift;
        // Only the low halves are multiplied, to a full 64-bit product. The signed version below
        // reads the same bits differently: 0xFFFFFFFF times 2 is 0x1FFFFFFFE here and -2 there.
        in.product_u32[i] = std::uint64_t{in.a_low[i]} * in.b_low[i];
        const auto a_signed = static_cast<std::int32_t>(in.a_low[i]);
        const auto b_signed = static_cast<std::int32_t>(in.b_low[i]);
        in.product_i32[i] = static_cast<std::uint64_t>(std::int64_t{a_signed} * b_signed);
        in.indices[i] = generator() % in.table.size();
        in.gathered[i] = in.table[in.indices[i]];
        // The high half of a is ignored and replaced by copies of the low half's sign bit:
        // 0x80000000 becomes 0xFFFFFFFF80000000.
        in.low_signed[i] = static_cast<std::uint64_t>(std::int64_t{a_signed});
        in.powers[i] = generator() % 16;
        in.two_to_32_plus[i] = (std::uint64_t{1} << (32 + in.powers[i])) % in.moduli[i];
        // The inverse mod 2^32 by brute force over the odd numbers' group:
        // n^(2^31 - 1), as n^(2^31) is 1.
        std::uint32_t power = 1;
        // Square and multiply, with the wrap of 32-bit unsigned arithmetic as the reduction. For 3
        // it gives 0xAAAAAAAB, and 3 * 0xAAAAAAAB = 2^33 + 1, which is 1 modulo 2^32.
        for (std::uint32_t base = in.moduli[i], e = 0x7FFFFFFF; e != 0; e >>= 1, base *= base)
            if (e & 1) power *= base;
        in.inverse[i] = power;
        in.equal |= unsigned{a == b} << i;
        in.greater |= unsigned{static_cast<std::int64_t>(a) > static_cast<std::int64_t>(b)} << i;
        in.selected[i] = static_cast<std::int64_t>(a) > static_cast<std::int64_t>(b) ? a : b;
        // t - q * n has 32 low zero bits: the step is the high half, the
        // difference taken modulo 2^64 and shifted as unsigned.
        const std::uint64_t t = static_cast<std::uint64_t>(std::int64_t{a_signed} * a_signed)
                                << (in.b_low[i] & 1);
        // Only the low half of t matters here, as q is chosen to make q * n agree with t in the
        // low 32 bits. With a = 2, n = 3 and no doubling, t is 4, q is 0xAAAAAAAC and q * n is
        // 0x200000004; the difference is -2 * 2^32, so the step is 0xFFFFFFFE, which is -2 as a
        // signed 32-bit number.
        const std::uint32_t q = static_cast<std::uint32_t>(t) * power;
        in.step[i] = (t - std::uint64_t{q} * in.moduli[i]) >> 32;
    }
    return in;
}

TEST_P(Lanes, Keep64BitContracts) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        const Probe64Input in = make_input_64(seed);
        const Probe64Output out = run_probe_64(implementation(), in);
        ASSERT_GT(out.width, 0u);
        // A bit for each lane in use, 0xF for a width of 4. An operation passes only if its mask
        // equals this, so a failure's printed mask shows which lanes were wrong.
        const unsigned all = (1u << out.width) - 1;
        const struct {
            const char* operation;
            unsigned lanes;
        } results[] = {{"+", out.sum},
                       {"-", out.difference},
                       {"&", out.bit_and},
                       {"<< counts", out.shifted_left},
                       {">> count", out.shifted_right},
                       {"mul_u32", out.product_u32},
                       {"mul_i32", out.product_i32},
                       {"gather", out.gathered},
                       {"low_signed", out.low_signed},
                       {"two_to_32_plus_mod", out.two_to_32_plus},
                       {"inverse_mod_2_32", out.inverse},
                       {"square_step", out.step},
                       {"select", out.selected}};
        for (const auto& result : results)
            ASSERT_EQ(result.lanes, all) << result.operation << ", seed " << seed;
        // Added up here and not in make_input_64(), because the total depends on how many lanes
        // the implementation has.
        std::uint64_t sum_of_a = 0;  // modulo 2^64, as the lanes add
        for (std::size_t i = 0; i < out.width; ++i)
            sum_of_a += std::uint64_t{in.a_high[i]} << 32 | in.a_low[i];
        ASSERT_EQ(out.sum_of_a, sum_of_a) << "sum, seed " << seed;
        // The expected masks cover max_width_64 lanes; the bits of lanes that a narrower
        // implementation lacks are cleared before comparing.
        ASSERT_EQ(out.equal, in.equal & all) << "seed " << seed;
        ASSERT_EQ(out.greater, in.greater & all) << "seed " << seed;
    }
}

}  // namespace
}  // namespace suma
