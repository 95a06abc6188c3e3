#pragma once

// The SSE2 lane layer, which every x86-64 has: blocks of bytes, 16 at a time.
// SSE2 has no 32-bit multiply that keeps the low halves and no unsigned
// compare, so the 32- and 64-bit lanes are the fallback's.

#include <emmintrin.h>

#include <cstdint>

#include "simd/lanes_fallback.hpp"

namespace suma::simd::sse2 {

using fallback::U32s;
using fallback::U64s;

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
    // Unsigned byte - first <= last - first where the maximum of the two is
    // last - first.
    std::uint64_t between(char first, char last) const {
        const __m128i base = _mm_set1_epi8(first);
        const __m128i span = _mm_set1_epi8(static_cast<char>(last - first));
        return bits([&](__m128i bytes) {
            return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(bytes, base), span), span);
        });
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

}  // namespace suma::simd::sse2
