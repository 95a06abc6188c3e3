#pragma once

// The AVX-512 lane layer (F, BW, VL, DQ, CD, VBMI and VBMI2, as in Ice Lake
// and Zen 4 on): 64 bytes, sixteen 32-bit lanes or eight 64-bit lanes to a
// vector, and masks in mask registers. Every function is marked for AVX-512
// and must be called only from functions of the same mark, once the CPU is
// known to run them.

#include "suma/simd/features.hpp"
#if SUMA_FAMILY_x86_64

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "suma/simd/lane_options.hpp"
#include "suma/simd/lanes_avx2.hpp"
#include "suma/simd/x86_intrinsics.hpp"

// The target attribute of the functions that use the AVX-512 lanes.
#define SUMA_AVX512_TARGET SUMA_TARGET_FOR_x86_64(SUMA_AVX512_FEATURES)

namespace suma::simd::avx512 {

#define SUMA_AVX512_INLINE SUMA_AVX512_TARGET inline

struct Bytes64 {
    __m512i v;

    SUMA_AVX512_INLINE static Bytes64 load(const char* p) { return {_mm512_loadu_si512(p)}; }
    SUMA_AVX512_INLINE std::uint64_t equal_to(char c) const {
        return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
    }
    SUMA_AVX512_INLINE std::uint64_t equal_to_either(char c, char d) const {
        return equal_to(c) | equal_to(d);
    }
    SUMA_AVX512_INLINE std::uint64_t between(char first, char last) const {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(first)),
                                      _mm512_set1_epi8(static_cast<char>(last - first)));
    }
    // AVX2's, in its 16-byte vectors.
    SUMA_AVX512_INLINE static std::uint64_t value_of_digits(const char* last, int length) {
        return avx2::Bytes64::value_of_digits(last, length);
    }
};

// A mask of 16 or 8 lanes.
template <class Bits>
struct Mask {
    Bits v;
    SUMA_AVX512_INLINE friend Mask operator&(Mask a, Mask b) {
        return {static_cast<Bits>(a.v & b.v)};
    }
    SUMA_AVX512_INLINE friend Mask operator|(Mask a, Mask b) {
        return {static_cast<Bits>(a.v | b.v)};
    }
    SUMA_AVX512_INLINE unsigned bits() const { return v; }
};

struct U32s {
    static constexpr std::size_t width = 16;
    using Mask = avx512::Mask<__mmask16>;
    __m512i v;

    SUMA_AVX512_INLINE static U32s broadcast(std::uint32_t x) {
        return {_mm512_set1_epi32(static_cast<int>(x))};
    }
    SUMA_AVX512_INLINE static U32s load(const std::uint32_t* p) { return {_mm512_loadu_si512(p)}; }
    SUMA_AVX512_INLINE static Mask first_lanes(std::size_t count) {
        return {static_cast<__mmask16>(count >= width ? 0xFFFF : (1u << count) - 1)};
    }
    SUMA_AVX512_INLINE static U32s load_first(const std::uint32_t* p, std::size_t count,
                                              std::uint32_t fill) {
        return {_mm512_mask_loadu_epi32(_mm512_set1_epi32(static_cast<int>(fill)),
                                        first_lanes(count).v, p)};
    }
    SUMA_AVX512_INLINE friend U32s operator+(U32s a, U32s b) {
        return {_mm512_add_epi32(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend U32s operator-(U32s a, U32s b) {
        return {_mm512_sub_epi32(a.v, b.v)};
    }
    // A lane below 2^31 converts as a signed one.
    SUMA_AVX512_INLINE U32s sqrt_truncated() const {
        return {_mm512_cvttps_epi32(_mm512_sqrt_ps(_mm512_cvtepi32_ps(v)))};
    }
    // The lane times its reciprocal square root, whose 14 bits put it within
    // 0.25 of the root, below 2^12, and rounded to the nearest; the tiny
    // addend keeps the reciprocal of 0 finite, and takes 0 to 0. vrsqrt14ps
    // costs half what vsqrtps does.
    SUMA_AVX512_INLINE U32s rounded_sqrt() const {
        const __m512 x = _mm512_cvtepi32_ps(v);
        const __m512 reciprocal = _mm512_rsqrt14_ps(_mm512_add_ps(x, _mm512_set1_ps(0x1p-100f)));
        return {_mm512_cvtps_epi32(_mm512_mul_ps(x, reciprocal))};
    }
    SUMA_AVX512_INLINE friend U32s operator*(U32s a, U32s b) {
        return {_mm512_mullo_epi32(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend U32s operator&(U32s a, U32s b) {
        return {_mm512_and_si512(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend Mask operator==(U32s a, U32s b) {
        return {_mm512_cmpeq_epi32_mask(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend Mask operator<=(U32s a, U32s b) {
        return {_mm512_cmple_epu32_mask(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend Mask operator>=(U32s a, U32s b) {
        return {_mm512_cmpge_epu32_mask(a.v, b.v)};
    }
    SUMA_AVX512_INLINE static U32s min(U32s a, U32s b) { return {_mm512_min_epu32(a.v, b.v)}; }
    SUMA_AVX512_INLINE static U32s select(Mask m, U32s if_set, U32s otherwise) {
        return {_mm512_mask_mov_epi32(otherwise.v, m.v, if_set.v)};
    }
    // Compressed in a register and stored under a mask: a compressing store
    // to memory is slow on some CPUs.
    SUMA_AVX512_INLINE std::size_t store_selected(Mask m, std::uint32_t* dest) const {
        const auto count = static_cast<unsigned>(std::popcount(unsigned{m.v}));
        _mm512_mask_storeu_epi32(dest, static_cast<__mmask16>((1u << count) - 1),
                                 _mm512_maskz_compress_epi32(m.v, v));
        return count;
    }
    SUMA_AVX512_INLINE std::size_t compress_store(Mask m, std::uint32_t* dest) const {
        _mm512_storeu_si512(dest, _mm512_maskz_compress_epi32(m.v, v));
        return static_cast<std::size_t>(std::popcount(unsigned{m.v}));
    }
    SUMA_AVX512_INLINE std::uint64_t sum() const {
        const __m512i wide =
            _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(v)),
                             _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(v, 1)));
        return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(wide));
    }
};

struct U64s {
    static constexpr std::size_t width = 8;
    using Mask = avx512::Mask<__mmask8>;
    __m512i v;

    SUMA_AVX512_INLINE static U64s broadcast(std::uint64_t x) {
        return {_mm512_set1_epi64(static_cast<long long>(x))};
    }
    SUMA_AVX512_INLINE static U64s load_widened(const std::uint32_t* p) {
        return {_mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))};
    }
    SUMA_AVX512_INLINE static U64s mul_u32(U64s a, U64s b) { return {_mm512_mul_epu32(a.v, b.v)}; }
    SUMA_AVX512_INLINE static U64s mul_i32(U64s a, U64s b) { return {_mm512_mul_epi32(a.v, b.v)}; }
    SUMA_AVX512_INLINE friend U64s operator+(U64s a, U64s b) {
        return {_mm512_add_epi64(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend U64s operator-(U64s a, U64s b) {
        return {_mm512_sub_epi64(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend U64s operator&(U64s a, U64s b) {
        return {_mm512_and_si512(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend U64s operator<<(U64s a, U64s count) {
        return {_mm512_sllv_epi64(a.v, count.v)};
    }
    SUMA_AVX512_INLINE friend U64s operator>>(U64s a, int count) {
        return {_mm512_srl_epi64(a.v, _mm_cvtsi32_si128(count))};
    }
    SUMA_AVX512_INLINE friend Mask operator==(U64s a, U64s b) {
        return {_mm512_cmpeq_epi64_mask(a.v, b.v)};
    }
    SUMA_AVX512_INLINE friend Mask operator>(U64s a, U64s b) {
        return {_mm512_cmpgt_epi64_mask(a.v, b.v)};
    }
    SUMA_AVX512_INLINE static U64s select(Mask m, U64s if_set, U64s otherwise) {
        return {_mm512_mask_mov_epi64(otherwise.v, m.v, if_set.v)};
    }
    // By halves, as _mm512_reduce_add_epi64() adds in signed 64 bits, which
    // may overflow.
    SUMA_AVX512_INLINE std::uint64_t sum() const {
        const __m256i half =
            _mm256_add_epi64(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
        const __m128i quarter =
            _mm_add_epi64(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(quarter)) +
               static_cast<std::uint64_t>(_mm_extract_epi64(quarter, 1));
    }
    SUMA_AVX512_INLINE static U64s gather(const std::uint64_t* table, U64s indices) {
        return {_mm512_i64gather_epi64(indices.v, table, sizeof *table)};
    }
    // square_step() of the base-2 test (factor/base2_test.hpp), with the
    // high half of t - q * n moved down by a shuffle in place of a shift: its
    // low half is zero, so the two agree, and the shuffle leaves the shifts'
    // units to the doubling.
    SUMA_AVX512_INLINE static U64s montgomery_square(U64s x, U64s doubling, U64s n,
                                                     U64s n_inverse) {
        const __m512i t = _mm512_sllv_epi64(_mm512_mul_epi32(x.v, x.v), doubling.v);
        const __m512i q = _mm512_mul_epu32(t, n_inverse.v);
        return {_mm512_shuffle_epi32(_mm512_sub_epi64(t, _mm512_mul_epu32(q, n.v)), _MM_PERM_CDAB)};
    }
    SUMA_AVX512_INLINE U64s low_signed() const {
        return {_mm512_srai_epi64(_mm512_slli_epi64(v, 32), 32)};
    }
    // In double precision, as the contract has it: 2^(32 + power) from the
    // bits of 2^32, whose exponent field takes the power.
    SUMA_AVX512_INLINE static U64s two_to_32_plus_mod(U64s n, U64s powers) {
        const __m512d power = _mm512_castsi512_pd(
            _mm512_add_epi64(_mm512_set1_epi64(two_to_32_bits), _mm512_slli_epi64(powers.v, 52)));
        const __m512d modulus = _mm512_cvtepi64_pd(n.v);
        const __m512d quotient = _mm512_roundscale_pd(_mm512_div_pd(power, modulus),
                                                      _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        return {_mm512_cvttpd_epi64(_mm512_fnmadd_pd(quotient, modulus, power))};
    }
};

#undef SUMA_AVX512_INLINE

inline constexpr LaneOptions options{.montgomery_square = true};

}  // namespace suma::simd::avx512

#endif
