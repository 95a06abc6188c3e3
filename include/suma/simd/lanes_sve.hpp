#pragma once

// The SVE lane layer, at the vector length that the translation unit is
// built for (SUMA_SVE_BITS, with -msve-vector-bits): 16, 32 or 64 bytes to a
// vector, SUMA_SVE_BITS / 32 lanes of 32 bits or / 64 of 64. Its types are
// SVE's own, of that fixed length, which GCC lets a class hold and gives
// operators. It runs only where the vector length is the unit's
// (sve_vector_bits()), and its names are the unit's, so that the units of
// other lengths define theirs beside it. At 128 bits it takes NEON's blocks
// of bytes (see the end). Its 64-bit lanes for the base-2 test are split into
// halves (SveSplitU64s).
//
// The unit is compiled for SVE from its start on (sve_unit.hpp).

#include "suma/simd/features.hpp"
#if SUMA_FAMILY_sve && defined(SUMA_SVE_BITS)

#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "suma/simd/implementation.hpp"
#include "suma/simd/lane_options.hpp"
#include "suma/simd/lanes_neon.hpp"

#include <arm_sve.h>

namespace suma::simd::sve {
inline namespace SUMA_UNIT {

// GCC's target pragma leaves out the friends that a class defines: every
// function is marked.
#define SUMA_SVE_INLINE SUMA_TARGET_FOR_sve(SUMA_SVE_FEATURES) inline

#define SUMA_SVE_VECTOR(type) type __attribute__((arm_sve_vector_bits(SUMA_SVE_BITS)))
typedef SUMA_SVE_VECTOR(svuint8_t) VectorU8;
typedef SUMA_SVE_VECTOR(svuint32_t) VectorU32;
typedef SUMA_SVE_VECTOR(svuint64_t) VectorU64;
typedef SUMA_SVE_VECTOR(svbool_t) Predicate;
#undef SUMA_SVE_VECTOR

inline constexpr std::size_t vector_bytes = SUMA_SVE_BITS / 8;

struct SveBytes64 {
    static constexpr std::size_t parts = 64 / vector_bytes;
    VectorU8 part[parts];

    SUMA_SVE_INLINE static SveBytes64 load(const char* p) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
        SveBytes64 block;
        for (std::size_t i = 0; i < parts; ++i)
            block.part[i] = svld1_u8(svptrue_b8(), bytes + i * vector_bytes);
        return block;
    }
    SUMA_SVE_INLINE std::uint64_t equal_to(char c) const {
        return bits_where([c](VectorU8 bytes) {
            return svcmpeq_n_u8(svptrue_b8(), bytes, static_cast<std::uint8_t>(c));
        });
    }
    SUMA_SVE_INLINE std::uint64_t equal_to_either(char c, char d) const {
        return bits_where([c, d](VectorU8 bytes) {
            return svorr_b_z(svptrue_b8(),
                             svcmpeq_n_u8(svptrue_b8(), bytes, static_cast<std::uint8_t>(c)),
                             svcmpeq_n_u8(svptrue_b8(), bytes, static_cast<std::uint8_t>(d)));
        });
    }
    SUMA_SVE_INLINE std::uint64_t between(char first, char last) const {
        return bits_where([first, last](VectorU8 bytes) {
            const VectorU8 offset =
                svsub_n_u8_x(svptrue_b8(), bytes, static_cast<std::uint8_t>(first));
            return svcmple_n_u8(svptrue_b8(), offset, static_cast<std::uint8_t>(last - first));
        });
    }

    // The tables repeated in every 16 bytes of a vector, where a nibble's
    // index reaches only the first.
    SUMA_SVE_INLINE SveBytes64 lookup_nibbles(const std::array<std::uint8_t, 16>& by_high,
                                              const std::array<std::uint8_t, 16>& by_low) const {
        const VectorU8 high_table = svld1rq_u8(svptrue_b8(), by_high.data());
        const VectorU8 low_table = svld1rq_u8(svptrue_b8(), by_low.data());
        SveBytes64 looked_up;
        for (std::size_t i = 0; i < parts; ++i)
            looked_up.part[i] = svand_u8_x(
                svptrue_b8(), svtbl_u8(high_table, svlsr_n_u8_x(svptrue_b8(), part[i], 4)),
                svtbl_u8(low_table, svand_n_u8_x(svptrue_b8(), part[i], 0x0F)));
        return looked_up;
    }
    template <int bit>
    SUMA_SVE_INLINE std::uint64_t with_bit() const {
        static_assert(bit >= 0 && bit < 8);
        return bits_where([](VectorU8 bytes) {
            // The bit shifted to the top, where a signed comparison sees it.
            const VectorU8 top = svlsl_n_u8_x(svptrue_b8(), bytes, 7 - bit);
            return svcmplt_n_s8(svptrue_b8(), svreinterpret_s8_u8(top), 0);
        });
    }

    SUMA_SVE_INLINE static std::uint64_t value_of_digits(const char* last, int length) {
        return neon::Bytes64::value_of_digits(last, length);
    }

private:
    // A predicate of bytes has a bit for each, in order: the parts'
    // predicates side by side in memory are the block's mask.
    template <class Compare>
    SUMA_SVE_INLINE std::uint64_t bits_where(Compare compare) const {
        Predicate found[parts];
        static_assert(sizeof found == sizeof(std::uint64_t));
        for (std::size_t i = 0; i < parts; ++i) found[i] = compare(part[i]);
        std::uint64_t mask;
        std::memcpy(&mask, found, sizeof mask);
        return mask;
    }
};

// A predicate of 32-bit lanes; bits() ORs together the lanes' weights,
// 1 << lane, where it is set.
struct Mask {
    Predicate p;
    SUMA_SVE_INLINE friend Mask operator&(Mask a, Mask b) {
        return {svand_b_z(svptrue_b8(), a.p, b.p)};
    }
    SUMA_SVE_INLINE friend Mask operator|(Mask a, Mask b) {
        return {svorr_b_z(svptrue_b8(), a.p, b.p)};
    }
    SUMA_SVE_INLINE unsigned bits() const {
        const VectorU32 weights = svlsl_u32_x(svptrue_b32(), svdup_n_u32(1), svindex_u32(0, 1));
        return svorv_u32(p, weights);
    }
    // A predicate test: the comparison that made the mask sets the same
    // flags, which the compiler then branches on.
    SUMA_SVE_INLINE bool any() const { return svptest_any(svptrue_b8(), p); }
};

struct U32s {
    static constexpr std::size_t width = SUMA_SVE_BITS / 32;
    using Mask = sve::Mask;
    VectorU32 v;

    SUMA_SVE_INLINE static U32s broadcast(std::uint32_t x) { return {svdup_n_u32(x)}; }
    SUMA_SVE_INLINE static U32s load(const std::uint32_t* p) {
        return {svld1_u32(svptrue_b32(), p)};
    }
    SUMA_SVE_INLINE static Mask first_lanes(std::size_t count) {
        return {svwhilelt_b32_u64(0, count)};
    }
    // A load of the first lanes alone, which reads nothing past them.
    SUMA_SVE_INLINE static U32s load_first(const std::uint32_t* p, std::size_t count,
                                           std::uint32_t fill) {
        const Predicate used = first_lanes(count).p;
        return {svsel_u32(used, svld1_u32(used, p), svdup_n_u32(fill))};
    }
    SUMA_SVE_INLINE friend U32s operator+(U32s a, U32s b) { return {a.v + b.v}; }
    SUMA_SVE_INLINE friend U32s operator-(U32s a, U32s b) { return {a.v - b.v}; }
    SUMA_SVE_INLINE U32s sqrt_truncated() const {
        const svbool_t all = svptrue_b32();
        return {svcvt_u32_f32_x(all, svsqrt_f32_x(all, svcvt_f32_u32_x(all, v)))};
    }
    SUMA_SVE_INLINE U32s rounded_sqrt() const { return sqrt_truncated(); }
    SUMA_SVE_INLINE friend U32s operator*(U32s a, U32s b) { return {a.v * b.v}; }
    SUMA_SVE_INLINE friend U32s operator&(U32s a, U32s b) { return {a.v & b.v}; }
    SUMA_SVE_INLINE friend Mask operator==(U32s a, U32s b) {
        return {svcmpeq_u32(svptrue_b32(), a.v, b.v)};
    }
    SUMA_SVE_INLINE friend Mask operator<=(U32s a, U32s b) {
        return {svcmple_u32(svptrue_b32(), a.v, b.v)};
    }
    SUMA_SVE_INLINE friend Mask operator>=(U32s a, U32s b) {
        return {svcmpge_u32(svptrue_b32(), a.v, b.v)};
    }
    SUMA_SVE_INLINE static U32s min(U32s a, U32s b) {
        return {svmin_u32_x(svptrue_b32(), a.v, b.v)};
    }
    SUMA_SVE_INLINE static U32s select(Mask m, U32s if_set, U32s otherwise) {
        return {svsel_u32(m.p, if_set.v, otherwise.v)};
    }
    // The selected lanes moved to the front, and as many of them stored.
    SUMA_SVE_INLINE std::size_t store_selected(Mask m, std::uint32_t* dest) const {
        const std::uint64_t count = svcntp_b32(svptrue_b32(), m.p);
        svst1_u32(svwhilelt_b32_u64(0, count), dest, svcompact_u32(m.p, v));
        return count;
    }
    SUMA_SVE_INLINE std::size_t compress_store(Mask m, std::uint32_t* dest) const {
        svst1_u32(svptrue_b32(), dest, svcompact_u32(m.p, v));
        return svcntp_b32(svptrue_b32(), m.p);
    }
    SUMA_SVE_INLINE std::uint64_t sum() const { return svaddv_u32(svptrue_b32(), v); }
};

// 2^(32 + power) mod n in each 64-bit lane, in double precision, as the
// contract of two_to_32_plus_mod() has it: 2^(32 + power) from the bits of
// 2^32, whose exponent field takes the power.
SUMA_SVE_INLINE VectorU64 two_to_32_plus_mod_in_doubles(VectorU64 n, VectorU64 powers) {
    const svbool_t all = svptrue_b64();
    const svfloat64_t power = svreinterpret_f64_u64(
        svadd_u64_x(all, svdup_n_u64(two_to_32_bits), svlsl_n_u64_x(all, powers, 52)));
    const svfloat64_t modulus = svcvt_f64_u64_x(all, n);
    const svfloat64_t quotient = svrintz_f64_x(all, svdiv_f64_x(all, power, modulus));
    return svcvt_u64_f64_x(all, svmls_f64_x(all, power, quotient, modulus));
}

// 64-bit lanes as their low and high halves, each in a vector of 32-bit
// lanes: twice the lanes of 64-bit vectors, whose products of low halves
// take two multiplies, low and high, for twice the lanes where 64-bit lanes
// take one and the halves' extensions. Sums, differences and shifts carry between
// the halves. The base-2 test's step needs only the high half of t - q * n,
// which the halves give without a carry.
struct SveSplitU64s {
    static constexpr std::size_t width = SUMA_SVE_BITS / 32;
    using Mask = sve::Mask;
    VectorU32 low, high;

    SUMA_SVE_INLINE static SveSplitU64s broadcast(std::uint64_t x) {
        return {svdup_n_u32(static_cast<std::uint32_t>(x)),
                svdup_n_u32(static_cast<std::uint32_t>(x >> 32))};
    }
    SUMA_SVE_INLINE static SveSplitU64s load_widened(const std::uint32_t* p) {
        return {svld1_u32(svptrue_b32(), p), svdup_n_u32(0)};
    }
    SUMA_SVE_INLINE static SveSplitU64s mul_u32(SveSplitU64s a, SveSplitU64s b) {
        return {a.low * b.low, svmulh_u32_x(svptrue_b32(), a.low, b.low)};
    }
    SUMA_SVE_INLINE static SveSplitU64s mul_i32(SveSplitU64s a, SveSplitU64s b) {
        return {a.low * b.low,
                svreinterpret_u32_s32(svmulh_s32_x(svptrue_b32(), svreinterpret_s32_u32(a.low),
                                                   svreinterpret_s32_u32(b.low)))};
    }
    SUMA_SVE_INLINE friend SveSplitU64s operator+(SveSplitU64s a, SveSplitU64s b) {
        const VectorU32 low = a.low + b.low;
        const svbool_t carry = svcmplt_u32(svptrue_b32(), low, a.low);
        return {low, svadd_n_u32_m(carry, a.high + b.high, 1)};
    }
    SUMA_SVE_INLINE friend SveSplitU64s operator-(SveSplitU64s a, SveSplitU64s b) {
        const svbool_t borrow = svcmplt_u32(svptrue_b32(), a.low, b.low);
        return {a.low - b.low, svsub_n_u32_m(borrow, a.high - b.high, 1)};
    }
    SUMA_SVE_INLINE friend SveSplitU64s operator&(SveSplitU64s a, SveSplitU64s b) {
        return {a.low & b.low, a.high & b.high};
    }
    // SVE's shifts by a vector give 0 for a count of 32 or more, and a count
    // below 0 wraps to one, so that each term below is 0 where its count is
    // out of range.
    SUMA_SVE_INLINE friend SveSplitU64s operator<<(SveSplitU64s a, SveSplitU64s counts) {
        const svbool_t all = svptrue_b32();
        const VectorU32 count = counts.low;
        const VectorU32 thirty_two = svdup_n_u32(32);
        const VectorU32 high =
            svorr_u32_x(all, svlsl_u32_x(all, a.high, count),
                        svorr_u32_x(all, svlsr_u32_x(all, a.low, thirty_two - count),
                                    svlsl_u32_x(all, a.low, count - thirty_two)));
        return {svlsl_u32_x(all, a.low, count), high};
    }
    SUMA_SVE_INLINE friend SveSplitU64s operator>>(SveSplitU64s a, int count) {
        const svbool_t all = svptrue_b32();
        const auto c = static_cast<std::uint32_t>(count);
        const VectorU32 low =
            svorr_u32_x(all, svlsr_u32_x(all, a.low, svdup_n_u32(c)),
                        svorr_u32_x(all, svlsl_u32_x(all, a.high, svdup_n_u32(32 - c)),
                                    svlsr_u32_x(all, a.high, svdup_n_u32(c - 32))));
        return {low, svlsr_u32_x(all, a.high, svdup_n_u32(c))};
    }
    SUMA_SVE_INLINE friend Mask operator==(SveSplitU64s a, SveSplitU64s b) {
        const svbool_t all = svptrue_b32();
        return {svand_b_z(all, svcmpeq_u32(all, a.low, b.low), svcmpeq_u32(all, a.high, b.high))};
    }
    SUMA_SVE_INLINE friend Mask operator>(SveSplitU64s a, SveSplitU64s b) {
        const svbool_t all = svptrue_b32();
        const svbool_t high_greater =
            svcmpgt_s32(all, svreinterpret_s32_u32(a.high), svreinterpret_s32_u32(b.high));
        const svbool_t low_greater =
            svand_b_z(all, svcmpeq_u32(all, a.high, b.high), svcmpgt_u32(all, a.low, b.low));
        return {svorr_b_z(all, high_greater, low_greater)};
    }
    SUMA_SVE_INLINE static SveSplitU64s select(Mask m, SveSplitU64s if_set,
                                               SveSplitU64s otherwise) {
        return {svsel_u32(m.p, if_set.low, otherwise.low),
                svsel_u32(m.p, if_set.high, otherwise.high)};
    }
    SUMA_SVE_INLINE std::uint64_t sum() const {
        return svaddv_u32(svptrue_b32(), low) + (svaddv_u32(svptrue_b32(), high) << 32);
    }
    // The halves of each word gathered apart; an index is below 2^32.
    SUMA_SVE_INLINE static SveSplitU64s gather(const std::uint64_t* table, SveSplitU64s indices) {
        const svbool_t all = svptrue_b32();
        const auto* halves = reinterpret_cast<const std::uint32_t*>(table);
        const VectorU32 low_index = indices.low + indices.low;
        return {svld1_gather_u32index_u32(all, halves, low_index),
                svld1_gather_u32index_u32(all, halves, svadd_n_u32_x(all, low_index, 1))};
    }
    SUMA_SVE_INLINE SveSplitU64s low_signed() const {
        return {low, svreinterpret_u32_s32(
                         svasr_n_s32_x(svptrue_b32(), svreinterpret_s32_u32(low), 31))};
    }
    // In doubles, on each half of the lanes widened, and narrowed back: the
    // remainders are below 2^31.
    SUMA_SVE_INLINE static SveSplitU64s two_to_32_plus_mod(SveSplitU64s n, SveSplitU64s powers) {
        const VectorU64 first =
            two_to_32_plus_mod_in_doubles(svunpklo_u64(n.low), svunpklo_u64(powers.low));
        const VectorU64 second =
            two_to_32_plus_mod_in_doubles(svunpkhi_u64(n.low), svunpkhi_u64(powers.low));
        return {svuzp1_u32(svreinterpret_u32_u64(first), svreinterpret_u32_u64(second)),
                svdup_n_u32(0)};
    }
    // square_step() of the base-2 test (factor/base2_test.hpp) in halves: t =
    // x * x * 2^doubling as its low and high halves; with q = t * n^-1 mod
    // 2^32 the low halves of t and q * n are equal, so that (t - q * n) /
    // 2^32 is the difference of the high halves, left in the low one.
    SUMA_SVE_INLINE static SveSplitU64s montgomery_square(SveSplitU64s x, SveSplitU64s doubling,
                                                          SveSplitU64s n, SveSplitU64s n_inverse) {
        const svbool_t all = svptrue_b32();
        const VectorU32 low = x.low * x.low;
        const VectorU32 high = svreinterpret_u32_s32(
            svmulh_s32_x(all, svreinterpret_s32_u32(x.low), svreinterpret_s32_u32(x.low)));
        const VectorU32 d = doubling.low;
        const VectorU32 t_low = svlsl_u32_x(all, low, d);
        const VectorU32 t_high = svorr_u32_x(all, svlsl_u32_x(all, high, d),
                                             svlsr_u32_x(all, low, svsubr_n_u32_x(all, d, 32)));
        const VectorU32 q = t_low * n_inverse.low;
        return {svsub_u32_x(all, t_high, svmulh_u32_x(all, q, n.low)), svdup_n_u32(0)};
    }
};

// At 128 bits NEON's blocks of bytes take fewer instructions than SVE's,
// whose arithmetic overwrites an operand (bench/results/instructions.md): the
// layer keeps SVE's where its vectors are longer. Its 64-bit lanes, split,
// take fewer than NEON's or SVE's own 64-bit vectors at every length: on
// primes 358 to 334 a number at 128 bits, 212 to 193 at 256.
#if SUMA_SVE_BITS == 128
using Bytes64 = neon::Bytes64;
#else
using Bytes64 = SveBytes64;
#endif
using U64s = SveSplitU64s;

#undef SUMA_SVE_INLINE

inline constexpr LaneOptions options{
    .nibble_lookup = true, .montgomery_square = true, .mask_any = true};

}  // namespace SUMA_UNIT
}  // namespace suma::simd::sve

#endif
