#pragma once

#include "suma/console/byte_stream.hpp"

namespace suma {

// Standard input, or another open file descriptor, read straight from it: a
// read returns whatever has arrived, and waits only while nothing has, even
// when the descriptor is non-blocking.
class StandardInput : public ByteSource {
public:
    explicit StandardInput(int descriptor = 0);
    std::size_t read(char* buffer, std::size_t size) override;

    // Moves the offset of the descriptor back over the last count bytes that
    // read() returned, where it is a file, so that whatever reads it next
    // starts with them; a pipe or a terminal, which cannot go back, stays as
    // it is. The caller must not read after this.
    void put_back(std::size_t count);

private:
    int descriptor_;
};

// Standard output, written straight to its file descriptor; a write waits
// while a non-blocking descriptor is full.
class StandardOutput : public ByteSink {
public:
    StandardOutput();
    void write(const char* data, std::size_t size) override;
};

}  // namespace suma
