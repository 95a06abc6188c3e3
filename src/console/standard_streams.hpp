#pragma once

#include "console/byte_stream.hpp"

namespace suma {

// Standard input, read straight from its file descriptor: a read returns
// whatever has arrived, and waits only while nothing has.
class StandardInput : public ByteSource {
public:
    StandardInput();
    std::size_t read(char* buffer, std::size_t size) override;
};

// Standard output, written straight to its file descriptor.
class StandardOutput : public ByteSink {
public:
    StandardOutput();
    void write(const char* data, std::size_t size) override;
};

}  // namespace suma
