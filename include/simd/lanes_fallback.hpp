#pragma once

// The fallback lane layer: plain C++ for every processor, one lane to a
// vector, which the other implementations also use where a vector does not
// pay. Every lane layer has the same three types:
// - Bytes64, a block of 64 bytes, classified into bit masks (bit i for byte i);
// - U32s, a vector of 32-bit lanes, with its Mask;
// - U64s, a vector of 64-bit lanes, for modular arithmetic, with its Mask.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace suma::simd::fallback {

struct Bytes64 {
    unsigned char bytes[64];

    static Bytes64 load(const char* p) {
        Bytes64 block;
        std::copy_n(p, 64, block.bytes);
        return block;
    }
    std::uint64_t equal_to(char c) const {
        std::uint64_t bits = 0;
        for (int i = 0; i < 64; ++i)
            bits |= std::uint64_t{bytes[i] == static_cast<unsigned char>(c)} << i;
        return bits;
    }
    // The bytes from first to last, both included.
    std::uint64_t between(char first, char last) const {
        const auto span = static_cast<unsigned char>(last - first);
        std::uint64_t bits = 0;
        for (int i = 0; i < 64; ++i)
            bits |= std::uint64_t{static_cast<unsigned char>(bytes[i] - first) <= span} << i;
        return bits;
    }
};

// A mask of one lane.
struct Mask {
    bool lane;
    friend Mask operator&(Mask a, Mask b) { return {a.lane && b.lane}; }
    friend Mask operator|(Mask a, Mask b) { return {a.lane || b.lane}; }
    // Bit i for lane i.
    unsigned bits() const { return lane ? 1u : 0u; }
};

struct U32s {
    static constexpr std::size_t width = 1;
    using Mask = fallback::Mask;
    std::uint32_t v;

    static U32s broadcast(std::uint32_t x) { return {x}; }
    static U32s load(const std::uint32_t* p) { return {*p}; }
    // The first count lanes from p, the others fill.
    static U32s load_first(const std::uint32_t* p, std::size_t count, std::uint32_t fill) {
        return {count > 0 ? *p : fill};
    }
    static Mask first_lanes(std::size_t count) { return {count > 0}; }
    friend U32s operator+(U32s a, U32s b) { return {a.v + b.v}; }
    friend U32s operator-(U32s a, U32s b) { return {a.v - b.v}; }
    // The square root of a lane below 2^24 in single precision, truncated:
    // exact for a perfect square.
    U32s sqrt_truncated() const {
        return {static_cast<std::uint32_t>(std::sqrt(static_cast<float>(v)))};
    }
    friend U32s operator*(U32s a, U32s b) { return {a.v * b.v}; }
    friend U32s operator&(U32s a, U32s b) { return {a.v & b.v}; }
    friend Mask operator==(U32s a, U32s b) { return {a.v == b.v}; }
    // Unsigned comparisons.
    friend Mask operator<=(U32s a, U32s b) { return {a.v <= b.v}; }
    friend Mask operator>=(U32s a, U32s b) { return {a.v >= b.v}; }
    // The unsigned minimum, lane by lane.
    static U32s min(U32s a, U32s b) { return {std::min(a.v, b.v)}; }
    static U32s select(Mask m, U32s if_set, U32s otherwise) {
        return {m.lane ? if_set.v : otherwise.v};
    }
    // Stores the lanes of the mask, in order, from dest on, and returns how
    // many; writes nothing else.
    std::size_t store_selected(Mask m, std::uint32_t* dest) const {
        if (m.lane) *dest = v;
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
    // The low 32 bits of the lanes multiplied into 64, unsigned or signed.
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
    // Signed.
    friend Mask operator>(U64s a, U64s b) {
        return {static_cast<std::int64_t>(a.v) > static_cast<std::int64_t>(b.v)};
    }
    // The low 32 bits of each lane, read as signed.
    U64s low_signed() const {
        return {static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(v)})};
    }
    // 2^32 mod n, for odd n below 2^31 in each lane.
    static U64s two_to_32_mod(U64s n) {
        const auto modulus = static_cast<std::uint32_t>(n.v);
        return {(0u - modulus) % modulus};
    }
};

}  // namespace suma::simd::fallback
