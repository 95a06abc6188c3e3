#include "console_input.hpp"

#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

namespace suma {
namespace {

bool is_whitespace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');  // \t \n \v \f \r
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A magnitude that already exceeds every 32-bit bound; digits added to it
// leave it there, so overflow is judged by value, however many digits follow.
constexpr std::uint64_t saturated = std::uint64_t{1} << 32;

// Returns whether magnitude, with the sign, lies in the 32-bit range, and if
// so sets value.
bool to_int32(bool negative, std::uint64_t magnitude, std::int32_t& value) {
    if (magnitude > (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1))
        return false;
    const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
    return true;
}

// Parses a plain number at p: an optional sign, 1 to 16 digits, in range, and
// ended by a byte before end. Returns the end of the number, or nullptr and
// leaves value alone if what is at p is anything else.
const char* parse_plain_number(const char* p, const char* end, std::int32_t& value) {
    if (p == end) return nullptr;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* const digits = p;
    std::uint64_t magnitude = 0;
    while (p < end && is_digit(*p) && p - digits < 16)
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p++ - '0');
    if (p == digits || p == end || is_digit(*p)) return nullptr;
    return to_int32(negative, magnitude, value) ? p : nullptr;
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

// Returns how many of the 8 bytes of chunk, from the lowest, are decimal
// digits before the first that is not. After the xor a byte is a digit if it
// is at most 9; adding 0x76 to its low 7 bits sets bit 7 exactly when they
// are 10 or more, and never carries into the next byte.
int leading_digit_count(std::uint64_t chunk) {
    const std::uint64_t offsets = chunk ^ 0x3030303030303030;
    const std::uint64_t non_digits =
        (((offsets & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | offsets) & 0x8080808080808080;
    return non_digits == 0 ? 8 : std::countr_zero(non_digits) / 8;
}

// Returns the value of the first count (0 to 8) digits of chunk. Shifting them
// to the top fills the low bytes with zeros, which count as leading zeros;
// then pairs, fours and eights of digits are combined by multiplication.
std::uint64_t digits_value(std::uint64_t chunk, int count) {
    const int shift = 4 * (8 - count);  // twice, as one shift by 64 is undefined
    std::uint64_t digits = ((chunk - 0x3030303030303030) << shift) << shift;
    digits = digits * 10 + (digits >> 8);
    digits = (((digits & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
              (((digits >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
             32;
    return digits & 0xFFFFFFFF;
}

// parse_plain_number() eight digits at a time; the caller must leave at
// least 17 readable bytes from p to end, room for a sign and 16 digits, so
// that the byte that ends a number of 15 digits or fewer is among them.
const char* parse_plain_number_fast(const char* p, [[maybe_unused]] const char* end,
                                    std::int32_t& value) {
    assert(end - p >= 17);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const std::uint64_t first = load_little_endian(p);
    const int count = leading_digit_count(first);
    if (count == 0) return nullptr;
    if (count < 8)
        return to_int32(negative, digits_value(first, count), value) ? p + count : nullptr;
    const std::uint64_t second = load_little_endian(p + 8);
    const int more = leading_digit_count(second);
    if (more == 8) return nullptr;
    static constexpr std::uint64_t powers_of_ten[] = {1,     10,     100,     1000,
                                                      10000, 100000, 1000000, 10000000};
    const std::uint64_t magnitude =
        digits_value(first, 8) * powers_of_ten[more] + digits_value(second, more);
    return to_int32(negative, magnitude, value) ? p + 8 + more : nullptr;
}

}  // namespace

void ConsoleInput::read(std::int32_t& value) {
    if (!good() || !skip_whitespace()) {
        failed_ = true;
        return;
    }
    bool negative = false;
    take_sign(negative);
    std::uint64_t magnitude = 0;
    if (take_digits(magnitude) == 0) {
        value = 0;
        failed_ = true;
        return;
    }
    if (!to_int32(negative, magnitude, value)) {
        value = negative ? std::numeric_limits<std::int32_t>::min()
                         : std::numeric_limits<std::int32_t>::max();
        failed_ = true;
    }
}

std::size_t ConsoleInput::read_buffered(std::span<std::int32_t> numbers) {
    if (!good()) return 0;
    const char* const end = buffer_.data() + size_;
    std::size_t count = 0;
    for (; count < numbers.size(); ++count) {
        const char* p = buffer_.data() + position_;
        while (p < end && is_whitespace(*p)) ++p;
        p = end - p >= 17 ? parse_plain_number_fast(p, end, numbers[count])
                          : parse_plain_number(p, end, numbers[count]);
        if (p == nullptr) break;
        position_ = static_cast<std::size_t>(p - buffer_.data());
    }
    return count;
}

bool ConsoleInput::fill() {
    if (position_ < size_) return true;
    if (at_end_) return false;
    if (tied_output_ != nullptr) tied_output_->flush();
    position_ = 0;
    size_ = source_.read(buffer_.data(), buffer_.size());
    at_end_ = size_ == 0;
    return !at_end_;
}

bool ConsoleInput::skip_whitespace() {
    while (fill()) {
        while (position_ < size_ && is_whitespace(buffer_[position_])) ++position_;
        if (position_ < size_) return true;
    }
    return false;
}

void ConsoleInput::take_sign(bool& negative) {
    const char c = buffer_[position_];  // skip_whitespace() left a byte here
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++position_;
    }
}

std::uint64_t ConsoleInput::take_digits(std::uint64_t& magnitude) {
    std::uint64_t count = 0;
    while (fill()) {
        const std::size_t start = position_;
        while (position_ < size_ && is_digit(buffer_[position_])) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(buffer_[position_] - '0');
            if (magnitude > saturated) magnitude = saturated;
            ++position_;
        }
        count += position_ - start;
        if (position_ < size_) break;  // a byte that is not a digit ends the number
    }
    return count;
}

}  // namespace suma
