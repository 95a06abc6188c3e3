#pragma once

// The AVX2 lane layer: 32 bytes, eight 32-bit lanes or four 64-bit lanes to
// a vector. Every function is marked for AVX2 and must be called only from
// functions of the same mark, once the CPU is known to run them.

#include "suma/simd/features.hpp"
#if SUMA_FAMILY_x86_64

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "suma/simd/lane_options.hpp"
#include "suma/simd/lanes_sse2.hpp"
#include "suma/simd/x86_intrinsics.hpp"

namespace suma::simd::avx2 {

#define SUMA_AVX2_INLINE SUMA_TARGET_FOR_x86_64(SUMA_AVX2_FEATURES) inline

struct Bytes64 {
    __m256i low, high;

    SUMA_AVX2_INLINE static Bytes64 load(const char* p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
    }
    SUMA_AVX2_INLINE std::uint64_t equal_to(char c) const {
        const __m256i pattern = _mm256_set1_epi8(c);
        return bits(_mm256_cmpeq_epi8(low, pattern), _mm256_cmpeq_epi8(high, pattern));
    }
    SUMA_AVX2_INLINE std::uint64_t equal_to_either(char c, char d) const {
        const __m256i first = _mm256_set1_epi8(c), second = _mm256_set1_epi8(d);
        return bits(
            _mm256_or_si256(_mm256_cmpeq_epi8(low, first), _mm256_cmpeq_epi8(low, second)),
            _mm256_or_si256(_mm256_cmpeq_epi8(high, first), _mm256_cmpeq_epi8(high, second)));
    }
    // Unsigned byte - first <= last - first where the maximum of the two is
    // last - first.
    SUMA_AVX2_INLINE std::uint64_t between(char first, char last) const {
        const __m256i base = _mm256_set1_epi8(first);
        const __m256i span = _mm256_set1_epi8(static_cast<char>(last - first));
        return bits(within(low, base, span), within(high, base, span));
    }

    SUMA_AVX2_INLINE Bytes64 lookup_nibbles(const std::array<std::uint8_t, 16>& by_high,
                                            const std::array<std::uint8_t, 16>& by_low) const {
        const __m256i high_table = table(by_high), low_table = table(by_low);
        return {look_up(low, high_table, low_table), look_up(high, high_table, low_table)};
    }
    template <int bit>
    SUMA_AVX2_INLINE std::uint64_t with_bit() const {
        static_assert(bit >= 0 && bit < 8);
        // Shifting the 16-bit lanes takes each byte's bit to its top.
        return bits(_mm256_slli_epi16(low, 7 - bit), _mm256_slli_epi16(high, 7 - bit));
    }

    SUMA_AVX2_INLINE static std::uint64_t value_of_digits(const char* last, int length) {
        return sse2::value_of_pairs(
            _mm_maddubs_epi16(sse2::last_digits(last, length), _mm_set1_epi16(10 | 1 << 8)));
    }

private:
    SUMA_AVX2_INLINE static __m256i within(__m256i bytes, __m256i base, __m256i span) {
        return _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_sub_epi8(bytes, base), span), span);
    }
    SUMA_AVX2_INLINE static __m256i look_up(__m256i bytes, __m256i high_table, __m256i low_table) {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        return _mm256_and_si256(
            _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)),
            _mm256_shuffle_epi8(low_table, _mm256_and_si256(bytes, nibble)));
    }
    // The 16 bytes of a table in both halves, as vpshufb looks up each half
    // in its own.
    SUMA_AVX2_INLINE static __m256i table(const std::array<std::uint8_t, 16>& entries) {
        return _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data())));
    }
    SUMA_AVX2_INLINE static std::uint64_t bits(__m256i low_lanes, __m256i high_lanes) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(low_lanes)) |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high_lanes))} << 32;
    }
};

// A mask of 32-bit or of 64-bit lanes, all bits set in a lane that is in it.
template <int lane_bits>
struct Mask {
    __m256i v;
    SUMA_AVX2_INLINE friend Mask operator&(Mask a, Mask b) { return {_mm256_and_si256(a.v, b.v)}; }
    SUMA_AVX2_INLINE friend Mask operator|(Mask a, Mask b) { return {_mm256_or_si256(a.v, b.v)}; }
    SUMA_AVX2_INLINE unsigned bits() const {
        if constexpr (lane_bits == 32) {
            return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
        } else {
            return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(v)));
        }
    }
};

// For each mask of eight lanes, the indices of its lanes in order, a byte
// each, the first in the low byte.
inline constexpr auto selected_lane_indices = [] {
    std::array<std::uint64_t, 256> indices{};
    for (unsigned mask = 0; mask < indices.size(); ++mask) {
        int count = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if ((mask >> lane & 1) != 0) indices[mask] |= std::uint64_t{lane} << (8 * count++);
    }
    return indices;
}();

struct U32s {
    static constexpr std::size_t width = 8;
    using Mask = avx2::Mask<32>;
    __m256i v;

    SUMA_AVX2_INLINE static U32s broadcast(std::uint32_t x) {
        return {_mm256_set1_epi32(static_cast<int>(x))};
    }
    SUMA_AVX2_INLINE static U32s load(const std::uint32_t* p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    SUMA_AVX2_INLINE static Mask first_lanes(std::size_t count) {
        const __m256i indices = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const int used = count < width ? static_cast<int>(count) : static_cast<int>(width);
        return {_mm256_cmpgt_epi32(_mm256_set1_epi32(used), indices)};
    }
    SUMA_AVX2_INLINE static U32s load_first(const std::uint32_t* p, std::size_t count,
                                            std::uint32_t fill) {
        const Mask used = first_lanes(count);
        const __m256i loaded = _mm256_maskload_epi32(reinterpret_cast<const int*>(p), used.v);
        return {_mm256_blendv_epi8(_mm256_set1_epi32(static_cast<int>(fill)), loaded, used.v)};
    }
    SUMA_AVX2_INLINE friend U32s operator+(U32s a, U32s b) { return {_mm256_add_epi32(a.v, b.v)}; }
    SUMA_AVX2_INLINE friend U32s operator-(U32s a, U32s b) { return {_mm256_sub_epi32(a.v, b.v)}; }
    // A lane below 2^31 converts as a signed one.
    SUMA_AVX2_INLINE U32s sqrt_truncated() const {
        return {_mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(v)))};
    }
    SUMA_AVX2_INLINE U32s rounded_sqrt() const { return sqrt_truncated(); }
    SUMA_AVX2_INLINE friend U32s operator*(U32s a, U32s b) {
        return {_mm256_mullo_epi32(a.v, b.v)};
    }
    SUMA_AVX2_INLINE friend U32s operator&(U32s a, U32s b) { return {_mm256_and_si256(a.v, b.v)}; }
    SUMA_AVX2_INLINE friend Mask operator==(U32s a, U32s b) {
        return {_mm256_cmpeq_epi32(a.v, b.v)};
    }
    // Unsigned: a <= b where the maximum of the two is b.
    SUMA_AVX2_INLINE friend Mask operator<=(U32s a, U32s b) {
        return {_mm256_cmpeq_epi32(_mm256_max_epu32(a.v, b.v), b.v)};
    }
    SUMA_AVX2_INLINE friend Mask operator>=(U32s a, U32s b) { return b <= a; }
    SUMA_AVX2_INLINE static U32s min(U32s a, U32s b) { return {_mm256_min_epu32(a.v, b.v)}; }
    SUMA_AVX2_INLINE static U32s select(Mask m, U32s if_set, U32s otherwise) {
        return {_mm256_blendv_epi8(otherwise.v, if_set.v, m.v)};
    }
    SUMA_AVX2_INLINE std::size_t store_selected(Mask m, std::uint32_t* dest) const {
        alignas(32) std::uint32_t lanes[width];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
        unsigned selected = m.bits();
        std::size_t count = 0;
        for (; selected != 0; selected &= selected - 1)
            dest[count++] = lanes[std::countr_zero(selected)];
        return count;
    }
    // A permute of the lanes by a table of lane orders.
    SUMA_AVX2_INLINE std::size_t compress_store(Mask m, std::uint32_t* dest) const {
        const unsigned selected = m.bits();
        const __m256i indices = _mm256_cvtepu8_epi32(
            _mm_cvtsi64_si128(static_cast<long long>(selected_lane_indices[selected])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest),
                            _mm256_permutevar8x32_epi32(v, indices));
        return static_cast<std::size_t>(std::popcount(selected));
    }
    SUMA_AVX2_INLINE std::uint64_t sum() const {
        const __m256i wide =
            _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                             _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
        const __m128i half =
            _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
               static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
    }
};

struct U64s {
    static constexpr std::size_t width = 4;
    using Mask = avx2::Mask<64>;
    __m256i v;

    SUMA_AVX2_INLINE static U64s broadcast(std::uint64_t x) {
        return {_mm256_set1_epi64x(static_cast<long long>(x))};
    }
    SUMA_AVX2_INLINE static U64s load_widened(const std::uint32_t* p) {
        return {_mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
    }
    SUMA_AVX2_INLINE static U64s mul_u32(U64s a, U64s b) { return {_mm256_mul_epu32(a.v, b.v)}; }
    SUMA_AVX2_INLINE static U64s mul_i32(U64s a, U64s b) { return {_mm256_mul_epi32(a.v, b.v)}; }
    SUMA_AVX2_INLINE friend U64s operator+(U64s a, U64s b) { return {_mm256_add_epi64(a.v, b.v)}; }
    SUMA_AVX2_INLINE friend U64s operator-(U64s a, U64s b) { return {_mm256_sub_epi64(a.v, b.v)}; }
    SUMA_AVX2_INLINE friend U64s operator&(U64s a, U64s b) { return {_mm256_and_si256(a.v, b.v)}; }
    SUMA_AVX2_INLINE friend U64s operator<<(U64s a, U64s count) {
        return {_mm256_sllv_epi64(a.v, count.v)};
    }
    SUMA_AVX2_INLINE friend U64s operator>>(U64s a, int count) {
        return {_mm256_srl_epi64(a.v, _mm_cvtsi32_si128(count))};
    }
    SUMA_AVX2_INLINE friend Mask operator==(U64s a, U64s b) {
        return {_mm256_cmpeq_epi64(a.v, b.v)};
    }
    SUMA_AVX2_INLINE friend Mask operator>(U64s a, U64s b) {
        return {_mm256_cmpgt_epi64(a.v, b.v)};
    }
    SUMA_AVX2_INLINE static U64s select(Mask m, U64s if_set, U64s otherwise) {
        return {_mm256_blendv_epi8(otherwise.v, if_set.v, m.v)};
    }
    SUMA_AVX2_INLINE std::uint64_t sum() const {
        const __m128i half =
            _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
               static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
    }
    // By four loads, not vpgatherqq, which measured no faster here
    // (bench/results/tuning.md) and which qemu 7.2, where the tests run as
    // Haswell, reads wrong where the index is in ymm4.
    SUMA_AVX2_INLINE static U64s gather(const std::uint64_t* table, U64s indices) {
        const __m128i low = _mm256_castsi256_si128(indices.v);
        const __m128i high = _mm256_extracti128_si256(indices.v, 1);
        auto at = [table](std::int64_t index) {
            return static_cast<long long>(table[static_cast<std::size_t>(index)]);
        };
        return {_mm256_setr_epi64x(at(_mm_cvtsi128_si64(low)), at(_mm_extract_epi64(low, 1)),
                                   at(_mm_cvtsi128_si64(high)), at(_mm_extract_epi64(high, 1)))};
    }
    // The low halves gathered and widened with their signs.
    SUMA_AVX2_INLINE U64s low_signed() const {
        const __m256i low_halves =
            _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
        return {_mm256_cvtepi32_epi64(_mm256_castsi256_si128(low_halves))};
    }
    // In double precision, as the contract has it: 2^(32 + power) from the
    // bits of 2^32, whose exponent field takes the power; n is below 2^31, so
    // it converts as a signed 32-bit number, and so does the remainder.
    SUMA_AVX2_INLINE static U64s two_to_32_plus_mod(U64s n, U64s powers) {
        const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        const __m256d power = _mm256_castsi256_pd(
            _mm256_add_epi64(_mm256_set1_epi64x(two_to_32_bits), _mm256_slli_epi64(powers.v, 52)));
        const __m256d modulus = _mm256_cvtepi32_pd(
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(n.v, low_halves)));
        const __m256d quotient =
            _mm256_round_pd(_mm256_div_pd(power, modulus), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d remainder = _mm256_sub_pd(power, _mm256_mul_pd(quotient, modulus));
        return {_mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(remainder))};
    }
};

#undef SUMA_AVX2_INLINE

inline constexpr LaneOptions options{.nibble_lookup = true};

}  // namespace suma::simd::avx2

#endif
