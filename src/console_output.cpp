/*
 * Gathers output in a fixed buffer that goes to the sink when more text meets it full, or on
 * flush(); long repetitions go out as prebuilt blocks.
 */
#include "console_output.hpp"

#include <algorithm>
#include <charconv>

namespace suma {

void ConsoleOutput::write(std::string_view text) {
    while (!text.empty()) {
        if (size_ == capacity) flush();
        const std::size_t chunk = std::min(text.size(), capacity - size_);
        std::copy_n(text.data(), chunk, buffer_.data() + size_);
        size_ += chunk;
        text.remove_prefix(chunk);
    }
}

void ConsoleOutput::write_repeated(std::string_view text, std::uint64_t count) {
    // Empty text would divide by zero below, and text longer than the buffer would give blocks of
    // no copies, which never use up count.
    if (text.empty() || text.size() > capacity) {
        for (; count > 0; --count) write(text);
        return;
    }
    for (; count > 0 && size_ + text.size() <= capacity; --count) write(text);
    if (count == 0) return;
    flush();
    // A block of whole copies, written as it stands for as long as it fits
    // what is left; its prefix then holds the remainder.
    const std::size_t copies_per_block = capacity / text.size();
    for (std::size_t copy = 0; copy < copies_per_block; ++copy)
        std::copy(text.begin(), text.end(), buffer_.data() + copy * text.size());
    // With capacity 8 and 3 bytes of text, 5 copies left go out as two blocks of 2, and size_
    // becomes 3.
    for (; count >= copies_per_block; count -= copies_per_block)
        sink_.write(buffer_.data(), copies_per_block * text.size());
    size_ = static_cast<std::size_t>(count) * text.size();
}

void ConsoleOutput::write_number(std::int64_t value) {
    // The longest value, -9223372036854775808, takes exactly 20 characters.
    char digits[20];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    write({digits, static_cast<std::size_t>(result.ptr - digits)});
}

void ConsoleOutput::flush() {
    if (size_ == 0) return;
    const std::size_t size = size_;
    // Reset first, so if the sink throws, these bytes are not sent again.
    size_ = 0;
    sink_.write(buffer_.data(), size);
}

}  // namespace suma
