#pragma once

// The fallback lane layer: plain C++ for every processor, one lane to a
// vector, whose lanes SSE2 uses too. What each member does is the contract's
// (simd/lanes.hpp); the comments here say how.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "suma/simd/lane_options.hpp"

namespace suma::simd::fallback {

// Returns the 8 bytes from p, the first in the lowest byte.
inline std::uint64_t load_little_endian(const char* p) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, sizeof word);
    } else {
        for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(p[i]);
    }
    return word;
}

// Returns the value of 8 digits, the first in the lowest byte, each byte
// already 0 to 9: pairs, then fours, then the eight are combined by
// multiplication, none carrying into the next.
constexpr std::uint32_t eight_digits_value(std::uint64_t digits) {
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
    return static_cast<std::uint32_t>((digits * 10000 + (digits >> 32)) & 0xFFFFFFFF);
}

// The block as 8 words of 8 bytes, byte i of a word the byte at 8 times the
// word's index plus i, each compared with the others of its word at once.
// Within a word the tests keep to the low 7 bits of each byte, where adding
// a byte-sized constant carries into the byte's own top bit and no further.
struct Bytes64 {
    static constexpr std::uint64_t ones = 0x0101010101010101;
    static constexpr std::uint64_t tops = 0x8080808080808080;
    std::uint64_t words[8];

    static Bytes64 load(const char* p) {
        Bytes64 block;
        for (int w = 0; w < 8; ++w) block.words[w] = load_little_endian(p + 8 * w);
        return block;
    }
    std::uint64_t equal_to(char c) const {
        const std::uint64_t pattern = ones * static_cast<unsigned char>(c);
        return bits([&](std::uint64_t word) { return top_if_zero(word ^ pattern); });
    }
    // Both tests' top bits, gathered once.
    std::uint64_t equal_to_either(char c, char d) const {
        const std::uint64_t first = ones * static_cast<unsigned char>(c);
        const std::uint64_t second = ones * static_cast<unsigned char>(d);
        return bits([&](std::uint64_t word) {
            return top_if_zero(word ^ first) | top_if_zero(word ^ second);
        });
    }
    std::uint64_t between(char first, char last) const {
        const std::uint64_t base = ones * static_cast<unsigned char>(first);
        const auto span = static_cast<unsigned char>(last - first);
        // Where the range is the low nibbles of one high nibble, as for the
        // digits, a byte is in it when its difference from first, by bits, is
        // at most span; that costs no subtraction.
        if ((first & 0x0F) == 0 && span < 0x10)
            return bits([&](std::uint64_t word) { return top_if_at_most(word ^ base, span); });
        return bits(
            [&](std::uint64_t word) { return top_if_at_most(subtract_bytes(word, base), span); });
    }

    // The 8 bytes up to last hold the last 8 digits, the 8 before them the
    // rest; the bytes before the first digit are cleared, which reads them
    // as leading zeros.
    static std::uint64_t value_of_digits(const char* last, int length) {
        constexpr std::uint64_t zeros = ones * '0';
        const std::uint64_t low = load_little_endian(last - 7) ^ zeros;
        if (length <= 8) return eight_digits_value(without_low_bytes(low, 8 - length));
        const std::uint64_t high = load_little_endian(last - 15) ^ zeros;
        return std::uint64_t{eight_digits_value(without_low_bytes(high, 16 - length))} *
                   100'000'000 +
               eight_digits_value(low);
    }

private:
    // The word with its count lowest bytes cleared, count from 0 to 7.
    static std::uint64_t without_low_bytes(std::uint64_t word, int count) {
        return word >> (8 * count) << (8 * count);
    }
    // The top bit of each byte that is 0.
    static std::uint64_t top_if_zero(std::uint64_t word) {
        return ~(((word & ~tops) + ~tops) | word) & tops;
    }
    // Each byte of word minus the byte of base, modulo 256.
    static std::uint64_t subtract_bytes(std::uint64_t word, std::uint64_t base) {
        return ((word | tops) - (base & ~tops)) ^ ((word ^ ~base) & tops);
    }
    // The top bit of each byte at most span: when span is below 128, a byte
    // whose top bit is clear and whose low bits are at most span; otherwise
    // a byte whose top bit is clear or whose low bits are at most span's.
    static std::uint64_t top_if_at_most(std::uint64_t word, unsigned char span) {
        const std::uint64_t low_above = ((word & ~tops) + ones * (0x7F - (span & 0x7F))) & tops;
        const std::uint64_t top_clear = ~word & tops;
        return span < 0x80 ? top_clear & ~low_above : top_clear | (~low_above & tops);
    }
    // The top bits of test(word) for each word, gathered: bit i for byte i.
    template <class Test>
    std::uint64_t bits(Test test) const {
        std::uint64_t result = 0;
        for (int w = 0; w < 8; ++w)
            result |= ((test(words[w]) >> 7) * 0x0102040810204080 >> 56) << (8 * w);
        return result;
    }
};

// A mask of one lane.
struct Mask {
    bool lane;
    friend Mask operator&(Mask a, Mask b) { return {a.lane && b.lane}; }
    friend Mask operator|(Mask a, Mask b) { return {a.lane || b.lane}; }
    unsigned bits() const { return lane ? 1u : 0u; }
};

struct U32s {
    static constexpr std::size_t width = 1;
    using Mask = fallback::Mask;
    std::uint32_t v;

    static U32s broadcast(std::uint32_t x) { return {x}; }
    static U32s load(const std::uint32_t* p) { return {*p}; }
    static U32s load_first(const std::uint32_t* p, std::size_t count, std::uint32_t fill) {
        return {count > 0 ? *p : fill};
    }
    static Mask first_lanes(std::size_t count) { return {count > 0}; }
    friend U32s operator+(U32s a, U32s b) { return {a.v + b.v}; }
    friend U32s operator-(U32s a, U32s b) { return {a.v - b.v}; }
    U32s sqrt_truncated() const {
        return {static_cast<std::uint32_t>(std::sqrt(static_cast<float>(v)))};
    }
    U32s rounded_sqrt() const { return sqrt_truncated(); }
    friend U32s operator*(U32s a, U32s b) { return {a.v * b.v}; }
    friend U32s operator&(U32s a, U32s b) { return {a.v & b.v}; }
    friend Mask operator==(U32s a, U32s b) { return {a.v == b.v}; }
    friend Mask operator<=(U32s a, U32s b) { return {a.v <= b.v}; }
    friend Mask operator>=(U32s a, U32s b) { return {a.v >= b.v}; }
    static U32s min(U32s a, U32s b) { return {std::min(a.v, b.v)}; }
    static U32s select(Mask m, U32s if_set, U32s otherwise) {
        return {m.lane ? if_set.v : otherwise.v};
    }
    std::size_t store_selected(Mask m, std::uint32_t* dest) const {
        if (m.lane) *dest = v;
        return m.lane ? 1 : 0;
    }
    std::size_t compress_store(Mask m, std::uint32_t* dest) const {
        *dest = v;
        return m.lane ? 1 : 0;
    }
    std::uint64_t sum() const { return v; }
};

struct U64s {
    static constexpr std::size_t width = 1;
    using Mask = fallback::Mask;
    std::uint64_t v;

    static U64s broadcast(std::uint64_t x) { return {x}; }
    static U64s load_widened(const std::uint32_t* p) { return {*p}; }
    static U64s mul_u32(U64s a, U64s b) {
        return {std::uint64_t{static_cast<std::uint32_t>(a.v)} * static_cast<std::uint32_t>(b.v)};
    }
    static U64s mul_i32(U64s a, U64s b) {
        const auto product =
            std::int64_t{static_cast<std::int32_t>(a.v)} * static_cast<std::int32_t>(b.v);
        return {static_cast<std::uint64_t>(product)};
    }
    friend U64s operator+(U64s a, U64s b) { return {a.v + b.v}; }
    friend U64s operator-(U64s a, U64s b) { return {a.v - b.v}; }
    friend U64s operator&(U64s a, U64s b) { return {a.v & b.v}; }
    friend U64s operator<<(U64s a, U64s count) { return {a.v << count.v}; }
    friend U64s operator>>(U64s a, int count) { return {a.v >> count}; }
    friend Mask operator==(U64s a, U64s b) { return {a.v == b.v}; }
    friend Mask operator>(U64s a, U64s b) {
        return {static_cast<std::int64_t>(a.v) > static_cast<std::int64_t>(b.v)};
    }
    static U64s select(Mask m, U64s if_set, U64s otherwise) { return m.lane ? if_set : otherwise; }
    std::uint64_t sum() const { return v; }
    static U64s gather(const std::uint64_t* table, U64s indices) { return {table[indices.v]}; }
    U64s low_signed() const {
        return {static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(v)})};
    }
    // By the division instruction.
    static U64s two_to_32_plus_mod(U64s n, U64s powers) {
        return {(std::uint64_t{1} << (32 + powers.v)) % n.v};
    }
};

inline constexpr LaneOptions options{};

}  // namespace suma::simd::fallback
