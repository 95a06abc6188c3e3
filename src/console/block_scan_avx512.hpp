#pragma once

// The AVX-512 take of the scan of plain numbers (block_scan_algorithm.hpp),
// which converts the whole numbers of a block together: vpcompressb (VBMI2)
// lists where each ends and where its digits start past its sign and leading
// zeros, vpermb (VBMI) gathers the last 4 or 8 digits of each into a lane of
// its own, and multiply-adds combine them in all lanes at once: 16 numbers to
// a vector where none has more than 4 digits, else 8. A number of 9 or 10
// digits gathers its first one or two apart, in a second vector; one of more
// is beyond the int32 range, and the exact reader's.

#include "suma/simd/features.hpp"
#if SUMA_FAMILY_x86_64

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/block_scan_algorithm.hpp"
#include "suma/simd/lanes_avx512.hpp"

namespace suma {

SUMA_AVX512_TARGET inline __m512i bytes_of(int value) {
    return _mm512_set1_epi8(static_cast<char>(value));
}

// A byte vector of 0, 1, ..., 63.
SUMA_AVX512_TARGET inline __m512i byte_indices() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                           45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                           27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The most digits a number of the int32 range has after its leading zeros.
inline constexpr int max_int32_digits = 10;

// Returns the bits of the first digit of each number that is not a leading
// zero, its last digit where all are zeros, from the bits of each number's
// first digit and of its last one. Adding a number's first digit to the zeros
// carries through the zeros that lead it, and only those: a first digit that
// is not a zero carries nowhere, and no run of zeros ends at another number's
// first digit. The byte after a leading zero is a digit of its number.
SUMA_AVX512_TARGET inline std::uint64_t significant_starts(std::uint64_t zeros,
                                                           std::uint64_t first_digits,
                                                           std::uint64_t last_digits) {
    const std::uint64_t leading = zeros & ~(zeros + first_digits) & ~last_digits;
    return ~leading & (first_digits | leading << 1);
}

// The whole numbers of a block as byte vectors, byte j for the j-th: where
// its last digit is, and how many digits it has from its first significant
// one; and the block's digits' values, byte by byte.
struct NumberLists {
    __m512i lasts;
    __m512i lengths;
    __m512i values;
};

// Returns, in each lane of lane_bytes bytes, the digits of one number from
// number first on, right aligned, that end back bytes before its last digit;
// 0 where the number has none.
template <int lane_bytes>
SUMA_AVX512_TARGET inline __m512i gather_digits(const NumberLists& lists, int first, int back) {
    constexpr int shift = lane_bytes == 4 ? 2 : 3;
    const __m512i indices = byte_indices();
    // Byte i belongs to number first + i / lane_bytes, at offset i %
    // lane_bytes in its lane. The bits below the shift are clear, so none
    // crosses into the byte below.
    const __m512i number = _mm512_add_epi8(
        _mm512_srli_epi16(_mm512_andnot_si512(bytes_of(lane_bytes - 1), indices), shift),
        bytes_of(first));
    const __m512i offset = _mm512_and_si512(indices, bytes_of(lane_bytes - 1));
    const __m512i last = _mm512_permutexvar_epi8(number, lists.lasts);
    const __m512i length = _mm512_permutexvar_epi8(number, lists.lengths);
    // The byte back + lane_bytes - 1 - offset before the last digit is a digit
    // of the number where offset + length >= back + lane_bytes; vpermb wraps
    // the others.
    const __m512i from =
        _mm512_add_epi8(last, _mm512_sub_epi8(offset, bytes_of(back + lane_bytes - 1)));
    const __mmask64 digit =
        _mm512_cmpge_epu8_mask(_mm512_add_epi8(offset, length), bytes_of(back + lane_bytes));
    return _mm512_maskz_permutexvar_epi8(digit, from, lists.values);
}

// The values of the numbers from first on, 16 in 32-bit lanes, of at most 4
// digits.
SUMA_AVX512_TARGET inline __m512i values_of_four(const NumberLists& lists, int first) {
    const __m512i pairs =
        _mm512_maddubs_epi16(gather_digits<4>(lists, first, 0), _mm512_set1_epi16(0x010A));
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
}

// The values of the numbers from first on, 8 in 64-bit lanes, of at most
// max_digits digits (8 or 10).
template <int max_digits>
SUMA_AVX512_TARGET inline __m512i values_of_eight(const NumberLists& lists, int first) {
    const __m512i pairs =
        _mm512_maddubs_epi16(gather_digits<8>(lists, first, 0), _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m512i eights = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                                            _mm512_srli_epi64(fours, 32));
    if constexpr (max_digits <= 8) {
        return eights;
    } else {
        // The first two of 10 digits, in the last two bytes of the lanes.
        const __m512i top_pairs =
            _mm512_maddubs_epi16(gather_digits<8>(lists, first, 8), _mm512_set1_epi16(0x010A));
        return _mm512_add_epi64(eights, _mm512_mul_epu32(_mm512_srli_epi64(top_pairs, 48),
                                                         _mm512_set1_epi64(100'000'000)));
    }
}

// The lanes of the first count of a vector's width lanes, none where count
// is 0 or less.
SUMA_AVX512_TARGET inline unsigned first_lanes(int count, int width) {
    return count >= width ? (1u << width) - 1 : count <= 0 ? 0 : (1u << count) - 1;
}

// Stores the values of the numbers from first on, 16 of at most 4 digits,
// and of them only those before count.
SUMA_AVX512_TARGET inline void store_four_digit_values(const NumberLists& lists,
                                                       std::uint64_t negative, int first, int count,
                                                       std::int32_t* numbers) {
    const __m512i values = values_of_four(lists, first);
    const auto minus = static_cast<__mmask16>(negative >> first);
    _mm512_mask_storeu_epi32(numbers + first,
                             static_cast<__mmask16>(first_lanes(count - first, 16)),
                             _mm512_mask_sub_epi32(values, minus, _mm512_setzero_si512(), values));
}

// Stores the values of the numbers from first on, 8 of at most max_digits
// digits, and of them only those before count, and before the first beyond
// the int32 range; returns how many it stored.
template <int max_digits>
SUMA_AVX512_TARGET inline int store_eight_values(const NumberLists& lists, std::uint64_t negative,
                                                 int first, int count, std::int32_t* numbers) {
    const __m512i values = values_of_eight<max_digits>(lists, first);
    const auto minus = static_cast<__mmask8>(negative >> first);
    unsigned lanes = first_lanes(count - first, 8);
    if constexpr (max_digits > 8) {
        // 2^31 - 1, or 2^31 where negative.
        const __m512i largest =
            _mm512_set1_epi64(static_cast<std::int64_t>(largest_magnitude(false)));
        const __m512i bounds = _mm512_mask_add_epi64(largest, minus, largest, _mm512_set1_epi64(1));
        const unsigned too_large =
            _mm512_mask_cmpgt_epu64_mask(static_cast<__mmask8>(lanes), values, bounds);
        lanes &= (1u << std::countr_zero(too_large | 0x100u)) - 1;
    }
    _mm256_mask_storeu_epi32(numbers + first, static_cast<__mmask8>(lanes),
                             _mm512_cvtepi64_epi32(_mm512_mask_sub_epi64(
                                 values, minus, _mm512_setzero_si512(), values)));
    return std::popcount(lanes);
}

// Converts the first count (at most most_numbers_in_block) numbers of the
// lists into numbers, negative where their bit of negative is set, and
// returns how many it converted: count, or fewer where a value is beyond the
// int32 range.
template <int max_digits>
SUMA_AVX512_TARGET inline int convert_numbers(const NumberLists& lists, std::uint64_t negative,
                                              int count, std::int32_t* numbers) {
    if constexpr (max_digits <= 4) {
        // A block holds 13 to 32 such numbers, so that a branch on whether
        // the second vector is needed would often be mispredicted.
        static_assert(most_numbers_in_block <= std::size_t{2} * 16,
                      "two vectors hold a block's numbers");
        store_four_digit_values(lists, negative, 0, count, numbers);
        store_four_digit_values(lists, negative, 16, count, numbers);
        return count;
    } else {
        int converted = store_eight_values<max_digits>(lists, negative, 0, count, numbers);
        for (int first = 8; first < count && converted == first; first += 8)
            converted += store_eight_values<max_digits>(lists, negative, first, count, numbers);
        return converted;
    }
}

// Returns the byte of bit k (from 0) of bits; the caller must pass bits with
// more than k set.
SUMA_AVX512_TARGET inline int position_of(std::uint64_t bits, int k) {
    return std::countr_zero(_pdep_u64(std::uint64_t{1} << k, bits));
}

// The take of scan_blocks_with() for AVX-512: every whole number of the block at
// once.
struct BlockAtOnce {
    SUMA_AVX512_TARGET const char* take(const char* p, const simd::avx512::Bytes64& bytes,
                                        const BlockClasses& block, BlockNumbers& found,
                                        std::span<std::int32_t> numbers, std::size_t& count) {
        const int whole = std::popcount(found.lasts);
        if (whole == 0) return nullptr;
        const std::uint64_t signed_starts = found.starts & block.signs;
        const std::uint64_t first_digits = (found.starts & ~signed_starts) | signed_starts << 1;
        const __m512i indices = byte_indices();
        const __m512i lasts = _mm512_maskz_compress_epi8(found.lasts, indices);
        const __m512i firsts = _mm512_maskz_compress_epi8(
            significant_starts(bytes.equal_to('0'), first_digits, found.lasts), indices);
        const NumberLists lists{lasts, _mm512_sub_epi8(_mm512_add_epi8(lasts, bytes_of(1)), firsts),
                                _mm512_sub_epi8(bytes.v, bytes_of('0'))};
        // The first number of more digits, and all after it, are the exact
        // reader's; so is what does not fit.
        const std::uint64_t too_long =
            _mm512_mask_cmpgt_epu8_mask(below(whole), lists.lengths, bytes_of(max_int32_digits));
        // The room is rarely short, so a branch on it, not a select, keeps
        // the numbers taken from waiting on the count of the block before.
        const std::size_t room = numbers.size() - count;
        int take = too_long != 0 ? std::countr_zero(too_long) : whole;
        if (room <= most_numbers_in_block) [[unlikely]]
            take = static_cast<int>(std::min(static_cast<std::size_t>(take), room));
        const std::uint64_t taken_lanes = below(take);
        const std::uint64_t negative =
            signed_starts == 0 ? 0 : _pext_u64(block.minuses, found.starts);
        std::int32_t* const out = numbers.data() + count;
        int taken;
        if (_mm512_mask_cmpgt_epu8_mask(taken_lanes, lists.lengths, bytes_of(4)) == 0)
            taken = convert_numbers<4>(lists, negative, take, out);
        else if (_mm512_mask_cmpgt_epu8_mask(taken_lanes, lists.lengths, bytes_of(8)) == 0)
            taken = convert_numbers<8>(lists, negative, take, out);
        else
            taken = convert_numbers<max_int32_digits>(lists, negative, take, out);
        count += static_cast<std::size_t>(taken);
        if (taken < whole) {
            if (count == numbers.size()) return p + position_of(found.lasts, taken - 1) + 1;
            return p + position_of(found.starts, taken);
        }
        const int past_last = 64 - std::countl_zero(found.lasts);
        if (count == numbers.size()) return p + past_last;
        found.starts &= ~below(past_last);
        return nullptr;
    }
};

}  // namespace suma

#endif
