#include "console_input.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_streams.hpp"

namespace suma {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr std::int32_t untouched = -7777777;

// Describes the reads of input until the first that fails, each as the value
// stored ("_" if none), then "!" if the input has failed and "$" if it is at
// its end.
std::string trace(std::string_view input, std::size_t piece_size = 1 << 16) {
    test::PieceSource source(input, piece_size);
    ConsoleInput reader(source);
    std::string text;
    do {
        if (!text.empty()) text += ' ';
        std::int32_t value = untouched;
        reader.read(value);
        text += value == untouched ? "_" : std::to_string(value);
        if (reader.failed()) text += '!';
        if (reader.at_end()) text += '$';
    } while (!reader.failed());
    return text;
}

std::string reference_trace(std::string_view input) {
    std::istringstream stream{std::string(input)};
    std::string text;
    do {
        if (!text.empty()) text += ' ';
        std::int32_t value = untouched;
        stream >> value;
        text += value == untouched ? "_" : std::to_string(value);
        if (stream.fail()) text += '!';
        if (stream.eof()) text += '$';
    } while (!stream.fail());
    return text;
}

struct TokenCase {
    std::string input;
    std::string reads;
};

void expect_traces(const std::vector<TokenCase>& cases) {
    for (const TokenCase& c : cases) {
        EXPECT_EQ(trace(c.input), c.reads) << "input: \"" << c.input << '"';
        // The same bytes one at a time: every block boundary falls somewhere.
        EXPECT_EQ(trace(c.input, 1), c.reads) << "input in single bytes: \"" << c.input << '"';
    }
}

TEST(ConsoleInput, ValidNumbers) {
    expect_traces({
        {"7", "7$ _!$"},
        {"7\n", "7 _!$"},
        {"+7 -7 -0 +0", "7 -7 0 0$ _!$"},
        {" \t\n\v\f\r42 \t\n\v\f\r", "42 _!$"},
        {"12-5", "12 -5$ _!$"},
        {"1+2", "1 2$ _!$"},
        {"0010 010 08", "10 10 8$ _!$"},
        {std::string(38, '0') + "42", "42$ _!$"},
        {"-" + std::string(100, '0') + "2147483648", "-2147483648$ _!$"},
        {"2147483647 -2147483648\n", "2147483647 -2147483648 _!$"},
        {"3.14", "3 0!"},
        {"12abc", "12 0!"},
        {"5\0"s + "6", "5 0!"},
    });
}

TEST(ConsoleInput, InvalidNumbers) {
    expect_traces({
        {"", "_!$"},
        {" \n\t ", "_!$"},
        {"abc", "0!"},
        {"-", "0!$"},
        {"+", "0!$"},
        {"- 5", "0!"},
        {"+-5", "0!"},
        {"--5", "0!"},
        {".5", "0!"},
        {"0x1A", "0 0!"},
        {"\xA0"
         "5",
         "0!"},
        {"\x80"
         "5",
         "0!"},
        {"\0"
         "5"s,
         "0!"},
        {"\x1c"
         "5",
         "0!"},
    });
}

TEST(ConsoleInput, OutOfRangeNumbers) {
    expect_traces({
        {"2147483648", "2147483647!$"},
        {"-2147483649", "-2147483648!$"},
        {"4294967296 1", "2147483647!"},
        {"99999999999999999999999999999 1", "2147483647!"},
        {"-99999999999999999999999999999 1", "-2147483648!"},
        {"00000000000000000000000000000002147483648", "2147483647!$"},
        {"18446744073709551617", "2147483647!$"},
    });
}

TEST(ConsoleInput, StopsAtAFailureForGood) {
    test::PieceSource source("x 1 2 3");
    ConsoleInput input(source);
    std::int32_t value = 5;
    input.read(value);
    EXPECT_EQ(value, 0);
    value = 5;
    input.read(value);
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(input.failed());
}

TEST(ConsoleInput, NeverReadsAgainAfterTheEnd) {
    test::PieceSource source("5");  // throws if read again after it has ended
    ConsoleInput input(source);
    std::int32_t value = 0;
    for (int read = 0; read < 10; ++read) input.read(value);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(source.reads(), 2u);
}

// Random byte strings drawn from the bytes that matter to the reader, read
// whole and in pieces of every size, against std::istream's own extraction.
TEST(ConsoleInput, MatchesStandardExtractionOnGeneratedInput) {
    const std::string_view alphabet[] = {
        "0",           "1",          "2",          "5",          "9",          "00",
        "000000000",   "+",          "-",          " ",          "\t",         "\n",
        "\r",          "\v",         "\f",         ".",          "x",          "a",
        "\0"sv,        "\x80",       "\xff",       "2147483647", "2147483648", "-2147483648",
        "-2147483649", "4294967296", "99999999999"};
    std::mt19937 generator(42);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string input;
        for (int token = length(generator); token > 0; --token) input += alphabet[pick(generator)];
        const std::string expected = reference_trace(input);
        for (std::size_t piece = 1; piece <= input.size() + 1; ++piece)
            ASSERT_EQ(trace(input, piece), expected)
                << "input: \"" << input << "\" in pieces of " << piece;
    }
}

// read_buffered() takes only what read() would read the same way: a mix of
// the two, on long generated inputs in pieces, stores the same values and
// ends in the same state as read() alone.
TEST(ConsoleInput, ReadBufferedAgreesWithRead) {
    const std::string_view tokens[] = {"0",
                                       "7",
                                       "42",
                                       "-13",
                                       "+8",
                                       "12345678",
                                       "123456789",
                                       "1234567890",
                                       "2147483647",
                                       "-2147483648",
                                       "2147483648",
                                       "-2147483649",
                                       "0000000000000000000000007",
                                       "99999999999999999",
                                       "1234567890123456",
                                       "123456789012345",
                                       " ",
                                       "\n",
                                       "\t",
                                       "\r\n",
                                       "  ",
                                       "x",
                                       "-",
                                       "+",
                                       "1.5"};
    std::mt19937 generator(11);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1);
    std::uniform_int_distribution<int> length(0, 60);
    std::uniform_int_distribution<std::size_t> batch(1, 40);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string input;
        for (int token = length(generator); token > 0; --token) {
            input += tokens[pick(generator)];
            input += trial % 2 == 0 ? "\n" : "";
        }
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{5}, std::size_t{17}, std::size_t{1} << 16}) {
            test::PieceSource expected_source(input, piece), source(input, piece);
            ConsoleInput expected(expected_source), mixed(source);
            std::vector<std::int32_t> expected_values, values;
            while (!expected.failed()) {
                std::int32_t value = untouched;
                expected.read(value);
                expected_values.push_back(value);
            }
            std::array<std::int32_t, 40> buffered;
            while (!mixed.failed()) {
                std::int32_t value = untouched;
                mixed.read(value);
                values.push_back(value);
                const std::size_t count =
                    mixed.read_buffered(std::span(buffered).first(batch(generator)));
                values.insert(values.end(), buffered.begin(), buffered.begin() + count);
            }
            ASSERT_EQ(values, expected_values)
                << "input: \"" << input << "\" in pieces of " << piece;
            ASSERT_EQ(mixed.at_end(), expected.at_end()) << "input: \"" << input << '"';
        }
    }
}

TEST(ConsoleInput, FlushesTheTiedOutputBeforeEveryReadFromTheSource) {
    class WatchingSource : public ByteSource {
    public:
        explicit WatchingSource(const test::StringSink& sink) : sink_(sink) {}
        std::size_t read(char* buffer, std::size_t) override {
            seen.push_back(sink_.text);
            if (seen.size() > 2) return 0;
            buffer[0] = seen.size() == 1 ? '1' : '\n';
            return 1;
        }
        std::vector<std::string> seen;

    private:
        const test::StringSink& sink_;
    };
    test::StringSink sink;
    ConsoleOutput output(sink);
    WatchingSource source(sink);
    ConsoleInput input(source, &output);
    std::int32_t value = 0;
    output.write("n=");
    input.read(value);  // "1" and then "\n": two reads, each after a flush
    output.write("nr=");
    input.read(value);  // the end of the input
    EXPECT_EQ(source.seen, (std::vector<std::string>{"n=", "n=", "n=nr="}));
}

TEST(ConsoleInput, ReadsNothingWhileTheNextNumberIsBuffered) {
    test::StringSink sink;
    ConsoleOutput output(sink);
    test::PieceSource source("3 4 5\n");
    ConsoleInput input(source, &output);
    std::int32_t value = 0;
    for (int read = 0; read < 3; ++read) {
        output.write("nr=");
        input.read(value);
    }
    EXPECT_EQ(value, 5);
    EXPECT_EQ(source.reads(), 1u);
    EXPECT_EQ(sink.text, "nr=");
}

}  // namespace
}  // namespace suma
