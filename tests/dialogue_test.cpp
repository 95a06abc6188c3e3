#include "dialogue.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference.hpp"
#include "test_streams.hpp"

namespace suma {
namespace {

std::string converse(std::string_view input, std::size_t piece_size = 1 << 16) {
    test::PieceSource source(input, piece_size);
    test::StringSink sink;
    ConsoleOutput output(sink);
    ConsoleInput in(source, &output);
    run_dialogue(in, output);
    output.flush();
    return sink.text;
}

TEST(Dialogue, WorkedExamples) {
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"3 2 4 9", "n=nr=nr=nr=suma=7"},
        {"3\n2\n4\n9\n", "n=nr=nr=nr=suma=7"},
        {"3\t2\t4\t9", "n=nr=nr=nr=suma=7"},
        {"1 7", "n=nr=suma=7"},
        {"5 7 8 15 1 25", "n=nr=nr=nr=nr=nr=suma=17"},
        {"0 5", "n=suma=0"},
        {"-3 5", "n=suma=0"},
        {"", "n=suma=0"},
        {"x", "n=suma=0"},
        {"3", "n=nr=nr=nr=suma=0"},
        {"3 5", "n=nr=nr=nr=suma=15"},
        {"3 5 x 7", "n=nr=nr=nr=suma=5"},
        {"2 3 -99999999999", "n=nr=nr=suma=3"},
        {"1 99999999999", "n=nr=suma=2147483647"},
        {"3 99999999999 2", "n=nr=nr=nr=suma=6442450941"},
        {"2 2147483647 2147483647", "n=nr=nr=suma=4294967294"},
        {"2 4.5 9", "n=nr=nr=suma=2"},
    };
    for (const Case& c : cases) EXPECT_EQ(converse(c.input), c.output) << c.input;
}

// The largest count with one number after it: every other iteration repeats
// the prompt and the share. Counts the bytes rather than keeping them.
TEST(Dialogue, LargestCountRepeatsTheLastShare) {
    class TailSink : public ByteSink {
    public:
        void write(const char* data, std::size_t size) override {
            bytes += size;
            tail.append(data, size);
            if (tail.size() > 64) tail.erase(0, tail.size() - 64);
        }
        std::uint64_t bytes = 0;
        std::string tail;
    };
    test::PieceSource source("2147483647 5");
    TailSink sink;
    ConsoleOutput output(sink);
    ConsoleInput in(source, &output);
    run_dialogue(in, output);
    output.flush();
    const std::string total = "suma=10737418235";  // 2147483647 * 5
    EXPECT_EQ(sink.bytes, 2 + 3 * std::uint64_t{2147483647} + total.size());
    EXPECT_EQ(sink.tail.substr(sink.tail.size() - total.size() - 6), "nr=nr=" + total);
}

TEST(Dialogue, MatchesTheReferenceOnGeneratedInput) {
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
