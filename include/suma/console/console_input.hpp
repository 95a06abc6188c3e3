#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "suma/console/block_scan.hpp"
#include "suma/console/byte_stream.hpp"
#include "suma/console/console_output.hpp"

namespace suma {

// Input read from a source in large blocks, with the rules of the standard
// formatted extraction of a signed decimal integer in the classic locale.
// Before every read from the source, which may wait, the tied output is
// flushed, so whatever was written (a prompt) is visible while the program
// waits.
class ConsoleInput {
public:
    // The fast scan of read_buffered() uses the given implementation, which
    // must run here.
    explicit ConsoleInput(ByteSource& source, ConsoleOutput* tied_output = nullptr,
                          simd::Implementation implementation = simd::active_implementation());
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // Reads the next number into value, as `stream >> value` does:
    // - if the input has failed or ended, stores nothing and fails it;
    // - skips whitespace (" \t\n\v\f\r"); the end here stores nothing and
    //   fails the input;
    // - takes an optional sign and every decimal digit after it;
    // - with no digit, stores 0 and fails the input;
    // - beyond the 32-bit range, stores the nearer bound and fails the input.
    // The first byte that is not part of the number stays for the next read.
    void read(std::int32_t& value);

    // Reads the numbers that follow into numbers, up to its size, for as long
    // as each is already buffered whole and reads without failing; never
    // waits. Returns how many it read; what it leaves is for read(). Reading
    // them one by one with read() would give the same values and state.
    std::size_t read_buffered(std::span<std::int32_t> numbers);

    // Returns whether the next read can still store a value: the input has
    // neither failed nor reached its end.
    bool good() const { return !failed_ && !at_end_; }
    bool failed() const { return failed_; }
    bool at_end() const { return at_end_; }

    // Returns how many of the bytes read from the source the reads have not
    // consumed: those after the last byte a read took, which include the byte
    // that ended the last number and anything after a failed read.
    std::size_t unconsumed() const { return size_ - position_; }

private:
    static constexpr std::size_t capacity = std::size_t{64} * 1024;

    // Returns whether bytes are buffered, reading a block if none are; once
    // the source has ended it is never read again.
    bool fill();
    bool skip_whitespace();
    void take_sign(bool& negative);
    // Adds the digits that follow to magnitude, which stops at 2^32, beyond
    // every 32-bit bound; returns how many there were.
    std::uint64_t take_digits(std::uint64_t& magnitude);

    // The buffered bytes, with the margins that scan_blocks() reads.
    char* data() { return buffer_.data() + block_scan_margin_before; }

    ByteSource& source_;
    ConsoleOutput* tied_output_;
    simd::Implementation implementation_;
    std::array<char, block_scan_margin_before + capacity + block_scan_margin_after> buffer_;
    std::size_t position_ = 0;
    std::size_t size_ = 0;
    bool failed_ = false;
    bool at_end_ = false;
};

}  // namespace suma
