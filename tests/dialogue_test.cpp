#include "program/dialogue.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dialogue_cases.hpp"
#include "implementations.hpp"
#include "factor/divisor_rule.hpp"
#include "reference.hpp"
#include "test_streams.hpp"

namespace suma {
namespace {

// The dialogue with the fast paths of each implementation.
class Dialogue : public test::ImplementationTest {
protected:
    std::string converse(std::string_view input, std::size_t piece_size = 1 << 16) {
        test::PieceSource source(input, piece_size);
        test::StringSink sink;
        ConsoleOutput output(sink);
        ConsoleInput in(source, &output, implementation());
        run_dialogue(in, output, implementation());
        output.flush();
        return sink.text;
    }
};
SUMA_TEST_EVERY_IMPLEMENTATION(Dialogue);

TEST_P(Dialogue, PrintsExactlyTheDialogue) {
    for (const test::DialogueCase& c : test::dialogue_cases) {
        EXPECT_EQ(converse(c.input), c.output) << "input: \"" << c.input << '"';
        EXPECT_EQ(converse(c.input, 1), c.output) << "input in single bytes: \"" << c.input << '"';
    }
}

// A large input that is all in the buffer when it is wanted, as from a file:
// the output goes out in full buffers, with one write at most before each
// read and one at the end. The total is that of the shares one by one.
TEST_P(Dialogue, WritesInFullBuffers) {
    constexpr int count = 1'000'000;
    std::mt19937 generator(13);
    std::uniform_int_distribution<std::int32_t> any(-100, INT32_MAX), small(0, 70'000);
    std::string input = std::to_string(count) + "\n";
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const std::int32_t nr = i % 3 == 0 ? small(generator) : any(generator);
        input += std::to_string(nr) + (i % 7 == 0 ? " " : "\n");
        total += divisor_share(nr);
    }
    test::PieceSource source(input);
    test::TailSink sink;
    ConsoleOutput output(sink);
    ConsoleInput in(source, &output, implementation());
    run_dialogue(in, output, implementation());
    output.flush();
    const std::string ending = "nr=suma=" + std::to_string(total);
    EXPECT_TRUE(sink.tail.ends_with(ending)) << sink.tail;
    EXPECT_EQ(sink.bytes, 2 + 3 * std::uint64_t{count} + ending.size() - 3);
    EXPECT_LE(sink.writes, source.reads() + sink.bytes / 65536 + 1);
}

TEST_P(Dialogue, MatchesTheReferenceOnGeneratedInput) {
    const std::string_view tokens[] = {
        "0",  "1", "2", "3", "4", "9",          "49",         "97",          "-5",    " ",  "\n",
        "\t", "x", "+", "-", ".", "2147483647", "2147483648", "-2147483649", "46337", "000"};
    std::mt19937 generator(3);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1);
    std::uniform_int_distribution<int> count(-1, 8), length(0, 20);
    for (int trial = 0; trial < 2000; ++trial) {
        std::string input = std::to_string(count(generator)) + " ";
        for (int token = length(generator); token > 0; --token) input += tokens[pick(generator)];
        const std::string expected = test::reference_dialogue(input);
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, input.size()})
            ASSERT_EQ(converse(input, piece), expected) << "input: \"" << input << '"';
    }
}

}  // namespace
}  // namespace suma
