// libFuzzer target: runs the whole dialogue over arbitrary bytes, handed to
// the reader in arbitrary pieces, and compares the output with the reference
// built on the standard library's own extraction and trial division.
//
// The first byte of the data chooses the piece sizes; the rest is the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "console/console_input.hpp"
#include "console/console_output.hpp"
#include "program/dialogue.hpp"
#include "reference.hpp"
#include "test_streams.hpp"

namespace {

// Hands out the input in pieces whose sizes follow a small generator
// seeded from the data: 1 to 64 bytes at a time.
class ScatteredSource : public suma::ByteSource {
public:
    ScatteredSource(std::string_view text, std::uint8_t seed) : text_(text), state_(seed | 1u) {}

    std::size_t read(char* buffer, std::size_t size) override {
        if (ended_) std::abort();  // the end of the input is final
        state_ = state_ * 1103515245u + 12345u;
        const std::size_t piece = 1 + (state_ >> 16) % 64;
        const std::size_t count = std::min({size, piece, text_.size()});
        std::copy_n(text_.data(), count, buffer);
        text_.remove_prefix(count);
        ended_ = count == 0;
        return count;
    }

private:
    std::string_view text_;
    std::uint32_t state_;
    bool ended_ = false;
};

// The count, read as the program reads it, bounds the reference's work.
constexpr std::int32_t max_count = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::istringstream count_reader{std::string(input)};
    std::int32_t n = 0;
    count_reader >> n;
    if (n > max_count) return -1;  // not worth keeping: the reference would loop too long

    ScatteredSource source(input, data[0]);
    suma::test::StringSink sink;
    suma::ConsoleOutput output(sink);
    suma::ConsoleInput reader(source, &output);
    suma::run_dialogue(reader, output);
    output.flush();
    if (sink.text != suma::test::reference_dialogue(input)) std::abort();
    return 0;
}
