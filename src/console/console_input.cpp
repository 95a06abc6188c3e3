#include "suma/console/console_input.hpp"

#include <algorithm>
#include <limits>

#include "console/number_syntax.hpp"

namespace suma {
namespace {

// A magnitude that already exceeds every 32-bit bound; digits added to it
// leave it there, so overflow is judged by value, however many digits follow.
constexpr std::uint64_t saturated = std::uint64_t{1} << 32;

}  // namespace

ConsoleInput::ConsoleInput(ByteSource& source, ConsoleOutput* tied_output,
                           simd::Implementation implementation)
    : source_(source), tied_output_(tied_output), implementation_(implementation) {
    std::fill_n(buffer_.data(), block_scan_margin_before, ' ');
    std::fill_n(data(), block_scan_margin_after, block_scan_fence);
}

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
    const char* const start = data() + position_;
    const BlockScan scan = scan_blocks(start, data() + size_, numbers, implementation_);
    position_ += static_cast<std::size_t>(scan.stop - start);
    return scan.count;
}

bool ConsoleInput::fill() {
    if (position_ < size_) return true;
    if (at_end_) return false;
    if (tied_output_ != nullptr) tied_output_->flush();
    // The buffer counts as consumed until the read returns: a read that
    // throws leaves nothing unconsumed.
    position_ = size_ = 0;
    size_ = source_.read(data(), capacity);
    std::fill_n(data() + size_, block_scan_margin_after, block_scan_fence);
    at_end_ = size_ == 0;
    return !at_end_;
}

bool ConsoleInput::skip_whitespace() {
    while (fill()) {
        while (position_ < size_ && is_whitespace(data()[position_])) ++position_;
        if (position_ < size_) return true;
    }
    return false;
}

void ConsoleInput::take_sign(bool& negative) {
    const char c = data()[position_];  // skip_whitespace() left a byte here
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++position_;
    }
}

std::uint64_t ConsoleInput::take_digits(std::uint64_t& magnitude) {
    std::uint64_t count = 0;
    while (fill()) {
        const std::size_t start = position_;
        while (position_ < size_ && is_digit(data()[position_])) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(data()[position_] - '0');
            if (magnitude > saturated) magnitude = saturated;
            ++position_;
        }
        count += position_ - start;
        if (position_ < size_) break;  // a byte that is not a digit ends the number
    }
    return count;
}

}  // namespace suma
