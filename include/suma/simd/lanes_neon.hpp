/*
 * Tests 64-byte blocks and computes on 32- and 64-bit lanes with NEON intrinsics. Byte tests give
 * a 64-bit mask whose bit i stands for byte i of the block. Lane comparisons give full-width masks
 * instead, which select() uses as they are and bits() packs into a small integer for the storing
 * methods. Apart from the constant table behind compress_store(), nothing is shared between calls.
 * The SVE layer takes value_of_digits(), and at 128 bits the whole block type, from here, so a
 * change reaches it too.
 */
#pragma once

// The NEON lane layer, which every 64-bit Arm has: 16 bytes, four 32-bit
// lanes or two 64-bit lanes to a vector.

#include "suma/simd/features.hpp"
#if SUMA_FAMILY_aarch64

#include <arm_neon.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "suma/simd/lane_options.hpp"

namespace suma::simd::neon {

struct Bytes64 {
    uint8x16_t quarters[4];

    // Reads all 64 bytes from p, at any alignment, so that many must be readable.
    static Bytes64 load(const char* p) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
        return {
            {vld1q_u8(bytes), vld1q_u8(bytes + 16), vld1q_u8(bytes + 32), vld1q_u8(bytes + 48)}};
    }
    std::uint64_t equal_to(char c) const {
        const uint8x16_t pattern = vdupq_n_u8(static_cast<std::uint8_t>(c));
        return bits(vceqq_u8(quarters[0], pattern), vceqq_u8(quarters[1], pattern),
                    vceqq_u8(quarters[2], pattern), vceqq_u8(quarters[3], pattern));
    }
    std::uint64_t equal_to_either(char c, char d) const {
        const uint8x16_t first = vdupq_n_u8(static_cast<std::uint8_t>(c));
        const uint8x16_t second = vdupq_n_u8(static_cast<std::uint8_t>(d));
        const auto either = [&](uint8x16_t bytes) {
            return vorrq_u8(vceqq_u8(bytes, first), vceqq_u8(bytes, second));
        };
        return bits(either(quarters[0]), either(quarters[1]), either(quarters[2]),
                    either(quarters[3]));
    }
    std::uint64_t between(char first, char last) const {
        const uint8x16_t base = vdupq_n_u8(static_cast<std::uint8_t>(first));
        const uint8x16_t span = vdupq_n_u8(static_cast<std::uint8_t>(last - first));
        // The subtraction wraps modulo 256, so bytes below first become large and one unsigned
        // comparison checks both ends. For '0' to '9' the span is 9: '5' gives 5 and is in, '/'
        // gives 255 and is out.
        auto within = [&](uint8x16_t bytes) { return vcleq_u8(vsubq_u8(bytes, base), span); };
        return bits(within(quarters[0]), within(quarters[1]), within(quarters[2]),
                    within(quarters[3]));
    }

    Bytes64 lookup_nibbles(const std::array<std::uint8_t, 16>& by_high,
                           const std::array<std::uint8_t, 16>& by_low) const {
        // A bit survives only where both tables set it, so a byte can be sorted into up to eight
        // classes at once, which with_bit() then reads one by one. Byte 0x2C becomes by_high[2] &
        // by_low[12].
        const uint8x16_t high_table = vld1q_u8(by_high.data()), low_table = vld1q_u8(by_low.data());
        const uint8x16_t nibble = vdupq_n_u8(0x0F);
        Bytes64 looked_up;
        for (int q = 0; q < 4; ++q)
            looked_up.quarters[q] = vandq_u8(vqtbl1q_u8(high_table, vshrq_n_u8(quarters[q], 4)),
                                             vqtbl1q_u8(low_table, vandq_u8(quarters[q], nibble)));
        return looked_up;
    }
    template <int bit>
    std::uint64_t with_bit() const {
        static_assert(bit >= 0 && bit < 8);
        const uint8x16_t tested = vdupq_n_u8(1u << bit);
        // The test sets a whole byte to ones where the bit is present, the form that bits() needs.
        return bits(vtstq_u8(quarters[0], tested), vtstq_u8(quarters[1], tested),
                    vtstq_u8(quarters[2], tested), vtstq_u8(quarters[3], tested));
    }

    // Each lane times its weight, added to its neighbour, in pairs, fours and
    // eights.
    static std::uint64_t value_of_digits(const char* last, int length) {
        // Loads 16 bytes whatever the length, so the 15 bytes before last must be readable even
        // for a single digit.
        const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(last - 15));
        const uint8x16_t indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        // Keeps the last length positions: for length 3 the threshold is 13, and bytes 13 to 15
        // stay. Length 0 keeps none and gives 0; the length must not exceed 16, where the
        // threshold would wrap.
        const uint8x16_t kept =
            vcgeq_u8(indices, vdupq_n_u8(static_cast<std::uint8_t>(16 - length)));
        const uint8x16_t digits = vandq_u8(vsubq_u8(bytes, vdupq_n_u8('0')), kept);
        const uint8x16_t tens = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
        // No step overflows its lanes: a digit times 10 is at most 90, a pair times 100 at most
        // 9900, and a four times 10000 at most 99,990,000. The digits 1234 become 12 and 34, then
        // 1200 + 34.
        const uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, tens));
        const uint16x8_t hundreds = {100, 1, 100, 1, 100, 1, 100, 1};
        const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, hundreds));
        const uint32x4_t ten_thousands = {10000, 1, 10000, 1};
        const uint64x2_t eights = vpaddlq_u32(vmulq_u32(fours, ten_thousands));
        return vgetq_lane_u64(eights, 0) * 100'000'000 + vgetq_lane_u64(eights, 1);
    }

private:
    // Each byte keeps its bit of a byte-sized group; three rounds of pairwise
    // adds pack the groups into one 64-bit word, byte i holding bits 8i to
    // 8i + 7.
    static std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
        // Expects bytes of 0 or 0xFF. The weights in a group of eight are distinct bits, so their
        // sum is at most 255 and never carries. With only bytes 0 and 9 of a set, the groups give
        // 1 and 2, and the mask is 0x201.
        const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
        const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
        const uint8x16_t abcd = vpaddq_u8(ab, cd);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
    }
};

// A mask of 32-bit or of 64-bit lanes, all bits set in a lane that is in it.
struct Mask32 {
    uint32x4_t v;
    friend Mask32 operator&(Mask32 a, Mask32 b) { return {vandq_u32(a.v, b.v)}; }
    friend Mask32 operator|(Mask32 a, Mask32 b) { return {vorrq_u32(a.v, b.v)}; }
    unsigned bits() const {
        const uint32x4_t weights = {1, 2, 4, 8};
        // Adding distinct weights acts as an OR: lanes 0 and 2 give 1 + 4 = 5.
        return vaddvq_u32(vandq_u32(v, weights));
    }
};

struct Mask64 {
    uint64x2_t v;
    friend Mask64 operator&(Mask64 a, Mask64 b) { return {vandq_u64(a.v, b.v)}; }
    friend Mask64 operator|(Mask64 a, Mask64 b) { return {vorrq_u64(a.v, b.v)}; }
    unsigned bits() const {
        return static_cast<unsigned>((vgetq_lane_u64(v, 0) & 1) | (vgetq_lane_u64(v, 1) & 2));
    }
};

// For each mask of four 32-bit lanes, the indices of the bytes of its lanes
// in order, then 0s.
inline constexpr auto selected_lane_bytes = [] {
    // Indexed by Mask32::bits(). Mask 5, lanes 0 and 2, has the entry 0, 1, 2, 3, 8, 9, 10, 11 and
    // then eight 0s.
    std::array<std::array<std::uint8_t, 16>, 16> bytes{};
    for (unsigned mask = 0; mask < bytes.size(); ++mask) {
        std::size_t next = 0;
        for (unsigned lane = 0; lane < 4; ++lane)
            if ((mask >> lane & 1) != 0)
                for (unsigned byte = 0; byte < 4; ++byte)
                    bytes[mask][next++] = static_cast<std::uint8_t>(4 * lane + byte);
    }
    return bytes;
}();

struct U32s {
    static constexpr std::size_t width = 4;
    using Mask = Mask32;
    uint32x4_t v;

    static U32s broadcast(std::uint32_t x) { return {vdupq_n_u32(x)}; }
    static U32s load(const std::uint32_t* p) { return {vld1q_u32(p)}; }
    static Mask first_lanes(std::size_t count) {
        const uint32x4_t indices = {0, 1, 2, 3};
        // The count is capped before it is narrowed; otherwise 2^32 would become 0 and select no
        // lane.
        return {
            vcltq_u32(indices, vdupq_n_u32(static_cast<std::uint32_t>(std::min(count, width))))};
    }
    static U32s load_first(const std::uint32_t* p, std::size_t count, std::uint32_t fill) {
        std::uint32_t lanes[width] = {fill, fill, fill, fill};
        // Copying through an array reads no element past count, where a vector load would always
        // read four.
        std::copy_n(p, std::min(count, width), lanes);
        return {vld1q_u32(lanes)};
    }
    friend U32s operator+(U32s a, U32s b) { return {vaddq_u32(a.v, b.v)}; }
    friend U32s operator-(U32s a, U32s b) { return {vsubq_u32(a.v, b.v)}; }
    // A float holds 24 significant bits, so a large lane is rounded before the root is taken:
    // 4294967295 becomes 2^32 and gives 65536, one above the exact root's whole part.
    U32s sqrt_truncated() const { return {vcvtq_u32_f32(vsqrtq_f32(vcvtq_f32_u32(v)))}; }
    U32s rounded_sqrt() const { return sqrt_truncated(); }
    friend U32s operator*(U32s a, U32s b) { return {vmulq_u32(a.v, b.v)}; }
    friend U32s operator&(U32s a, U32s b) { return {vandq_u32(a.v, b.v)}; }
    friend Mask operator==(U32s a, U32s b) { return {vceqq_u32(a.v, b.v)}; }
    friend Mask operator<=(U32s a, U32s b) { return {vcleq_u32(a.v, b.v)}; }
    friend Mask operator>=(U32s a, U32s b) { return {vcgeq_u32(a.v, b.v)}; }
    static U32s min(U32s a, U32s b) { return {vminq_u32(a.v, b.v)}; }
    static U32s select(Mask m, U32s if_set, U32s otherwise) {
        return {vbslq_u32(m.v, if_set.v, otherwise.v)};
    }
    std::size_t store_selected(Mask m, std::uint32_t* dest) const {
        std::uint32_t lanes[width];
        vst1q_u32(lanes, v);
        std::size_t count = 0;
        // Clears the lowest set bit each round, so lanes go out in ascending order: 0b1010 stores
        // lane 1, then lane 3. Only the selected lanes are written, so dest needs no spare room.
        for (unsigned selected = m.bits(); selected != 0; selected &= selected - 1)
            dest[count++] = lanes[std::countr_zero(selected)];
        return count;
    }
    // A byte lookup of the lanes by a table of lane orders.
    std::size_t compress_store(Mask m, std::uint32_t* dest) const {
        const unsigned selected = m.bits();
        const uint8x16_t bytes =
            vqtbl1q_u8(vreinterpretq_u8_u32(v), vld1q_u8(selected_lane_bytes[selected].data()));
        // Writes four lanes whatever the mask, so dest needs room for four even when none is
        // selected. Those past the returned count are filler.
        vst1q_u32(dest, vreinterpretq_u32_u8(bytes));
        return static_cast<std::size_t>(std::popcount(selected));
    }
    // The sum is widened to 64 bits, so four large lanes cannot overflow it.
    std::uint64_t sum() const { return vaddlvq_u32(v); }
};

struct U64s {
    static constexpr std::size_t width = 2;
    using Mask = Mask64;
    uint64x2_t v;

    static U64s broadcast(std::uint64_t x) { return {vdupq_n_u64(x)}; }
    static U64s load_widened(const std::uint32_t* p) { return {vmovl_u32(vld1_u32(p))}; }
    // Narrowing drops the high halves, so only the low 32 bits of each operand count.
    static U64s mul_u32(U64s a, U64s b) { return {vmull_u32(vmovn_u64(a.v), vmovn_u64(b.v))}; }
    static U64s mul_i32(U64s a, U64s b) {
        const int32x2_t a_low = vreinterpret_s32_u32(vmovn_u64(a.v));
        const int32x2_t b_low = vreinterpret_s32_u32(vmovn_u64(b.v));
        return {vreinterpretq_u64_s64(vmull_s32(a_low, b_low))};
    }
    friend U64s operator+(U64s a, U64s b) { return {vaddq_u64(a.v, b.v)}; }
    friend U64s operator-(U64s a, U64s b) { return {vsubq_u64(a.v, b.v)}; }
    friend U64s operator&(U64s a, U64s b) { return {vandq_u64(a.v, b.v)}; }
    friend U64s operator<<(U64s a, U64s count) {
        return {vshlq_u64(a.v, vreinterpretq_s64_u64(count.v))};
    }
    // A shift to the left by a negative count shifts to the right.
    friend U64s operator>>(U64s a, int count) { return {vshlq_u64(a.v, vdupq_n_s64(-count))}; }
    friend Mask operator==(U64s a, U64s b) { return {vceqq_u64(a.v, b.v)}; }
    // Compares as signed: a lane with its top bit set is below 0.
    friend Mask operator>(U64s a, U64s b) {
        return {vcgtq_s64(vreinterpretq_s64_u64(a.v), vreinterpretq_s64_u64(b.v))};
    }
    // square_step() of the base-2 test (factor/base2_test.hpp) in fewer
    // instructions than its parts take apart: the low half of q multiplied in
    // 32 bits, and the high half of t - q * n narrowed as it is taken.
    static U64s montgomery_square(U64s x, U64s doubling, U64s n, U64s n_inverse) {
        // The low half of x is read as signed, so a negative result of an earlier step can be
        // squared directly.
        const int32x2_t narrow = vreinterpret_s32_u32(vmovn_u64(x.v));
        const uint64x2_t t = vshlq_u64(vreinterpretq_u64_s64(vmull_s32(narrow, narrow)),
                                       vreinterpretq_s64_u64(doubling.v));
        const uint32x2_t q = vmul_u32(vmovn_u64(t), vmovn_u64(n_inverse.v));
        // The low halves of t and q * n cancel, given n * n_inverse = 1 modulo 2^32, so the high
        // half is the exact quotient. It may be negative, yet is widened with zeros: for n = 3, x
        // = 1 and no doubling it is -2, held as 0xFFFFFFFE. Use low_signed() before comparing it
        // as a 64-bit number.
        return {vmovl_u32(vsubhn_u64(t, vmull_u32(q, vmovn_u64(n.v))))};
    }
    static U64s select(Mask m, U64s if_set, U64s otherwise) {
        return {vbslq_u64(m.v, if_set.v, otherwise.v)};
    }
    std::uint64_t sum() const { return vaddvq_u64(v); }
    static U64s gather(const std::uint64_t* table, U64s indices) {
        // Both lanes are loaded, so both indices must lie within the table.
        return {vcombine_u64(vld1_u64(table + vgetq_lane_u64(indices.v, 0)),
                             vld1_u64(table + vgetq_lane_u64(indices.v, 1)))};
    }
    U64s low_signed() const {
        return {vreinterpretq_u64_s64(vmovl_s32(vreinterpret_s32_u32(vmovn_u64(v))))};
    }
    // In double precision, as the contract has it: 2^(32 + power) from the
    // bits of 2^32, whose exponent field takes the power.
    static U64s two_to_32_plus_mod(U64s n, U64s powers) {
        const float64x2_t power = vreinterpretq_f64_u64(
            vaddq_u64(vdupq_n_u64(two_to_32_bits), vshlq_n_u64(powers.v, 52)));
        const float64x2_t modulus = vcvtq_f64_u64(n.v);
        const float64x2_t quotient = vrndq_f64(vdivq_f64(power, modulus));
        // The fused step does not round quotient * modulus before subtracting, which would lose
        // the low bits of a long product. For n = 7 and power 3, 2^35 / 7 truncates to 4908534052,
        // and the remainder is 4.
        return {vcvtq_u64_f64(vfmsq_f64(power, quotient, modulus))};
    }
};

// The flags announce members that the fallback's types lack. The masks here have no any(), so
// mask_any is left at its default.
inline constexpr LaneOptions options{.nibble_lookup = true, .montgomery_square = true};

}  // namespace suma::simd::neon

#endif
