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
#include <vector>

#include "reference.hpp"
#include "suma/console/console_input.hpp"
#include "suma/console/console_output.hpp"
#include "suma/program/dialogue.hpp"
#include "test_streams.hpp"

namespace {

// Returns the sizes of the pieces in which the input is handed to the
// reader: 1 to 64 bytes each, from a small generator seeded by the first
// byte of the data, as many as the input needs.
std::vector<std::size_t> piece_sizes(std::size_t input_size, std::uint8_t seed) {
    std::uint32_t state = seed | 1u;
    std::vector<std::size_t> sizes;
    for (std::size_t covered = 0; covered < input_size || sizes.empty();) {
        state = state * 1103515245u + 12345u;
        sizes.push_back(1 + (state >> 16) % 64);
        covered += sizes.back();
    }
    return sizes;
}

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

    suma::test::PieceSource source(input, piece_sizes(input.size(), data[0]));
    suma::test::StringSink sink;
    suma::ConsoleOutput output(sink);
    suma::ConsoleInput reader(source, &output);
    suma::run_dialogue(reader, output);
    output.flush();
    if (sink.text != suma::test::reference_dialogue(input)) std::abort();
    return 0;
}
