#pragma once

// The AVX-512 way to the exponents of the base-2 test: n - 1 = odd_part *
// 2^twos split in the vectors themselves, with AVX-512 CD's leading-zero
// count, and the longest odd part and the most twos reduced in them.

#include <cstddef>

#include "factor/base2_test.hpp"
#include "simd/lanes_avx512.hpp"

namespace suma {

template <class U64s, std::size_t group>
struct SplitExponentsAvx512 {
    SUMA_TARGET_avx512 static GroupExponents<U64s, group> split(Base2Lanes& lanes,
                                                                std::size_t start) {
        const __m512i one = _mm512_set1_epi64(1);
        __m512i widest = _mm512_setzero_si512(), most_twos = _mm512_setzero_si512();
        GroupExponents<U64s, group> exponents;
        for (std::size_t g = 0; g < group; ++g) {
            const __m512i n = U64s::load_widened(&lanes.n[start + g * U64s::width]).v;
            const __m512i n_minus_1 = _mm512_sub_epi64(n, one);
            // The lowest set bit of n - 1 and its position, the count of twos.
            const __m512i lowest_bit =
                _mm512_and_si512(n_minus_1, _mm512_sub_epi64(_mm512_setzero_si512(), n_minus_1));
            const __m512i twos =
                _mm512_sub_epi64(_mm512_set1_epi64(63), _mm512_lzcnt_epi64(lowest_bit));
            const __m512i odd_part = _mm512_srlv_epi64(n_minus_1, twos);
            widest = _mm512_max_epu64(
                widest, _mm512_sub_epi64(_mm512_set1_epi64(64), _mm512_lzcnt_epi64(odd_part)));
            most_twos = _mm512_max_epu64(most_twos, twos);
            exponents.odd_part[g] = {odd_part};
            exponents.twos[g] = {twos};
        }
        exponents.bits = static_cast<int>(_mm512_reduce_max_epu64(widest));
        exponents.max_twos = static_cast<int>(_mm512_reduce_max_epu64(most_twos));
        return exponents;
    }
};

}  // namespace suma
