#pragma once

#include "console/byte_stream.hpp"

namespace suma {

// Standard input, or another open file descriptor, read straight from it: a
// read returns whatever has arrived, and waits only while nothing has.
class StandardInput : public ByteSource {
public:
    explicit StandardInput(int descriptor = 0);
    std::size_t read(char* buffer, std::size_t size) override;

private:
    int descriptor_;
};

// Standard output, written straight to its file descriptor.
class StandardOutput : public ByteSink {
public:
    StandardOutput();
    void write(const char* data, std::size_t size) override;
};

}  // namespace suma
