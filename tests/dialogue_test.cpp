#include "suma/program/dialogue.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dialogue_cases.hpp"
#include "implementations.hpp"
#include "random_tokens.hpp"
#include "reference.hpp"
#include "suma/factor/divisor_rule.hpp"
#include "test_streams.hpp"

namespace suma {
namespace {

// The dialogue with the fast paths of each implementation.
class Dialogue : public test::ImplementationTest {
protected:
    struct Talk {
        std::string output;
        // What the source handed out, less what the reader still holds.
        std::size_t consumed;
    };

    // Runs the dialogue on the input handed over in the given pieces.
    Talk talk(std::string_view input, std::vector<std::size_t> pieces) {
        test::PieceSource source(input, std::move(pieces));
        test::StringSink sink;
        ConsoleOutput output(sink);
        ConsoleInput in(source, &output, implementation());
        run_dialogue(in, output, implementation());
        output.flush();
        return {sink.text, source.handed_out() - in.unconsumed()};
    }

    std::string converse(std::string_view input, std::size_t piece_size = 1 << 16) {
        return talk(input, {piece_size}).output;
    }

    // Returns how many bytes of input the dialogue consumes.
    std::size_t consumed_by_dialogue(std::string_view input, std::vector<std::size_t> pieces) {
        return talk(input, std::move(pieces)).consumed;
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
// read and one at the end. The total is that of the numbers' factors one by one.
TEST_P(Dialogue, WritesInFullBuffers) {
    constexpr int count = 1'000'000;
    std::mt19937 generator(13);
    std::uniform_int_distribution<std::int32_t> any(-100, INT32_MAX), small(0, 70'000);
    std::string input = std::to_string(count) + "\n";
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const std::int32_t nr = i % 3 == 0 ? small(generator) : any(generator);
        input += std::to_string(nr) + (i % 7 == 0 ? " " : "\n");
        total += smallest_prime_factor_or_zero(nr);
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
    for (int trial = 0; trial < 2000; ++trial) {
        const std::string input = test::random_dialogue(generator, tokens, 20);
        const std::string expected = test::reference_dialogue(input);
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, input.size()})
            ASSERT_EQ(converse(input, piece), expected) << "input: \"" << input << '"';
    }
}

// The dialogue stops consuming where the standard streams stop: a program
// after it that shares the input starts with the first byte it did not use.
TEST_P(Dialogue, ConsumesWhatTheReferenceDialogueConsumes) {
    for (const test::DialogueCase& c : test::dialogue_cases) {
        const std::size_t expected = test::reference_consumed(c.input);
        EXPECT_EQ(consumed_by_dialogue(c.input, {1 << 16}), expected)
            << "input: \"" << c.input << '"';
        EXPECT_EQ(consumed_by_dialogue(c.input, {1}), expected) << "input: \"" << c.input << '"';
    }
    const std::string_view tokens[] = {"0",  "2", "9", "49", "-5", "+7",         " ",  "\n",
                                       "\t", "x", "+", "-",  ".",  "2147483648", "000"};
    std::mt19937 generator(5);
    for (int trial = 0; trial < 2000; ++trial) {
        const std::string input = test::random_dialogue(generator, tokens, 20);
        const std::size_t expected = test::reference_consumed(input);
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, input.size()})
            ASSERT_EQ(consumed_by_dialogue(input, {piece}), expected)
                << "input: \"" << input << "\" in pieces of " << piece;
    }
}

// Counts reached in the middle of a long input, in the fast scan's batches
// or one number at a time, whatever ends the last number and wherever the
// blocks end.
TEST_P(Dialogue, ConsumesUpToTheLastNumberOfTheCount) {
    const std::string_view endings[] = {" 5", "\n", "-3", "+3", "x", "7", ""};
    std::mt19937 generator(31);
    std::uniform_int_distribution<std::int32_t> any(-1000, INT32_MAX);
    std::uniform_int_distribution<std::size_t> cut(1, 1 << 16);
    for (int count : {1, 255, 256, 257, 10'000, 20'000}) {
        std::string numbers;
        for (int i = 0; i < count; ++i) numbers += std::to_string(any(generator)) + "\n ";
        numbers.erase(numbers.size() - 2);  // the last number's own ending follows
        for (std::string_view ending : endings) {
            const std::string input =
                std::to_string(count) + "\n" + numbers + std::string(ending) + " 11 12\n";
            const std::size_t expected = test::reference_consumed(input);
            for (std::size_t piece : {std::size_t{1} << 16, cut(generator), cut(generator)})
                ASSERT_EQ(consumed_by_dialogue(input, {piece}), expected)
                    << count << " numbers, then \"" << ending << "\", in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace suma
