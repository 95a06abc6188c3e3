#include "suma/console/console_output.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>

namespace suma {

void ConsoleOutput::write(std::string_view text) {
    while (!text.empty()) {
        if (size_ == capacity) flush();
        const std::size_t chunk = std::min(text.size(), capacity - size_);
        if (size_ < copies_end_ && size_ + chunk > copies_start_) copies_length_ = 0;
        std::copy_n(text.data(), chunk, buffer_.data() + size_);
        size_ += chunk;
        text.remove_prefix(chunk);
    }
}

void ConsoleOutput::write_repeated(std::string_view text, std::uint64_t count) {
    while (count > 0 && !text.empty()) {
        const std::uint64_t room = (capacity - size_) / text.size();
        if (room == 0 && size_ > 0) {
            // The copies stay whole in each buffer, so that the next buffer
            // may take them where the last left them.
            flush();
            continue;
        }
        if (room == 0) {  // a text longer than the buffer
            write(text);
            --count;
            continue;
        }
        const auto copies = static_cast<std::size_t>(std::min(count, room));
        const std::size_t end = size_ + copies * text.size();
        extend_copies(text, end);
        size_ = end;
        count -= copies;
    }
}

// Makes the copies of text in the buffer run from size_ to at least end:
// those from an earlier write_repeated() are kept where they line up with
// size_ and hold the same text, as they do from one buffer to the next of a
// long run; the rest are copied after them, doubling each time.
void ConsoleOutput::extend_copies(std::string_view text, std::size_t end) {
    const std::string_view first_copy(buffer_.data() + copies_start_, text.size());
    const bool lined_up = text.size() == copies_length_ && copies_start_ <= size_ &&
                          size_ <= copies_end_ && first_copy == text;
    // Only repeats move size_ within the copies, and write() drops those it
    // writes over, so size_ is between two of them.
    assert(!lined_up || (size_ - copies_start_) % text.size() == 0);
    if (!lined_up) {
        copies_start_ = size_;
        copies_length_ = text.size();
        std::copy(text.begin(), text.end(), buffer_.data() + size_);
        copies_end_ = size_ + text.size();
    }
    while (copies_end_ < end) {
        const std::size_t chunk = std::min(copies_end_ - copies_start_, end - copies_end_);
        std::copy_n(buffer_.data() + copies_start_, chunk, buffer_.data() + copies_end_);
        copies_end_ += chunk;
    }
}

void ConsoleOutput::write_number(std::int64_t value) {
    char digits[20];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    write({digits, static_cast<std::size_t>(result.ptr - digits)});
}

void ConsoleOutput::flush() {
    if (size_ == 0) return;
    const std::size_t size = size_;
    size_ = 0;
    sink_.write(buffer_.data(), size);
}

}  // namespace suma
