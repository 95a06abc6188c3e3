#pragma once

// In-memory sources and sinks for driving the console streams in tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "suma/console/byte_stream.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#endif

namespace suma::test {

// Hands out a fixed text in pieces: the given piece sizes in turn, the last of
// them again and again, so that the reader meets a block boundary wherever a
// test wants one. Counts the reads and the bytes, and throws if it is read again after it
// has reported the end.
class PieceSource : public ByteSource {
public:
    explicit PieceSource(std::string_view text, std::size_t piece_size = 1 << 16)
        : PieceSource(text, std::vector<std::size_t>{piece_size}) {}

    PieceSource(std::string_view text, std::vector<std::size_t> piece_sizes)
        : text_(text), piece_sizes_(std::move(piece_sizes)) {
        if (piece_sizes_.empty() || std::count(piece_sizes_.begin(), piece_sizes_.end(), 0) > 0)
            throw std::invalid_argument("piece sizes must be positive");
    }

    std::size_t read(char* buffer, std::size_t size) override {
        if (ended_) throw std::logic_error("read again after the end of the input");
        const std::size_t piece = piece_sizes_[std::min(reads_, piece_sizes_.size() - 1)];
        const std::size_t count = std::min({size, piece, text_.size()});
        std::copy_n(text_.data(), count, buffer);
        text_.remove_prefix(count);
        handed_out_ += count;
        ended_ = count == 0;
        ++reads_;
        return count;
    }

    std::size_t reads() const { return reads_; }
    // Returns how many bytes of the text the reads have handed out.
    std::size_t handed_out() const { return handed_out_; }

private:
    std::string_view text_;
    std::size_t handed_out_ = 0;
    std::vector<std::size_t> piece_sizes_;
    std::size_t reads_ = 0;
    bool ended_ = false;
};

// Keeps everything written, and counts the writes.
class StringSink : public ByteSink {
public:
    void write(const char* data, std::size_t size) override {
        text.append(data, size);
        ++writes;
    }

    std::string text;
    std::size_t writes = 0;
};

// Counts the bytes and the writes, and keeps only the last bytes, for output
// too large to keep.
class TailSink : public ByteSink {
public:
    void write(const char* data, std::size_t size) override {
        bytes += size;
        ++writes;
        tail.append(data, size);
        if (tail.size() > kept) tail.erase(0, tail.size() - kept);
    }

    static constexpr std::size_t kept = 64;
    std::uint64_t bytes = 0;
    std::size_t writes = 0;
    std::string tail;
};

#ifndef _WIN32
// A regular file with the given text, open for reading from its start, and
// removed when it goes away.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view text) {
        char name[] = "/tmp/suma-test-XXXXXX";
        descriptor_ = ::mkstemp(name);
        if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "mkstemp");
        ::unlink(name);
        for (std::size_t written = 0; written < text.size();) {
            const ::ssize_t count =
                ::write(descriptor_, text.data() + written, text.size() - written);
            if (count <= 0) throw std::system_error(errno, std::generic_category(), "write");
            written += static_cast<std::size_t>(count);
        }
        ::lseek(descriptor_, 0, SEEK_SET);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { ::close(descriptor_); }

    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};
#endif

}  // namespace suma::test
