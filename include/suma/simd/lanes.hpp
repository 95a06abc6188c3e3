#pragma once

// The lane layers: one for each implementation, in its namespace
// (simd/lanes_<name>.hpp), and by its name Lanes<Implementation::avx2> and so
// on, in the translation units that hold them (SUMA_FOR_EACH_LANE_LAYER in
// implementation.hpp). The fast paths are written once over them. What every layer has, and
// what each member must do, is said here once, and the compiler checks that
// each layer has it (LaneLayer); the layers' own headers say only how.
//
// Bytes64, a block of 64 bytes, classified into bit masks, bit i for byte i:
// - load(p): the 64 bytes from p;
// - equal_to(c), equal_to_either(c, d), between(first, last): the mask of
//   the bytes equal to c, to c or d, or from first to last, both included,
//   as unsigned bytes;
// - value_of_digits(last, length): the value of the length (1 to 16) digits
//   that end at last, whatever the 16 - length bytes before them, which it
//   may read;
// - optional, where options.nibble_lookup: lookup_nibbles(by_high, by_low),
//   the block of by_high[byte >> 4] & by_low[byte & 15] for each byte, and
//   with_bit<bit>(), the mask of the bytes with that bit set.
//
// U32s, a vector of width 32-bit lanes, with its Mask (&, |, bits(): bit i
// for lane i):
// - broadcast(x), load(p), load_first(p, count, fill): the first count lanes
//   from p, the others fill; first_lanes(count): the mask of the first count
//   lanes, all of them from width on;
// - +, -, *, &: lane by lane, modulo 2^32; ==, <=, >=: unsigned comparisons;
//   min(a, b), unsigned; select(mask, if_set, otherwise);
// - sqrt_truncated(): the square root of a lane below 2^31 in single
//   precision, truncated: exact for a perfect square below 2^24, and within
//   1 of the true root; rounded_sqrt(): the square root of a lane below
//   2^24, rounded either way: exact for a perfect square, and at most the
//   root rounded up;
// - store_selected(mask, dest): stores the lanes of the mask, in order, from
//   dest on, and returns how many, writing nothing else; compress_store(mask,
//   dest): the same, but it may write all width lanes from dest on, any
//   values after the selected ones, so the caller must leave room for them;
// - sum(): the sum of the lanes in 64 bits.
//
// U64s, a vector of width 64-bit lanes for modular arithmetic, with its Mask:
// - broadcast(x), load_widened(p): width 32-bit numbers from p, each in a lane;
// - mul_u32(a, b), mul_i32(a, b): the low 32 bits of the lanes multiplied into
//   64, unsigned or signed; +, -, &: modulo 2^64; a << counts (a vector),
//   a >> count (an int, at most 63): logical shifts; ==; >: signed;
//   select(mask, if_set, otherwise); sum(): the sum of the lanes modulo 2^64;
// - gather(table, indices): table[index] for each lane's index, which must
//   be an index of the table;
// - low_signed(): the low 32 bits of each lane, read as signed;
// - two_to_32_plus_mod(n, powers): 2^(32 + power) mod n for each lane's odd
//   n below 2^31 and power below 16. The vector layers take the quotient
//   2^(32 + power) / n in double precision, truncated, and the remainder
//   from it. The quotient is exact, since for an odd n it lies at least 1 / n
//   from an integer, farther than its rounding, at most 2^(power - 21) / n,
//   can move it; and the quotient times n, and what it leaves, are integers
//   below 2^53, which double precision holds exactly;
// - optional, where options.montgomery_square: montgomery_square(x, doubling,
//   n, n_inverse), the step of the base-2 test (factor/base2_test.hpp) whole.
//
// Optional, where options.mask_any: any() of U32s::Mask, whether any lane is
// in the mask, which the algorithms ask through any_lane() (lane_options.hpp).
//
// The optional members are declared in each layer's options, and a layer has
// them exactly where it says so: a misspelt one does not compile.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "suma/simd/implementation.hpp"
#include "suma/simd/lane_options.hpp"
#include "suma/simd/lanes_avx2.hpp"
#include "suma/simd/lanes_avx512.hpp"
#include "suma/simd/lanes_fallback.hpp"
#include "suma/simd/lanes_neon.hpp"
#include "suma/simd/lanes_sse2.hpp"
#include "suma/simd/lanes_sve.hpp"

namespace suma::simd {

template <class Mask>
concept LaneMask = requires(Mask m) {
    { m& m } -> std::same_as<Mask>;
    { m | m } -> std::same_as<Mask>;
    { m.bits() } -> std::convertible_to<unsigned>;
};

template <class U32s>
concept U32Lanes = LaneMask<typename U32s::Mask> &&
    requires(U32s a, typename U32s::Mask m, const std::uint32_t* p, std::uint32_t* dest,
             std::size_t count) {
    { U32s::width } -> std::convertible_to<std::size_t>;
    { U32s::broadcast(std::uint32_t{}) } -> std::same_as<U32s>;
    { U32s::load(p) } -> std::same_as<U32s>;
    { U32s::load_first(p, count, std::uint32_t{}) } -> std::same_as<U32s>;
    { U32s::first_lanes(count) } -> std::same_as<typename U32s::Mask>;
    { a + a } -> std::same_as<U32s>;
    { a - a } -> std::same_as<U32s>;
    { a* a } -> std::same_as<U32s>;
    { a& a } -> std::same_as<U32s>;
    { a == a } -> std::same_as<typename U32s::Mask>;
    { a <= a } -> std::same_as<typename U32s::Mask>;
    { a >= a } -> std::same_as<typename U32s::Mask>;
    { U32s::min(a, a) } -> std::same_as<U32s>;
    { U32s::select(m, a, a) } -> std::same_as<U32s>;
    { a.sqrt_truncated() } -> std::same_as<U32s>;
    { a.rounded_sqrt() } -> std::same_as<U32s>;
    { a.store_selected(m, dest) } -> std::same_as<std::size_t>;
    { a.compress_store(m, dest) } -> std::same_as<std::size_t>;
    { a.sum() } -> std::same_as<std::uint64_t>;
};

template <class U64s>
concept U64Lanes = LaneMask<typename U64s::Mask> &&
    requires(U64s a, const std::uint32_t* p, const std::uint64_t* table, int count) {
    { U64s::width } -> std::convertible_to<std::size_t>;
    { U64s::broadcast(std::uint64_t{}) } -> std::same_as<U64s>;
    { U64s::load_widened(p) } -> std::same_as<U64s>;
    { U64s::mul_u32(a, a) } -> std::same_as<U64s>;
    { U64s::mul_i32(a, a) } -> std::same_as<U64s>;
    { a + a } -> std::same_as<U64s>;
    { a - a } -> std::same_as<U64s>;
    { a& a } -> std::same_as<U64s>;
    { a << a } -> std::same_as<U64s>;
    { a >> count } -> std::same_as<U64s>;
    { a == a } -> std::same_as<typename U64s::Mask>;
    { a > a } -> std::same_as<typename U64s::Mask>;
    { U64s::select(a > a, a, a) } -> std::same_as<U64s>;
    { a.sum() } -> std::same_as<std::uint64_t>;
    { U64s::gather(table, a) } -> std::same_as<U64s>;
    { a.low_signed() } -> std::same_as<U64s>;
    { U64s::two_to_32_plus_mod(a, a) } -> std::same_as<U64s>;
};

template <class Bytes64>
concept ByteBlocks = requires(const Bytes64 block, const char* p, char c, int length) {
    { Bytes64::load(p) } -> std::same_as<Bytes64>;
    { block.equal_to(c) } -> std::same_as<std::uint64_t>;
    { block.equal_to_either(c, c) } -> std::same_as<std::uint64_t>;
    { block.between(c, c) } -> std::same_as<std::uint64_t>;
    { Bytes64::value_of_digits(p, length) } -> std::same_as<std::uint64_t>;
};

template <class Bytes64>
concept HasNibbleLookup = requires(const Bytes64 block, const std::array<std::uint8_t, 16>& table) {
    { block.lookup_nibbles(table, table) } -> std::same_as<Bytes64>;
    { block.template with_bit<0>() } -> std::same_as<std::uint64_t>;
};

template <class U64s>
concept HasMontgomerySquare = requires(U64s a) {
    { U64s::montgomery_square(a, a, a, a) } -> std::same_as<U64s>;
};

template <class U32s>
concept HasMaskAny = MaskWithAny<typename U32s::Mask>;

// A lane layer: its three types, and the optional members it declares, no
// more and no fewer.
template <class Layer>
concept LaneLayer =
    ByteBlocks<typename Layer::Bytes64> && U32Lanes<typename Layer::U32s> &&
    U64Lanes<typename Layer::U64s> && std::same_as<decltype(Layer::options), const LaneOptions> &&
    Layer::options.nibble_lookup ==
    HasNibbleLookup<typename Layer::Bytes64>&& Layer::options.montgomery_square ==
    HasMontgomerySquare<typename Layer::U64s>&& Layer::options.mask_any ==
    HasMaskAny<typename Layer::U32s>;

template <Implementation>
struct Lanes;

#define SUMA_LANES_OF(name, target)                           \
    template <>                                               \
    struct Lanes<Implementation::name> {                      \
        using Bytes64 = name::Bytes64;                        \
        using U32s = name::U32s;                              \
        using U64s = name::U64s;                              \
        static constexpr LaneOptions options = name::options; \
    };                                                        \
    static_assert(LaneLayer<Lanes<Implementation::name>>,     \
                  "the lanes of " #name " keep the contract");
SUMA_FOR_EACH_LANE_LAYER(SUMA_LANES_OF)
#undef SUMA_LANES_OF

}  // namespace suma::simd
