#pragma once

// The fast path of the reader: the plain numbers in a buffer, found 64 bytes
// at a time. A plain number is an optional sign and decimal digits, leading
// zeros or not, fewer than 64 bytes in all, within the int32 range, that
// starts after whitespace or right after the number before it ("12-5" is 12
// and -5), and that a byte of the data ends. Whatever else the scan meets, it
// stops there and leaves it to the exact reader: a byte that is neither
// whitespace nor the start of a plain number, a number the end of the data
// cuts short, a longer number, or one beyond the range.

#include <cstddef>
#include <cstdint>
#include <span>

#include "suma/simd/implementation.hpp"

namespace suma {

// The bytes the scan may read around the data: before it, for the loads
// that end at a short number's last digit, and after it, for a whole block
// that starts inside the data.
inline constexpr std::size_t block_scan_margin_before = 16;
inline constexpr std::size_t block_scan_margin_after = 64;

// What the caller puts after the data: not a digit, a sign or whitespace.
inline constexpr char block_scan_fence = '\0';

struct BlockScan {
    const char* stop;   // where the scan stopped: past the last number it took
    std::size_t count;  // how many numbers it took
};

// Scans the plain numbers from data to end into numbers, up to its size, and
// returns where it stopped: at the first byte that is neither whitespace nor
// part of a plain number, at the start of a number it leaves to the exact
// reader, or past the last number that fitted; the whitespace before where it
// stops may or may not be skipped. The caller must pass a data that does not
// start inside a number, make the block_scan_margin_before bytes before it
// readable, and put block_scan_margin_after bytes of block_scan_fence after
// end, and an implementation that runs here.
BlockScan scan_blocks(const char* data, const char* end, std::span<std::int32_t> numbers,
                      simd::Implementation implementation);

}  // namespace suma
