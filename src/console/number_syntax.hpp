#pragma once

// What the exact reader and the fast scan agree on about a number: which
// bytes are whitespace and which are digits, and the range of an int32.

#include <cstdint>

namespace suma {

// " \t\n\v\f\r", the whitespace of the classic locale.
constexpr bool is_whitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns the largest magnitude of an int32 with the sign: 2^31 - 1, or 2^31
// for "-".
constexpr std::uint64_t largest_magnitude(bool negative) {
    return (std::uint64_t{1} << 31) - 1 + std::uint64_t{negative};
}

// Returns whether magnitude, with the sign, lies in the int32 range, and if
// so sets value. The sign is applied without a branch, as two's complement
// negation (flip, add one), for the fast scan's mix of signs.
constexpr bool to_int32(bool negative, std::uint64_t magnitude, std::int32_t& value) {
    if (magnitude > largest_magnitude(negative)) return false;
    const std::uint32_t flip = negative ? ~std::uint32_t{0} : 0;
    value = static_cast<std::int32_t>((static_cast<std::uint32_t>(magnitude) ^ flip) - flip);
    return true;
}

}  // namespace suma
