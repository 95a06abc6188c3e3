#include "plain_numbers.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "instruction_set.hpp"
#include "intrinsics.hpp"
#include "number_syntax.hpp"

#if defined(__SSE2__) && !SUMA_X86_VECTORS
#include <emmintrin.h>
#endif

namespace suma {
namespace {

// One block of 64 bytes as bit masks, bit i for byte i.
struct BlockClasses {
    std::uint64_t digits;
    std::uint64_t blanks;   // " \t\n\v\f\r"
    std::uint64_t signs;    // "+-"
    std::uint64_t minuses;  // "-"
};

// Where the numbers of a block are, for the scan.
struct BlockNumbers {
    // Where each whole number starts (at its sign, if it has one), and the
    // start of the number after them, if one starts before the limit.
    std::uint64_t starts;
    std::uint64_t lasts;  // where each whole number has its last digit
    // The first byte that is neither whitespace nor part of a number, or past
    // the data; 64 if there is none in the block.
    int limit;
};

inline std::uint64_t below(int bit) { return bit == 64 ? ~0ULL : (1ULL << bit) - 1; }

// Finds the numbers of a block with available bytes of data. A sign is part
// of a number when a digit follows it. A number is whole when the byte after
// its last digit is a byte of the data in the block: before the limit, or the
// limit itself, when that is a byte of the data.
inline BlockNumbers find_numbers(const BlockClasses& block, std::size_t available) {
    const std::uint64_t data = available >= 64 ? ~0ULL : below(static_cast<int>(available));
    const std::uint64_t digits = block.digits & data;
    const std::uint64_t signed_starts = block.signs & data & (digits >> 1);
    const std::uint64_t parts = digits | (block.blanks & data) | signed_starts;
    const int limit = parts == ~0ULL ? 64 : std::countr_one(parts);
    const bool limit_in_data = limit < 64 && (data >> limit & 1) != 0;
    const std::uint64_t unsigned_starts = digits & ~(digits << 1) & ~(signed_starts << 1);
    return {(unsigned_starts | signed_starts) & below(limit),
            digits & ~(digits >> 1) & (limit_in_data ? below(limit) : below(limit) >> 1), limit};
}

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

// The most digits a plain number has: as many as two 8-byte loads hold.
constexpr int max_plain_digits = 16;

// Returns the value of the length (1 to 16) digits that end at last. The 8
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

// What comes after the whole numbers of a block: returns where the scan
// stops, or nullptr and sets p to the next block. A number open at the end of
// the block starts the next one, unless it is the whole block; so does a sign
// in the last byte, whose digit may come next.
inline const char* next_block(const char*& p, const BlockClasses& block,
                              const BlockNumbers& numbers, const char* end) {
    if (numbers.starts != 0) {
        const int first = std::countr_zero(numbers.starts);
        if (numbers.limit < 64 || first == 0) return p + first;
        p += first;
        return nullptr;
    }
    if (numbers.limit == 63 && (block.signs >> 63 & 1) != 0 && p + 63 < end) {
        p += 63;
        return nullptr;
    }
    if (numbers.limit < 64) return p + numbers.limit;
    p += 64;
    return nullptr;
}

// The scan of one instruction set: its Classify(p) returns the BlockClasses of
// the 64 bytes at p. Inlined into the version for that instruction set.
template <BlockClasses (*Classify)(const char*)>
[[gnu::always_inline]] inline PlainScan scan_with(const char* p, const char* end,
                                                  std::span<std::int32_t> numbers) {
    std::size_t count = 0;
    for (;;) {
        const BlockClasses block = Classify(p);
        BlockNumbers found = find_numbers(block, static_cast<std::size_t>(end - p));
        while (found.lasts != 0) {
            const int first = std::countr_zero(found.starts);
            const int last = std::countr_zero(found.lasts);
            const bool negative = (block.minuses >> first & 1) != 0;
            const int length = last - first + 1 - static_cast<int>(block.signs >> first & 1);
            if (length > max_plain_digits) return {p + first, count};
            if (!to_int32(negative, digits_value(p + last, length), numbers[count]))
                return {p + first, count};
            if (++count == numbers.size()) return {p + last + 1, count};
            found.starts &= found.starts - 1;
            found.lasts &= found.lasts - 1;
        }
        if (const char* stop = next_block(p, block, found, end)) return {stop, count};
    }
}

// Classify() for every CPU: byte by byte, or 16 bytes at a time with SSE2,
// which every x86-64 has.
BlockClasses classify_plain(const char* p) {
    BlockClasses block{0, 0, 0, 0};
#if defined(__SSE2__)
    for (std::ptrdiff_t quarter = 0; quarter < 4; ++quarter) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * quarter));
        // Unsigned byte - '0' <= 9 where max(byte - '0', 9) is 9.
        const __m128i digit_offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const __m128i digits =
            _mm_cmpeq_epi8(_mm_max_epu8(digit_offsets, _mm_set1_epi8(9)), _mm_set1_epi8(9));
        const __m128i control_offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
        const __m128i blanks = _mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
            _mm_cmpeq_epi8(_mm_max_epu8(control_offsets, _mm_set1_epi8(4)), _mm_set1_epi8(4)));
        const __m128i minuses = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
        const __m128i signs = _mm_or_si128(minuses, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
        auto bits = [quarter](__m128i lanes) {
            return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(lanes))}
                   << (16 * quarter);
        };
        block.digits |= bits(digits);
        block.blanks |= bits(blanks);
        block.signs |= bits(signs);
        block.minuses |= bits(minuses);
    }
#else
    for (int i = 0; i < 64; ++i) {
        block.digits |= std::uint64_t{is_digit(p[i])} << i;
        block.blanks |= std::uint64_t{is_whitespace(p[i])} << i;
        block.signs |= std::uint64_t{p[i] == '+' || p[i] == '-'} << i;
        block.minuses |= std::uint64_t{p[i] == '-'} << i;
    }
#endif
    return block;
}

PlainScan scan_plain(const char* p, const char* end, std::span<std::int32_t> numbers) {
    return scan_with<classify_plain>(p, end, numbers);
}

#if SUMA_X86_VECTORS
SUMA_AVX2 inline std::uint64_t bits_avx2(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

SUMA_AVX2 inline __m256i digits_avx2(__m256i bytes) {
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i offsets = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_max_epu8(offsets, nine), nine);
}

SUMA_AVX2 inline __m256i blanks_avx2(__m256i bytes) {
    const __m256i four = _mm256_set1_epi8(4);
    const __m256i offsets = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));
    return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                           _mm256_cmpeq_epi8(_mm256_max_epu8(offsets, four), four));
}

SUMA_AVX2 BlockClasses classify_avx2(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i minus = _mm256_set1_epi8('-'), plus = _mm256_set1_epi8('+');
    const __m256i low_minuses = _mm256_cmpeq_epi8(low, minus);
    const __m256i high_minuses = _mm256_cmpeq_epi8(high, minus);
    return {bits_avx2(digits_avx2(low), digits_avx2(high)),
            bits_avx2(blanks_avx2(low), blanks_avx2(high)),
            bits_avx2(_mm256_or_si256(low_minuses, _mm256_cmpeq_epi8(low, plus)),
                      _mm256_or_si256(high_minuses, _mm256_cmpeq_epi8(high, plus))),
            bits_avx2(low_minuses, high_minuses)};
}

SUMA_AVX2 PlainScan scan_avx2(const char* p, const char* end, std::span<std::int32_t> numbers) {
    return scan_with<classify_avx2>(p, end, numbers);
}

SUMA_AVX512 inline BlockClasses classify_avx512(__m512i bytes) {
    const __mmask64 digits =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const __mmask64 blanks =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5));
    const __mmask64 minuses = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
    const __mmask64 signs = minuses | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+'));
    return {digits, blanks, signs, minuses};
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

SUMA_AVX512 inline __m512i bytes_of(int value) {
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
SUMA_AVX512 inline __m512i gather_digits(__m512i block, const BlockLists& lists, int first,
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

SUMA_AVX512 inline __mmask8 first_of_eight(int count) {
    return static_cast<__mmask8>(count >= 8 ? 0xFF : (1u << count) - 1);
}

// Converts the first count (at most 32) whole numbers of the block into
// numbers[0, count) and returns how many it converted: count, or fewer where
// a value is beyond the int32 range, which the exact reader must take.
SUMA_AVX512 int convert_block_avx512(__m512i block, const BlockLists& lists, int count,
                                     std::int32_t* numbers) {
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

SUMA_AVX512 PlainScan scan_avx512(const char* p, const char* end, std::span<std::int32_t> numbers) {
    std::size_t count = 0;
    const __m512i indices = byte_indices();
    for (;;) {
        const __m512i bytes = _mm512_loadu_si512(p);
        const BlockClasses block = classify_avx512(bytes);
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
#endif

}  // namespace

PlainScan scan_plain_numbers(const char* data, const char* end, std::span<std::int32_t> numbers,
                             InstructionSet set) {
    if (numbers.empty()) return {data, 0};
#if SUMA_X86_VECTORS
    switch (set) {
        case InstructionSet::avx512:
            return scan_avx512(data, end, numbers);
        case InstructionSet::avx2:
            return scan_avx2(data, end, numbers);
        case InstructionSet::baseline:
            break;
    }
#else
    static_cast<void>(set);
#endif
    return scan_plain(data, end, numbers);
}

PlainScan scan_plain_numbers(const char* data, const char* end, std::span<std::int32_t> numbers) {
    return scan_plain_numbers(data, end, numbers, instruction_set());
}

}  // namespace suma
