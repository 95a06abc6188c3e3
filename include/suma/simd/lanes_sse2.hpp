#pragma once

// The SSE2 lane layer, which every x86-64 has: blocks of bytes, 16 at a time.
// SSE2 has no 32-bit multiply that keeps the low halves and no unsigned
// compare, so the 32- and 64-bit lanes are the fallback's.

#include "suma/simd/features.hpp"
#if SUMA_FAMILY_x86_64

#include <emmintrin.h>

#include <cstdint>

#include "suma/simd/lane_options.hpp"
#include "suma/simd/lanes_fallback.hpp"

namespace suma::simd::sse2 {

using fallback::U32s;
using fallback::U64s;

// 16 clear bytes, then 16 set: the 16 from length on keep the last length
// bytes of 16.
inline constexpr unsigned char last_bytes_window[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Returns the 16 bytes up to last, less '0', the bytes before the last
// length (0 to 16) cleared.
inline __m128i last_digits(const char* last, int length) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 15));
    const __m128i kept =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(last_bytes_window + length));
    return _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), kept);
}

// Returns the value of 16 digits from their pairs (0 to 99) in the 16-bit
// lanes, the first pair in lane 0: fours, then eights, by multiplying and
// adding neighbours, and the two eights in 64 bits.
inline std::uint64_t value_of_pairs(__m128i pairs) {
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | 1 << 16));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(10000 | 1 << 16));
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    return std::uint64_t{high} * 100'000'000 + low;
}

struct Bytes64 {
    __m128i quarters[4];

    static Bytes64 load(const char* p) {
        Bytes64 block;
        for (int q = 0; q < 4; ++q)
            block.quarters[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        return block;
    }
    std::uint64_t equal_to(char c) const {
        const __m128i pattern = _mm_set1_epi8(c);
        return bits([&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, pattern); });
    }
    std::uint64_t equal_to_either(char c, char d) const {
        const __m128i first = _mm_set1_epi8(c), second = _mm_set1_epi8(d);
        return bits([&](__m128i bytes) {
            return _mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second));
        });
    }
    // Unsigned byte - first <= last - first where the maximum of the two is
    // last - first.
    std::uint64_t between(char first, char last) const {
        const __m128i base = _mm_set1_epi8(first);
        const __m128i span = _mm_set1_epi8(static_cast<char>(last - first));
        return bits([&](__m128i bytes) {
            return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(bytes, base), span), span);
        });
    }

    // The digits widened to 16 bits, their pairs by multiplying and adding
    // neighbours.
    static std::uint64_t value_of_digits(const char* last, int length) {
        const __m128i digits = last_digits(last, length);
        const __m128i zero = _mm_setzero_si128();
        const __m128i tens = _mm_set1_epi32(10 | 1 << 16);
        return value_of_pairs(
            _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                            _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens)));
    }

private:
    template <class Compare>
    std::uint64_t bits(Compare compare) const {
        std::uint64_t result = 0;
        for (int q = 0; q < 4; ++q)
            result |=
                std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(compare(quarters[q])))}
                << (16 * q);
        return result;
    }
};

inline constexpr LaneOptions options{};

}  // namespace suma::simd::sse2

#endif
