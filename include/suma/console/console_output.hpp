#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "suma/console/byte_stream.hpp"

namespace suma {

// Output collected in a fixed buffer and handed to the sink in large writes,
// only when the buffer fills and on flush(); the owner must flush() before
// the output goes away.
class ConsoleOutput {
public:
    explicit ConsoleOutput(ByteSink& sink) : sink_(sink) {}
    ~ConsoleOutput() { assert(size_ == 0 && "flush() before the output goes away"); }
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    void write(std::string_view text);

    // Writes text count times over, as fast as the sink takes whole buffers.
    void write_repeated(std::string_view text, std::uint64_t count);

    // Writes value in decimal: a leading '-' when negative, no other sign,
    // padding or grouping.
    void write_number(std::int64_t value);

    // Hands everything buffered to the sink; throws WriteError as it does.
    void flush();

    // The most the output hands to the sink in one write.
    static constexpr std::size_t capacity = std::size_t{64} * 1024;

private:
    void extend_copies(std::string_view text, std::size_t end);

    ByteSink& sink_;
    std::array<char, capacity> buffer_;
    std::size_t size_ = 0;
    // Where the buffer holds whole copies of the text last repeated, at least
    // one, and its length, 0 when there are none; a flush leaves them in
    // place, so a long run of repeats copies the text only into its first
    // buffer or two.
    std::size_t copies_start_ = 0, copies_end_ = 0, copies_length_ = 0;
};

}  // namespace suma
