#pragma once

// The AVX-512 scan of plain numbers converts the numbers of a block together,
// 8 at a time, or 4 when one has more than 8 digits: vpcompressb (VBMI2)
// lists where the numbers end and start, vpermb (VBMI) gathers the 8 or 16
// bytes up to each one's last digit into a lane of its own, and multiply-adds
// combine the digits in all lanes at once.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/plain_scan.hpp"
#include "simd/lanes_avx512.hpp"

namespace suma {

// A byte vector of 0, 1, ..., 63.
SUMA_TARGET_avx512 inline __m512i byte_indices() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                           45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                           27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

SUMA_TARGET_avx512 inline __m512i bytes_of(int value) {
    return _mm512_set1_epi8(static_cast<char>(value));
}

// The numbers of a block in byte vectors, byte j for the j-th number: where
// its last digit is and how many digits it has; and its sign, bit j of
// negative.
struct BlockLists {
    __m512i lasts;
    __m512i lengths;
    std::uint64_t negative;
};

// Returns, in each lane of lane_bytes bytes, the digits of one number of the
// block, from number first on: right aligned, less '0', and 0 before the
// first digit.
SUMA_TARGET_avx512 inline __m512i gather_digits(__m512i block, const BlockLists& lists, int first,
                                                int lane_bytes) {
    const __m512i indices = byte_indices();
    const int shift = lane_bytes == 8 ? 3 : 4;
    // Byte i belongs to number first + i / lane_bytes, at offset i %
    // lane_bytes in its lane. The bits below the shift are clear, so none
    // crosses into the byte below.
    const __m512i number = _mm512_add_epi8(
        _mm512_srli_epi16(_mm512_andnot_si512(bytes_of(lane_bytes - 1), indices), shift),
        bytes_of(first));
    const __m512i offset = _mm512_and_si512(indices, bytes_of(lane_bytes - 1));
    const __m512i last = _mm512_permutexvar_epi8(number, lists.lasts);
    const __m512i length = _mm512_permutexvar_epi8(number, lists.lengths);
    // The byte lane_bytes - 1 - offset before the last digit, a digit of the
    // number where offset + length >= lane_bytes; vpermb wraps the others.
    const __m512i from = _mm512_sub_epi8(_mm512_add_epi8(last, offset), bytes_of(lane_bytes - 1));
    const __mmask64 digit =
        _mm512_cmpge_epu8_mask(_mm512_add_epi8(offset, length), bytes_of(lane_bytes));
    return _mm512_maskz_sub_epi8(digit, _mm512_permutexvar_epi8(from, block), bytes_of('0'));
}

// Combines the digits of each lane of 8 (as gather_digits() leaves them) into
// its value, in the lane's 64 bits: pairs, then fours, then the eight.
SUMA_TARGET_avx512 inline __m512i eight_digit_values(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    return _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                            _mm512_srli_epi64(fours, 32));
}

// The same for lanes of 16, the value in the lane's low 64 bits.
SUMA_TARGET_avx512 inline __m512i sixteen_digit_values(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m512i eights =
        _mm512_madd_epi16(_mm512_packus_epi32(fours, fours), _mm512_set1_epi32(0x00012710));
    return _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100'000'000)),
                            _mm512_srli_epi64(eights, 32));
}

SUMA_TARGET_avx512 inline __mmask8 first_of_eight(int count) {
    return static_cast<__mmask8>(count >= 8 ? 0xFF : (1u << count) - 1);
}

// Converts the first count (at most 32) whole numbers of the block into
// numbers[0, count) and returns how many it converted: count, or fewer where
// a value is beyond the int32 range, which the exact reader must take.
SUMA_TARGET_avx512 inline int convert_block_avx512(__m512i block, const BlockLists& lists,
                                                   int count, std::int32_t* numbers) {
    const __m512i zero = _mm512_setzero_si512();
    if (_mm512_mask_cmpgt_epu8_mask(below(count), lists.lengths, bytes_of(8)) == 0) {
        for (int first = 0; first < count; first += 8) {
            const __m512i values = eight_digit_values(gather_digits(block, lists, first, 8));
            const auto negative = static_cast<__mmask8>(lists.negative >> first);
            const __m512i signed_values = _mm512_mask_sub_epi64(values, negative, zero, values);
            _mm256_mask_storeu_epi32(numbers + first, first_of_eight(count - first),
                                     _mm512_cvtepi64_epi32(signed_values));
        }
        return count;
    }
    const __m512i largest = _mm512_set1_epi64(static_cast<std::int64_t>(largest_magnitude(false)));
    for (int first = 0; first < count; first += 4) {
        const __m512i values = sixteen_digit_values(gather_digits(block, lists, first, 16));
        const __m512i magnitudes = _mm512_maskz_compress_epi64(0x55, values);
        const auto negative = static_cast<__mmask8>((lists.negative >> first) & 0xF);
        const __m512i bounds =
            _mm512_mask_add_epi64(largest, negative, largest, _mm512_set1_epi64(1));
        auto lanes = static_cast<__mmask8>(first_of_eight(count - first) & 0xF);
        const __mmask8 too_large = _mm512_mask_cmpgt_epu64_mask(lanes, magnitudes, bounds);
        if (too_large != 0)
            lanes &= static_cast<__mmask8>(below(std::countr_zero(unsigned{too_large})));
        const __m512i signed_values = _mm512_mask_sub_epi64(magnitudes, negative, zero, magnitudes);
        _mm256_mask_storeu_epi32(numbers + first, lanes, _mm512_cvtepi64_epi32(signed_values));
        if (too_large != 0) return first + std::countr_zero(unsigned{too_large});
    }
    return count;
}

// scan_plain_numbers() for AVX-512: the blocks as scan_with() takes them, and
// their numbers converted together.
SUMA_TARGET_avx512 inline PlainScan scan_avx512(const char* p, const char* end,
                                                std::span<std::int32_t> numbers) {
    std::size_t count = 0;
    const __m512i indices = byte_indices();
    for (;;) {
        const simd::avx512::Bytes64 block_bytes = simd::avx512::Bytes64::load(p);
        const __m512i bytes = block_bytes.v;
        const BlockClasses block = classify(block_bytes);
        const BlockNumbers found = find_numbers(block, static_cast<std::size_t>(end - p));
        if (const int whole = std::popcount(found.lasts); whole != 0) {
            const __m512i last_bytes = _mm512_maskz_compress_epi8(found.lasts, indices);
            const __m512i first_bytes = _mm512_maskz_compress_epi8(found.starts, indices);
            const __m512i first_chars = _mm512_permutexvar_epi8(first_bytes, bytes);
            const std::uint64_t numbered = below(whole);
            const __mmask64 signed_numbers =
                _mm512_mask_cmpeq_epi8_mask(numbered, first_chars, bytes_of('+')) |
                _mm512_mask_cmpeq_epi8_mask(numbered, first_chars, bytes_of('-'));
            // Each number's digits: from its start to its last digit, less its
            // sign.
            const __m512i spans =
                _mm512_add_epi8(_mm512_sub_epi8(last_bytes, first_bytes), bytes_of(1));
            const BlockLists lists{
                last_bytes, _mm512_mask_sub_epi8(spans, signed_numbers, spans, bytes_of(1)),
                _mm512_mask_cmpeq_epi8_mask(numbered, first_chars, bytes_of('-'))};
            // Numbers of more digits are the exact reader's, and so is all
            // after the first of them; so is what does not fit.
            const __mmask64 too_long =
                _mm512_mask_cmpgt_epu8_mask(numbered, lists.lengths, bytes_of(max_plain_digits));
            int take = too_long != 0 ? std::countr_zero(too_long) : whole;
            take =
                static_cast<int>(std::min(static_cast<std::size_t>(take), numbers.size() - count));
            const int taken = convert_block_avx512(bytes, lists, take, numbers.data() + count);
            count += static_cast<std::size_t>(taken);
            if (taken < whole) {
                alignas(64) std::uint8_t positions[64];
                if (count == numbers.size()) {
                    assert(taken > 0);  // the room was not full before this block
                    _mm512_store_si512(positions, last_bytes);
                    return {p + positions[taken - 1] + 1, count};
                }
                _mm512_store_si512(positions, first_bytes);
                return {p + positions[taken], count};
            }
        }
        if (count == numbers.size()) return {p + 64 - std::countl_zero(found.lasts), count};
        BlockNumbers rest = found;
        rest.starts = found.lasts == 0 ? found.starts
                                       : found.starts & ~below(64 - std::countl_zero(found.lasts));
        if (const char* stop = next_block(p, block, rest, end)) return {stop, count};
    }
}
}  // namespace suma
