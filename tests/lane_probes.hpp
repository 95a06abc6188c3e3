#pragma once

// What the tests of the lane layers (lanes_test.cpp) probe each
// implementation's lanes with, and what the lanes give, lane by lane; the
// probes run in lane_probes.cpp, which is built as it is and once for each
// SVE vector length, as the lanes are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "suma/simd/implementation.hpp"

namespace suma::test {

inline constexpr std::size_t max_width = 16;
inline constexpr std::uint32_t sentinel = 0xDEADBEEF;
inline constexpr int max_digits = 16;  // the most value_of_digits() converts

// What one implementation's lanes give on the probes below, lane by lane.
struct Probes {
    std::size_t width = 0;
    std::array<unsigned, max_width + 2> first_lanes{};  // bits of first_lanes(count)
    // load_first(values, count, fill), stored whole, for each count.
    std::array<std::array<std::uint32_t, max_width>, max_width + 1> loaded{};
    // store_selected() of values under each mask of the probe, into a buffer
    // of sentinels one longer than a vector, and how many it reports.
    std::vector<std::array<std::uint32_t, max_width + 1>> stored;
    std::vector<std::size_t> stored_counts;
    // any_lane() of each mask of the probe.
    std::vector<bool> any_selected;
    // compress_store() of the same, likewise.
    std::vector<std::array<std::uint32_t, max_width + 1>> compressed;
    std::vector<std::size_t> compressed_counts;
    std::array<std::uint32_t, max_width> sum_lanes{}, difference{}, product{}, minimum{},
        square_root{}, rounded_root{};
    unsigned at_most = 0, at_least = 0, equal = 0;
    std::uint64_t sum = 0;
    std::array<std::uint64_t, 64> equal_bytes{}, either_bytes{}, between_bytes{};
    // with_bit() of each bit of lookup_nibbles(), where the lanes have it.
    bool looks_up_nibbles = false;
    std::array<std::uint64_t, 8> looked_up_bits{};
    // value_of_digits() of the digits that end the probe's run, by length.
    std::array<std::uint64_t, max_digits + 1> digits_values{};
};

// The byte of the probe's block that equal_to_either() pairs with byte c.
constexpr int other_byte(int c) { return (c * 7 + 1) % 64; }

// The lanes' values, and the masks that store_selected() is probed with.
struct ProbeInput {
    std::array<std::uint32_t, max_width> a{}, b{}, squares{};
    std::vector<unsigned> masks;
    std::array<char, 64> block{};
    std::array<std::uint8_t, 16> by_high{}, by_low{};  // tables for lookup_nibbles()
    // 16 bytes of any kind, then 16 digits: the last of every length of them
    // have bytes before them that are not to be read as digits.
    std::array<char, std::size_t{2} * max_digits> digit_run{};
};

// The 64-bit lanes, read back by comparing each with the value it must hold:
// their operations, on 64-bit values with both halves set, signed low halves
// among them, and the moduli the base-2 test takes; and the base-2 test's
// inverse and step over them, whose arithmetic Montgomery.MatchesPlainArithmetic
// checks.
inline constexpr std::size_t max_width_64 = 16;
using Lanes64 = std::array<std::uint64_t, max_width_64>;

struct Probe64Input {
    std::array<std::uint32_t, max_width_64> a_low{}, a_high{}, b_low{}, b_high{}, counts{},
        moduli{}, indices{}, powers{};
    std::array<std::uint64_t, 64> table{};  // for gather(table, indices)
    int shift = 0;                          // for a >> shift
    // What each operation must give, lane by lane.
    Lanes64 sum{}, difference{}, bit_and{}, shifted_left{}, shifted_right{}, product_u32{},
        product_i32{}, gathered{}, low_signed{}, two_to_32_plus{}, inverse{}, step{},
        selected{};  // select(a > b, a, b)
    unsigned equal = 0, greater = 0;
};

struct Probe64Output {
    std::size_t width = 0;
    // Bit i where lane i holds what it must.
    unsigned sum = 0, difference = 0, bit_and = 0, shifted_left = 0, shifted_right = 0,
             product_u32 = 0, product_i32 = 0, gathered = 0, low_signed = 0, two_to_32_plus = 0,
             inverse = 0, step = 0, selected = 0;
    unsigned equal = 0, greater = 0;
    std::uint64_t sum_of_a = 0;  // a.sum()
};

// Runs the probes on the implementation's lanes, which must run here.
Probes run_probes(simd::Implementation implementation, const ProbeInput& in);
Probe64Output run_probe_64(simd::Implementation implementation, const Probe64Input& in);

}  // namespace suma::test
