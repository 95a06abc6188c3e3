#pragma once

// The scan of plain numbers (suma/console/block_scan.hpp), written once over
// the lane layer: each implementation classifies the bytes of a 64-byte block
// into bit masks with its lanes, and the rest works on the masks.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/number_syntax.hpp"
#include "suma/console/block_scan.hpp"

namespace suma {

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

// What comes after the whole numbers of a block, once they are taken (the
// starts left are those of numbers the block does not hold whole): returns
// where the scan stops, or nullptr and sets p to the next block. A number
// open at the end of the block starts the next one, unless it is the whole
// block; so does a sign in the last byte, whose digit may come next. Where
// the next block starts is found without a branch, as whether a number is
// open there varies from block to block.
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

// The most digits after its leading zeros that Bytes64::value_of_digits()
// converts at once: as many as its 16-byte load holds.
inline constexpr int max_plain_digits = 16;

// Returns whether the bytes from first up to, not including, end are all
// '0'.
inline bool all_zeros(const char* first, const char* end) {
    for (; first < end; ++first)
        if (*first != '0') return false;
    return true;
}

// Reads the number whose digits run from first to last, with the sign, into
// value; returns false, and leaves value as it is, where the number is beyond
// the int32 range or has more than max_plain_digits digits after its leading
// zeros, which are then its own. The caller must make the 16 bytes up to last
// readable.
template <class Bytes64>
[[gnu::always_inline]] inline bool plain_value(const char* first, const char* last, bool negative,
                                               std::int32_t& value) {
    std::ptrdiff_t length = last + 1 - first;
    if (length > max_plain_digits) [[unlikely]] {
        if (!all_zeros(first, last + 1 - max_plain_digits)) return false;
        length = max_plain_digits;
    }
    return to_int32(negative, Bytes64::value_of_digits(last, static_cast<int>(length)), value);
}

// The classes of bytes that the scan tells apart, a bit each, for lanes that
// look bytes up by nibble: the space is a class of its own, as the nibbles of
// " " and "\t" to "\r" would otherwise let in the bytes 0x00 and 0x29 to 0x2D.
namespace byte_class {
inline constexpr int digit = 0, sign = 1, control_blank = 2, space = 3;

constexpr std::uint8_t of(unsigned byte) {
    if (byte >= '0' && byte <= '9') return 1 << digit;
    if (byte == '+' || byte == '-') return 1 << sign;
    if (byte >= '\t' && byte <= '\r') return 1 << control_blank;
    if (byte == ' ') return 1 << space;
    return 0;
}

// The classes that some byte with the nibble at that place has.
constexpr std::array<std::uint8_t, 16> by_nibble(bool high) {
    std::array<std::uint8_t, 16> table{};
    for (unsigned byte = 0; byte < 256; ++byte) table[high ? byte >> 4 : byte & 15] |= of(byte);
    return table;
}

inline constexpr auto high_nibbles = by_nibble(true), low_nibbles = by_nibble(false);

constexpr bool nibbles_give_every_class() {
    for (unsigned byte = 0; byte < 256; ++byte)
        if ((high_nibbles[byte >> 4] & low_nibbles[byte & 15]) != of(byte)) return false;
    return true;
}
static_assert(nibbles_give_every_class());

}  // namespace byte_class

// Returns the classes of the bytes of a block, with the lanes of one layer:
// by two table lookups where it has them, which cost fewer instructions than
// a comparison for each class; minuses only when there are signs.
template <class Layer>
[[gnu::always_inline]] inline BlockClasses classify(const typename Layer::Bytes64& bytes) {
    if constexpr (Layer::options.nibble_lookup) {
        const auto classes =
            bytes.lookup_nibbles(byte_class::high_nibbles, byte_class::low_nibbles);
        const std::uint64_t signs = classes.template with_bit<byte_class::sign>();
        return {classes.template with_bit<byte_class::digit>(),
                classes.template with_bit<byte_class::control_blank>() |
                    classes.template with_bit<byte_class::space>(),
                signs, signs == 0 ? 0 : bytes.equal_to('-')};
    } else {
        // Most blocks hold only digits, line feeds and spaces, which three
        // comparisons find; the others take the rest.
        const std::uint64_t digits = bytes.between('0', '9');
        const std::uint64_t spaces = bytes.equal_to_either(' ', '\n');
        if ((digits | spaces) == ~std::uint64_t{0}) return {digits, spaces, 0, 0};
        const std::uint64_t minuses = bytes.equal_to('-');
        return {digits, spaces | bytes.between('\t', '\r'), minuses | bytes.equal_to('+'), minuses};
    }
}

// Takes the whole numbers of a block into numbers from count on, as many as
// fit, and returns where the scan stops, at a number it leaves to the exact
// reader or past the last that fitted, or nullptr once it took every whole
// number of the block; found keeps those it did not take. In the common
// case, unsigned_with_room, for which the caller must check
// has_room_unsigned(), no number has a sign and all fit, so that neither the
// signs nor the count are watched.
template <class Bytes64, bool unsigned_with_room>
[[gnu::always_inline]] inline const char* take_numbers(const char* p, const BlockClasses& block,
                                                       BlockNumbers& found,
                                                       std::span<std::int32_t> numbers,
                                                       std::size_t& count) {
    for (; found.lasts != 0; found.starts &= found.starts - 1, found.lasts &= found.lasts - 1) {
        // No whole number reaches byte 63, so the bit set there changes
        // neither count, and tells the compiler that no mask is empty.
        constexpr std::uint64_t byte_63 = std::uint64_t{1} << 63;
        const int first = std::countr_zero(found.starts | byte_63);
        const int last = std::countr_zero(found.lasts | byte_63);
        bool negative = false;
        int sign = 0;
        if constexpr (!unsigned_with_room) {
            negative = (block.minuses >> first & 1) != 0;
            sign = static_cast<int>(block.signs >> first & 1);
        }
        if (!plain_value<Bytes64>(p + first + sign, p + last, negative, numbers[count]))
            return p + first;
        ++count;
        if constexpr (!unsigned_with_room) {
            if (count == numbers.size()) return p + last + 1;
        }
    }
    return nullptr;
}

// The most whole numbers a block holds: a digit and the byte after it each.
inline constexpr std::size_t most_numbers_in_block = 32;

// Whether take_numbers() may take the whole numbers of a block as unsigned
// with room: none has a sign, and room is left after them all. Only a room
// of most_numbers_in_block or less needs the count, which x86-64 without
// POPCNT has no instruction for.
inline bool has_room_unsigned(const BlockClasses& block, const BlockNumbers& found,
                              std::size_t room) {
    return (found.starts & block.signs) == 0 &&
           (room > most_numbers_in_block ||
            static_cast<std::size_t>(std::popcount(found.lasts)) < room);
}

// The take of scan_blocks_with() for lanes that convert one number at a time.
struct NumberByNumber {
    template <class Bytes64>
    [[gnu::always_inline]] const char* take(const char* p, const Bytes64&,
                                            const BlockClasses& block, BlockNumbers& found,
                                            std::span<std::int32_t> numbers, std::size_t& count) {
        return has_room_unsigned(block, found, numbers.size() - count)
                   ? take_numbers<Bytes64, true>(p, block, found, numbers, count)
                   : take_numbers<Bytes64, false>(p, block, found, numbers, count);
    }
};

// scan_blocks() with the lanes of one layer, block by block: take.take()
// takes the whole numbers of a block into numbers from count on, as many as
// fit, and returns where the scan stops, at a number it leaves to the exact
// reader or past the last that fitted, or nullptr once it took every whole
// number of the block, leaving in found.starts only the start of a number
// after them; next_block() says where the scan goes on.
template <class Layer, class Take = NumberByNumber>
[[gnu::always_inline]] inline BlockScan scan_blocks_with(const char* p, const char* end,
                                                         std::span<std::int32_t> numbers) {
    using Bytes64 = typename Layer::Bytes64;
    std::size_t count = 0;
    Take take;
    for (;;) {
        const Bytes64 bytes = Bytes64::load(p);
        const BlockClasses block = classify<Layer>(bytes);
        BlockNumbers found = find_numbers(block, static_cast<std::size_t>(end - p));
        // In a block of digits and blanks alone, as most are, the number open
        // at the end is the run of digits up to byte 63, found from the
        // classes: the next block's load then waits only on this block's
        // classes, not on the take, whose chain of bit operations made it
        // wait longer (bench/results/tuning.md). The fence after the data is
        // neither, so that such a block lies in the data.
        const char* const after_plain = p + 64 - std::countl_one(block.digits);
        const bool plain =
            (block.digits | block.blanks) == ~std::uint64_t{0} && block.digits != ~std::uint64_t{0};
        if (const char* const stop = take.take(p, bytes, block, found, numbers, count))
            return {stop, count};
        if (plain) {
            p = after_plain;
            continue;
        }
        if (const char* const after = next_block(p, block, found, end)) return {after, count};
    }
}

}  // namespace suma
