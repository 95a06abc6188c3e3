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

SUMA_AVX512 PlainScan scan_avx512(const char* p, std::span<std::int32_t> numbers) {
    return scan_with<classify_avx512>(p, numbers);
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
