#pragma once

// The fast path of the reader: the plain numbers in a buffer, found 64 bytes
// at a time. A plain number is 1 to 10 decimal digits, no sign, within the
// int32 range, after whitespace and before a whitespace byte; whatever else
// the scan meets, it stops there and leaves it to the exact reader.

#include <cstddef>
#include <cstdint>
#include <span>

namespace suma {

// The bytes the scan may read around the data: before it, for the loads
// that end at a short number's last digit, and after it, for a whole block
// that starts inside the data.
inline constexpr std::size_t plain_scan_margin_before = 16;
inline constexpr std::size_t plain_scan_margin_after = 64;

// What the caller puts after the data: not a digit, not whitespace, so the
// scan stops where the data ends, and a number the end cuts short is left to
// the exact reader.
inline constexpr char plain_scan_fence = '\0';

struct PlainScan {
    const char* stop;   // where the scan stopped: past the last number it took
    std::size_t count;  // how many numbers it took
};

// Scans the plain numbers from data on into numbers, up to its size, and
// returns where it stopped: at the first byte that is neither whitespace nor
// the start of a plain number, or past the last number that fitted; the
// whitespace before a number it stops at may or may not be skipped. The
// caller must make the plain_scan_margin_before bytes before data readable,
// and put plain_scan_margin_after bytes of plain_scan_fence after its end.
PlainScan scan_plain_numbers(const char* data, std::span<std::int32_t> numbers);

}  // namespace suma
