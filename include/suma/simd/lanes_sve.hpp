#pragma once

// The SVE lane layer, at the vector length that the translation unit is
// built for (SUMA_SVE_BITS, with -msve-vector-bits): 16, 32 or 64 bytes to a
// vector, SUMA_SVE_BITS / 32 lanes of 32 bits or / 64 of 64. Its types are
// SVE's own, of that fixed length, which GCC lets a class hold and gives
// operators. It runs only where the vector length is the unit's
// (sve_vector_bits()), and its names are the unit's, so that the units of
// other lengths define theirs beside it. At 128 bits it takes NEON's blocks
// of bytes and 64-bit lanes (see the end).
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

// A predicate of 32-bit or of 64-bit lanes; bits() ORs together the lanes'
// weights, 1 << lane, where it is set.
template <int lane_bits>
struct Mask {
    Predicate p;
    SUMA_SVE_INLINE friend Mask operator&(Mask a, Mask b) {
        return {svand_b_z(svptrue_b8(), a.p, b.p)};
    }
    SUMA_SVE_INLINE friend Mask operator|(Mask a, Mask b) {
        return {svorr_b_z(svptrue_b8(), a.p, b.p)};
    }
    SUMA_SVE_INLINE unsigned bits() const {
        if constexpr (lane_bits == 32) {
            const VectorU32 weights = svlsl_u32_x(svptrue_b32(), svdup_n_u32(1), svindex_u32(0, 1));
            return svorv_u32(p, weights);
        } else {
            const VectorU64 weights = svlsl_u64_x(svptrue_b64(), svdup_n_u64(1), svindex_u64(0, 1));
            return static_cast<unsigned>(svorv_u64(p, weights));
        }
    }
    // A predicate test: the comparison that made the mask sets the same
    // flags, which the compiler then branches on.
    SUMA_SVE_INLINE bool any() const { return svptest_any(svptrue_b8(), p); }
};

struct U32s {
    static constexpr std::size_t width = SUMA_SVE_BITS / 32;
    using Mask = sve::Mask<32>;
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

struct SveU64s {
    static constexpr std::size_t width = SUMA_SVE_BITS / 64;
    using Mask = sve::Mask<64>;
    VectorU64 v;

    SUMA_SVE_INLINE static SveU64s broadcast(std::uint64_t x) { return {svdup_n_u64(x)}; }
    SUMA_SVE_INLINE static SveU64s load_widened(const std::uint32_t* p) {
        return {svld1uw_u64(svptrue_b64(), p)};
    }
    SUMA_SVE_INLINE static SveU64s mul_u32(SveU64s a, SveU64s b) {
        return {svmul_u64_x(svptrue_b64(), low_half(a.v), low_half(b.v))};
    }
    SUMA_SVE_INLINE static SveU64s mul_i32(SveU64s a, SveU64s b) {
        return {svreinterpret_u64_s64(
            svmul_s64_x(svptrue_b64(), signed_low_half(a.v), signed_low_half(b.v)))};
    }
    SUMA_SVE_INLINE friend SveU64s operator+(SveU64s a, SveU64s b) { return {a.v + b.v}; }
    SUMA_SVE_INLINE friend SveU64s operator-(SveU64s a, SveU64s b) { return {a.v - b.v}; }
    SUMA_SVE_INLINE friend SveU64s operator&(SveU64s a, SveU64s b) { return {a.v & b.v}; }
    SUMA_SVE_INLINE friend SveU64s operator<<(SveU64s a, SveU64s count) {
        return {svlsl_u64_x(svptrue_b64(), a.v, count.v)};
    }
    SUMA_SVE_INLINE friend SveU64s operator>>(SveU64s a, int count) {
        return {svlsr_n_u64_x(svptrue_b64(), a.v, static_cast<std::uint64_t>(count))};
    }
    SUMA_SVE_INLINE friend Mask operator==(SveU64s a, SveU64s b) {
        return {svcmpeq_u64(svptrue_b64(), a.v, b.v)};
    }
    SUMA_SVE_INLINE friend Mask operator>(SveU64s a, SveU64s b) {
        return {svcmpgt_s64(svptrue_b64(), svreinterpret_s64_u64(a.v), svreinterpret_s64_u64(b.v))};
    }
    // square_step() of the base-2 test (factor/base2_test.hpp) with q * n
    // taken from t in one multiply-subtract.
    SUMA_SVE_INLINE static SveU64s montgomery_square(SveU64s x, SveU64s doubling, SveU64s n,
                                                     SveU64s n_inverse) {
        const svbool_t all = svptrue_b64();
        const svint64_t residue = signed_low_half(x.v);
        const VectorU64 t =
            svlsl_u64_x(all, svreinterpret_u64_s64(svmul_s64_x(all, residue, residue)), doubling.v);
        const VectorU64 q = low_half(svmul_u64_x(all, t, n_inverse.v));
        return {svlsr_n_u64_x(all, svmls_u64_x(all, t, q, low_half(n.v)), 32)};
    }
    SUMA_SVE_INLINE static SveU64s select(Mask m, SveU64s if_set, SveU64s otherwise) {
        return {svsel_u64(m.p, if_set.v, otherwise.v)};
    }
    SUMA_SVE_INLINE std::uint64_t sum() const { return svaddv_u64(svptrue_b64(), v); }
    SUMA_SVE_INLINE static SveU64s gather(const std::uint64_t* table, SveU64s indices) {
        return {svld1_gather_u64index_u64(svptrue_b64(), table, indices.v)};
    }
    SUMA_SVE_INLINE SveU64s low_signed() const {
        return {svreinterpret_u64_s64(signed_low_half(v))};
    }
    // In double precision, as the contract has it: 2^(32 + power) from the
    // bits of 2^32, whose exponent field takes the power.
    SUMA_SVE_INLINE static SveU64s two_to_32_plus_mod(SveU64s n, SveU64s powers) {
        const svbool_t all = svptrue_b64();
        const svfloat64_t power = svreinterpret_f64_u64(
            svadd_u64_x(all, svdup_n_u64(two_to_32_bits), svlsl_n_u64_x(all, powers.v, 52)));
        const svfloat64_t modulus = svcvt_f64_u64_x(all, n.v);
        const svfloat64_t quotient = svrintz_f64_x(all, svdiv_f64_x(all, power, modulus));
        return {svcvt_u64_f64_x(all, svmls_f64_x(all, power, quotient, modulus))};
    }

private:
    SUMA_SVE_INLINE static svuint64_t low_half(svuint64_t lanes) {
        return svextw_u64_x(svptrue_b64(), lanes);
    }
    SUMA_SVE_INLINE static svint64_t signed_low_half(svuint64_t lanes) {
        return svextw_s64_x(svptrue_b64(), svreinterpret_s64_u64(lanes));
    }
};

// At 128 bits NEON's blocks of bytes and 64-bit lanes take fewer
// instructions than SVE's, whose arithmetic overwrites an operand
// (bench/results/instructions.md): the layer keeps SVE's where its vectors
// are longer.
#if SUMA_SVE_BITS == 128
using Bytes64 = neon::Bytes64;
using U64s = neon::U64s;
#else
using Bytes64 = SveBytes64;
using U64s = SveU64s;
#endif

#undef SUMA_SVE_INLINE

inline constexpr LaneOptions options{
    .nibble_lookup = true, .montgomery_square = true, .mask_any = true};

}  // namespace SUMA_UNIT
}  // namespace suma::simd::sve

#endif
