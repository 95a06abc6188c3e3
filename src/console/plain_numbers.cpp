#include "plain_numbers.hpp"

#include <bit>
#include <cstring>

#include "instruction_set.hpp"
#include "intrinsics.hpp"

#if defined(__SSE2__) && !SUMA_X86_VECTORS
#include <emmintrin.h>
#endif

namespace suma {
namespace {

// One block of 64 bytes as two bit masks, bit i for byte i.
struct BlockClasses {
    std::uint64_t digits;
    std::uint64_t blanks;  // " \t\n\v\f\r"
};

std::uint64_t load_little_endian(const char* p) {
    std::uint64_t chunk = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&chunk, p, sizeof chunk);
    } else {
        for (int i = 7; i >= 0; --i) chunk = chunk << 8 | static_cast<unsigned char>(p[i]);
    }
    return chunk;
}

// Returns the value of 8 digits, the first in the lowest byte, each byte
// already 0 to 9: pairs, then fours, then the eight are combined by
// multiplication, none carrying into the next.
constexpr std::uint32_t eight_digits_value(std::uint64_t digits) {
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
    return static_cast<std::uint32_t>((digits * 10000 + (digits >> 32)) & 0xFFFFFFFF);
}

// Returns the value of the length (1 to 10) digits that end at last. The 8
// bytes up to last hold the last 8 digits, the 8 before them the rest; the
// bytes before the first digit are cleared, which reads them as leading zeros.
inline std::uint64_t digits_value(const char* last, int length) {
    constexpr std::uint64_t zeros = 0x3030303030303030;
    const int low_length = length < 8 ? length : 8;
    const std::uint64_t low =
        (load_little_endian(last - 7) ^ zeros) & (~0ULL << (64 - 8 * low_length));
    if (length <= 8) return eight_digits_value(low);
    const std::uint64_t high =
        (load_little_endian(last - 15) ^ zeros) & (~0ULL << (128 - 8 * length));
    return std::uint64_t{eight_digits_value(high)} * 100'000'000 + eight_digits_value(low);
}

// The scan of one instruction set: its Classify(p) returns the BlockClasses of
// the 64 bytes at p. Inlined into the version for that instruction set.
template <BlockClasses (*Classify)(const char*)>
[[gnu::always_inline]] inline PlainScan scan_with(const char* p, std::span<std::int32_t> numbers) {
    std::size_t count = 0;
    for (;;) {
        const BlockClasses block = Classify(p);
        const std::uint64_t others = ~(block.digits | block.blanks);
        // Bytes from limit on are neither digits nor blanks: the block ends
        // there for the scan. p is never inside a number, so a digit at bit
        // 0 starts one.
        const int limit = others == 0 ? 64 : std::countr_zero(others);
        const std::uint64_t below_limit = limit == 64 ? ~0ULL : (1ULL << limit) - 1;
        std::uint64_t starts = block.digits & ~(block.digits << 1) & below_limit;
        // A number is whole when the byte after its last digit is below the
        // limit, so a blank.
        std::uint64_t lasts = block.digits & ~(block.digits >> 1) & (below_limit >> 1);
        while (lasts != 0) {
            const int first = std::countr_zero(starts);
            const int last = std::countr_zero(lasts);
            const int length = last - first + 1;
            if (length > 10) return {p + first, count};
            const std::uint64_t value = digits_value(p + last, length);
            if (value > 0x7FFFFFFF) return {p + first, count};
            numbers[count++] = static_cast<std::int32_t>(value);
            if (count == numbers.size()) return {p + last + 1, count};
            starts &= starts - 1;
            lasts &= lasts - 1;
        }
        if (starts != 0) {
            // A number runs into the limit: cut by the end of the block, it
            // starts the next one; ended by another byte, it is the exact
            // reader's.
            const int first = std::countr_zero(starts);
            if (limit < 64 || first == 0) return {p + first, count};
            p += first;
        } else {
            if (limit < 64) return {p + limit, count};
            p += 64;
        }
    }
}

// Classify() for every CPU: byte by byte, or 16 bytes at a time with SSE2,
// which every x86-64 has.
BlockClasses classify_plain(const char* p) {
    BlockClasses block{0, 0};
#if defined(__SSE2__)
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * quarter));
        // Unsigned byte - '0' <= 9 where max(byte - '0', 9) is 9.
        const __m128i digit_offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const __m128i digits =
            _mm_cmpeq_epi8(_mm_max_epu8(digit_offsets, _mm_set1_epi8(9)), _mm_set1_epi8(9));
        const __m128i control_offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
        const __m128i blanks = _mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
            _mm_cmpeq_epi8(_mm_max_epu8(control_offsets, _mm_set1_epi8(4)), _mm_set1_epi8(4)));
        block.digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digits))}
                        << (16 * quarter);
        block.blanks |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(blanks))}
                        << (16 * quarter);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        block.digits |= std::uint64_t{static_cast<unsigned char>(byte - '0') <= 9} << i;
        block.blanks |= std::uint64_t{byte == ' ' || static_cast<unsigned char>(byte - '\t') <= 4}
                        << i;
    }
#endif
    return block;
}

PlainScan scan_plain(const char* p, std::span<std::int32_t> numbers) {
    return scan_with<classify_plain>(p, numbers);
}

#if SUMA_X86_VECTORS
SUMA_AVX2 inline std::uint32_t digit_bits_avx2(__m256i bytes) {
    const __m256i offsets = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    const __m256i nine = _mm256_set1_epi8(9);
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(offsets, nine), nine)));
}

SUMA_AVX2 inline std::uint32_t blank_bits_avx2(__m256i bytes) {
    const __m256i offsets = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));
    const __m256i four = _mm256_set1_epi8(4);
    const __m256i blanks = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                                           _mm256_cmpeq_epi8(_mm256_max_epu8(offsets, four), four));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(blanks));
}

SUMA_AVX2 BlockClasses classify_avx2(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return {digit_bits_avx2(low) | std::uint64_t{digit_bits_avx2(high)} << 32,
            blank_bits_avx2(low) | std::uint64_t{blank_bits_avx2(high)} << 32};
}

SUMA_AVX2 PlainScan scan_avx2(const char* p, std::span<std::int32_t> numbers) {
    return scan_with<classify_avx2>(p, numbers);
}

SUMA_AVX512 BlockClasses classify_avx512(const char* p) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __mmask64 digits =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const __mmask64 blanks =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5));
    return {digits, blanks};
}

// The AVX-512 version converts the numbers of a block together, 8 at a time,
// or 4 when one has more than 8 digits: vpcompressb lists where the numbers
// end and start, vpermb gathers the 8 or 16 bytes up to each one's last digit
// into a lane of its own, and multiply-adds combine the digits in all lanes
// at once.

// A byte vector of 0, 1, ..., 63.
SUMA_AVX512 inline __m512i byte_indices() {
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                           45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                           27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Returns, in each lane of lane_bytes bytes, the digits of one number of the
// block, first the one at index first_number of lasts and lengths (byte
// vectors of where each number's last digit is and how long it is), right
// aligned, less '0', and 0 before the first digit.
SUMA_AVX512 inline __m512i gather_digits(__m512i block, __m512i lasts, __m512i lengths,
                                         int first_number, int lane_bytes) {
    const __m512i indices = byte_indices();
    const int shift = lane_bytes == 8 ? 3 : 4;
    // Byte i belongs to number first_number + i / lane_bytes, at offset
    // i % lane_bytes from the lane's start.
    const __m512i number = _mm512_add_epi8(
        _mm512_srli_epi16(
            _mm512_and_si512(indices, _mm512_set1_epi8(static_cast<char>(0xFF << shift))), shift),
        _mm512_set1_epi8(static_cast<char>(first_number)));
    const __m512i offset =
        _mm512_and_si512(indices, _mm512_set1_epi8(static_cast<char>(lane_bytes - 1)));
    const __m512i last = _mm512_permutexvar_epi8(number, lasts);
    const __m512i length = _mm512_permutexvar_epi8(number, lengths);
    // The byte lane_bytes - 1 - offset before the last digit, a digit of the
    // number where offset + length >= lane_bytes; vpermb wraps the others.
    const __m512i from = _mm512_sub_epi8(_mm512_add_epi8(last, offset),
                                         _mm512_set1_epi8(static_cast<char>(lane_bytes - 1)));
    const __mmask64 digit = _mm512_cmpge_epu8_mask(_mm512_add_epi8(offset, length),
                                                   _mm512_set1_epi8(static_cast<char>(lane_bytes)));
    return _mm512_maskz_sub_epi8(digit, _mm512_permutexvar_epi8(from, block),
                                 _mm512_set1_epi8('0'));
}

// Combines the digits of each lane of 8 (as gather_digits() leaves them) into
// its value, in the lane's 64 bits: pairs, then fours, then the eight.
SUMA_AVX512 inline __m512i eight_digit_values(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    return _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                            _mm512_srli_epi64(fours, 32));
}

// The same for lanes of 16, the value in the lane's low 64 bits.
SUMA_AVX512 inline __m512i sixteen_digit_values(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m512i eights =
        _mm512_madd_epi16(_mm512_packus_epi32(fours, fours), _mm512_set1_epi32(0x00012710));
    return _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100'000'000)),
                            _mm512_srli_epi64(eights, 32));
}

// Converts the first count (at most 64) whole numbers of the block into
// numbers[0, count) and returns how many it converted: count, or fewer where
// a value is beyond the int32 range, which the exact reader must take.
SUMA_AVX512 int convert_block_avx512(__m512i block, __m512i lasts, __m512i lengths, int count,
                                     std::int32_t* numbers) {
    const bool long_numbers = _mm512_mask_cmpgt_epu8_mask(
        count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1, lengths, _mm512_set1_epi8(8));
    if (!long_numbers) {
        for (int first = 0; first < count; first += 8) {
            const __m512i values =
                eight_digit_values(gather_digits(block, lasts, lengths, first, 8));
            const auto lanes =
                static_cast<__mmask8>(count - first >= 8 ? 0xFF : (1u << (count - first)) - 1);
            _mm256_mask_storeu_epi32(numbers + first, lanes, _mm512_cvtepi64_epi32(values));
        }
        return count;
    }
    for (int first = 0; first < count; first += 4) {
        const __m512i values =
            sixteen_digit_values(gather_digits(block, lasts, lengths, first, 16));
        const __m512i low_halves = _mm512_maskz_compress_epi64(0x55, values);
        auto lanes = static_cast<__mmask8>(count - first >= 4 ? 0xF : (1u << (count - first)) - 1);
        const __mmask8 too_large =
            _mm512_mask_cmpgt_epu64_mask(lanes, low_halves, _mm512_set1_epi64(0x7FFFFFFF));
        if (too_large != 0)
            lanes &= static_cast<__mmask8>((1u << std::countr_zero(unsigned{too_large})) - 1);
        _mm256_mask_storeu_epi32(numbers + first, lanes, _mm512_cvtepi64_epi32(low_halves));
        if (too_large != 0) return first + std::countr_zero(unsigned{too_large});
    }
    return count;
}

SUMA_AVX512 PlainScan scan_avx512(const char* p, std::span<std::int32_t> numbers) {
    std::size_t count = 0;
    const __m512i indices = byte_indices();
    for (;;) {
        const __m512i bytes = _mm512_loadu_si512(p);
        const BlockClasses block = classify_avx512(p);
        const std::uint64_t others = ~(block.digits | block.blanks);
        const int limit = others == 0 ? 64 : std::countr_zero(others);
        const std::uint64_t below_limit = limit == 64 ? ~0ULL : (1ULL << limit) - 1;
        const std::uint64_t starts = block.digits & ~(block.digits << 1) & below_limit;
        const std::uint64_t lasts = block.digits & ~(block.digits >> 1) & (below_limit >> 1);
        const int whole = std::popcount(lasts);
        if (whole != 0) {
            const __m512i last_bytes = _mm512_maskz_compress_epi8(lasts, indices);
            const __m512i first_bytes = _mm512_maskz_compress_epi8(starts, indices);
            const __m512i lengths =
                _mm512_add_epi8(_mm512_sub_epi8(last_bytes, first_bytes), _mm512_set1_epi8(1));
            // Numbers of more than 10 digits are the exact reader's, and so
            // is all after the first of them; so is what does not fit.
            const __mmask64 too_long = _mm512_cmpgt_epu8_mask(lengths, _mm512_set1_epi8(10)) &
                                       (whole == 64 ? ~__mmask64{0} : (__mmask64{1} << whole) - 1);
            int take = too_long != 0 ? std::countr_zero(too_long) : whole;
            take = static_cast<int>(
                std::min<std::size_t>(static_cast<std::size_t>(take), numbers.size() - count));
            const int taken =
                convert_block_avx512(bytes, last_bytes, lengths, take, numbers.data() + count);
            count += static_cast<std::size_t>(taken);
            if (taken < whole) {
                alignas(64) std::uint8_t positions[64];
                if (count == numbers.size()) {
                    _mm512_store_si512(positions, last_bytes);
                    return {p + positions[taken - 1] + 1, count};
                }
                _mm512_store_si512(positions, first_bytes);
                return {p + positions[taken], count};
            }
        }
        // As in scan_with(): a number that runs into the limit.
        // The start after the last whole number, if there is one.
        const std::uint64_t open =
            whole == 0 ? starts : starts & ~((2ULL << (63 - std::countl_zero(lasts))) - 1);
        if (open != 0) {
            const int first = std::countr_zero(open);
            if (limit < 64 || first == 0) return {p + first, count};
            p += first;
        } else {
            if (limit < 64) return {p + limit, count};
            p += 64;
        }
        if (count == numbers.size()) return {p, count};
    }
}
#endif

}  // namespace

PlainScan scan_plain_numbers(const char* data, std::span<std::int32_t> numbers) {
    if (numbers.empty()) return {data, 0};
#if SUMA_X86_VECTORS
    switch (instruction_set()) {
        case InstructionSet::avx512:
            return scan_avx512(data, numbers);
        case InstructionSet::avx2:
            return scan_avx2(data, numbers);
        case InstructionSet::baseline:
            break;
    }
#endif
    return scan_plain(data, numbers);
}

}  // namespace suma
