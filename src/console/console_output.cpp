#include "console/console_output.hpp"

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
    while (count > 0 && !text.empty()) {
        if (size_ == capacity) flush();
        const std::uint64_t room = (capacity - size_) / text.size();
        if (room == 0) {  // one copy straddles the end of the buffer
            write(text);
            --count;
            continue;
        }
        // As many whole copies as fit: one, then the copies so far copied
        // after themselves, doubling each time.
        const auto copies = static_cast<std::size_t>(std::min(count, room));
        const std::size_t bytes = copies * text.size();
        char* const start = buffer_.data() + size_;
        std::copy(text.begin(), text.end(), start);
        for (std::size_t done = text.size(); done < bytes;) {
            const std::size_t chunk = std::min(done, bytes - done);
            std::copy_n(start, chunk, start + done);
            done += chunk;
        }
        size_ += bytes;
        count -= copies;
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
