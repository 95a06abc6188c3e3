#include "console_input.hpp"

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
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const std::uint64_t limit = negative ? std::uint64_t{max} + 1 : std::uint64_t{max};
    if (magnitude > limit) {
        value = negative ? min : max;
        failed_ = true;
        return;
    }
    const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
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
