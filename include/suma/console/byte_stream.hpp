#pragma once

#include <cstddef>
#include <system_error>

namespace suma {

// Where the program's input bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Reads what is available, at most size bytes, waiting only while nothing
    // is. Returns the count read, 0 only at the end of the input; throws
    // ReadError if the input cannot be read.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// Where the program's output bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Writes all size bytes; throws WriteError if they cannot be written.
    virtual void write(const char* data, std::size_t size) = 0;
};

class ReadError : public std::system_error {
public:
    using std::system_error::system_error;
};

class WriteError : public std::system_error {
public:
    using std::system_error::system_error;
};

}  // namespace suma
