#pragma once

// In-memory sources and sinks for driving the console streams in tests.

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "byte_stream.hpp"

namespace suma::test {

// Hands out a fixed text at most piece_size bytes per read, so that the
// reader meets a block boundary every piece_size bytes; counts the reads.
class PieceSource : public ByteSource {
public:
    explicit PieceSource(std::string_view text, std::size_t piece_size = 1 << 16)
        : text_(text), piece_size_(piece_size) {}

    std::size_t read(char* buffer, std::size_t size) override {
        if (ended_) throw std::logic_error("read again after the end of the input");
        const std::size_t count = std::min({size, piece_size_, text_.size()});
        std::copy_n(text_.data(), count, buffer);
        text_.remove_prefix(count);
        ended_ = count == 0;
        ++reads_;
        return count;
    }

    std::size_t reads() const { return reads_; }

private:
    std::string_view text_;
    std::size_t piece_size_;
    std::size_t reads_ = 0;
    bool ended_ = false;
};

class StringSink : public ByteSink {
public:
    void write(const char* data, std::size_t size) override {
        text.append(data, size);
        ++writes;
    }

    std::string text;
    std::size_t writes = 0;
};

}  // namespace suma::test
