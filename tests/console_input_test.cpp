#include "suma/console/console_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "implementations.hpp"
#include "random_tokens.hpp"
#include "suma/console/standard_streams.hpp"
#include "test_streams.hpp"

namespace suma {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr std::int32_t untouched = -7777777;

// Appends one read to a trace: the value stored ("_" if none), then "!" if
// the input has failed and "$" if it is at its end.
void describe_read(std::string& text, std::int32_t value, bool failed, bool at_end) {
    if (!text.empty()) text += ' ';
    text += value == untouched ? "_" : std::to_string(value);
    if (failed) text += '!';
    if (at_end) text += '$';
}

// Describes the reads of input until the first that fails, the input handed
// over in the given pieces.
std::string trace(std::string_view input, std::vector<std::size_t> pieces) {
    test::PieceSource source(input, std::move(pieces));
    ConsoleInput reader(source);
    std::string text;
    do {
        std::int32_t value = untouched;
        reader.read(value);
        describe_read(text, value, reader.failed(), reader.at_end());
    } while (!reader.failed());
    return text;
}

std::string trace(std::string_view input, std::size_t piece_size = 1 << 16) {
    return trace(input, std::vector<std::size_t>{piece_size});
}

// The same trace, read as the dialogue reads: after each read(), whatever
// read_buffered() takes, up to batch numbers at a time.
std::string buffered_trace(simd::Implementation implementation, ByteSource& source,
                           std::size_t batch = 256) {
    ConsoleInput reader(source, nullptr, implementation);
    std::vector<std::int32_t> buffered(batch, untouched);
    std::string text;
    do {
        std::int32_t value = untouched;
        reader.read(value);
        describe_read(text, value, reader.failed(), reader.at_end());
        const std::size_t count = reader.read_buffered(buffered);
        for (std::size_t i = 0; i < count; ++i)
            describe_read(text, buffered[i], reader.failed(), reader.at_end());
    } while (!reader.failed());
    return text;
}

std::string buffered_trace(simd::Implementation implementation, std::string_view input,
                           std::vector<std::size_t> pieces, std::size_t batch = 256) {
    test::PieceSource source(input, std::move(pieces));
    return buffered_trace(implementation, source, batch);
}

std::string reference_trace(std::string_view input) {
    std::istringstream stream{std::string(input)};
    std::string text;
    do {
        std::int32_t value = untouched;
        stream >> value;
        describe_read(text, value, stream.fail(), stream.eof());
    } while (!stream.fail());
    return text;
}

struct TokenCase {
    std::string input;
    std::string reads;
};

// Every row is checked against the standard library first, so that the
// table itself cannot be wrong.
void expect_traces(const std::vector<TokenCase>& cases) {
    for (const TokenCase& c : cases) {
        EXPECT_EQ(reference_trace(c.input), c.reads) << "row: \"" << c.input << '"';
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
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string input = test::random_tokens(generator, alphabet, 12);
        const std::string expected = reference_trace(input);
        for (std::size_t piece = 1; piece <= input.size() + 1; ++piece)
            ASSERT_EQ(trace(input, piece), expected)
                << "input: \"" << input << "\" in pieces of " << piece;
    }
}

// read_buffered(), whose fast scan each implementation has.
class ReadBuffered : public test::ImplementationTest {};
SUMA_TEST_EVERY_IMPLEMENTATION(ReadBuffered);

// read_buffered() takes only what read() would read the same way: a mix of
// the two, on long generated inputs in pieces, stores the same values and
// ends in the same state as read() alone.
TEST_P(ReadBuffered, AgreesWithRead) {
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
            ConsoleInput expected(expected_source), mixed(source, nullptr, implementation());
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

// Every byte after 0 to 16 digits, with and without a sign, where the fast
// path of read_buffered() meets it: the token comes after a number that read()
// takes, with plenty of bytes after it in the block.
TEST_P(ReadBuffered, EveryByteAfterEveryDigitCount) {
    const std::string_view digit_runs[] = {
        "3141592653589793", "2147483647",      "2147483648",     "0000000000000000",
        "9999999999999999", "000002147483647", "000000012345678"};
    for (std::string_view digits : digit_runs) {
        for (std::string_view sign : {"", "-", "+"}) {
            for (std::size_t count = 0; count <= digits.size(); ++count) {
                for (int byte = 0; byte < 256; ++byte) {
                    const std::string input =
                        "1 " + std::string(sign) + std::string(digits.substr(0, count)) +
                        static_cast<char>(byte) + "5 6" + std::string(20, ' ') + "7\n";
                    const std::string expected = reference_trace(input);
                    ASSERT_EQ(buffered_trace(implementation(), input, {1 << 16}), expected)
                        << "byte " << byte << " after \"" << sign << digits.substr(0, count) << '"';
                    ASSERT_EQ(trace(input), expected) << "byte " << byte;
                }
            }
        }
    }
}

// Tokens of every length up to 20 bytes, with the end of the block at every
// distance from their start, so that each one is read whole, cut short, or
// just ended by the last byte of the block. The buffer was filled before with
// bytes that read as digits, or as blanks, past where the block ends: a reader
// that looks past its data sees them.
TEST_P(ReadBuffered, TokensCutAtEveryDistanceFromTheBlockEnd) {
    const std::string digits = "98765432109876543210";
    std::vector<std::string> tokens;
    for (std::size_t length = 1; length <= 20; ++length) {
        tokens.push_back(digits.substr(0, length));
        tokens.push_back(std::string(length - 1, '0') + "7");
        if (length < 2) continue;
        tokens.push_back(std::string(1, '-').append(length - 2, '0').append("1"));
        tokens.push_back(std::string(1, '+').append(digits, 0, length - 1));
    }
    const std::string stale_fills[] = {std::string(63, '0') + " ", std::string(64, ' ')};
    for (const std::string& fill : stale_fills) {
        for (const std::string& token : tokens) {
            std::string input = fill;
            input.append("1 ").append(token).append("2 34 ").append(token).append("\n5");
            const std::string expected = reference_trace(input);
            for (std::size_t cut = 0; cut <= token.size() + 20; ++cut) {
                const std::vector<std::size_t> pieces = {fill.size(), 2 + cut, 1 << 16};
                ASSERT_EQ(buffered_trace(implementation(), input, pieces), expected)
                    << "token \"" << token << "\" cut after " << cut << " bytes, after \""
                    << fill.substr(0, 1) << '"';
                ASSERT_EQ(buffered_trace(implementation(), input, pieces, 1), expected)
                    << "one at a time";
                ASSERT_EQ(trace(input, pieces), expected) << "read() alone";
            }
        }
    }
}

// Inputs of several read blocks, handed over in pieces larger than a block,
// as a regular file is, and from a regular file itself: every block refilled
// whole, with numbers cut at every block boundary.
TEST_P(ReadBuffered, ReadsInputsOfManyBlocks) {
    std::mt19937 generator(67);
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
    std::string input;
    while (input.size() < std::size_t{5} * 65536)
        input += std::to_string(any(generator)) + " \n"[generator() % 2];
    const std::string expected = reference_trace(input);
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{1} << 20, std::size_t{65537}})
        ASSERT_EQ(buffered_trace(implementation(), input, {piece}), expected) << piece;
    const test::TemporaryFile file(input);
    StandardInput standard_input(file.descriptor());
    EXPECT_EQ(buffered_trace(implementation(), standard_input), expected);
}

// Returns how many bytes of the input the reads have consumed: what the
// source has handed out, less what the reader holds for the next read.
std::size_t consumed(const test::PieceSource& source, const ConsoleInput& reader) {
    return source.handed_out() - reader.unconsumed();
}

// Returns how many bytes the standard extraction has consumed from stream;
// its buffer tells, whatever the state of the stream.
std::size_t consumed(std::istringstream& stream) {
    return static_cast<std::size_t>(
        stream.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
}

// After every read, the reader has consumed what `stream >> value` consumes:
// the bytes of the number and the whitespace before it, not the byte that
// ended it; after a failure on a letter nothing more, after a lone sign the
// sign, and at the end everything. A few reads after the first failure
// consume nothing.
TEST(ConsoleInput, ConsumesWhatStandardExtractionConsumes) {
    const std::string_view alphabet[] = {
        "0",    "7", "42", "00",   "+",    "-",          " ",          "\t",          "\n",
        "\r\n", ".", "x",  "\0"sv, "\xff", "2147483647", "2147483648", "-99999999999"};
    std::mt19937 generator(17);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string input = test::random_tokens(generator, alphabet, 14);
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, input.size() + 1}) {
            std::istringstream stream{input};
            test::PieceSource source(input, piece);
            ConsoleInput reader(source);
            for (int read = 1, after_failure = 0; after_failure < 3; ++read) {
                std::int32_t value = 0, expected_value = 0;
                stream >> expected_value;
                reader.read(value);
                ASSERT_EQ(consumed(source, reader), consumed(stream))
                    << "read " << read << " of \"" << input << "\" in pieces of " << piece;
                if (reader.failed()) ++after_failure;
            }
        }
    }
}

// When read_buffered() takes all the numbers it was asked for, it has
// consumed what as many reads consume: up to the last digit of the last one,
// not the byte after it, which may be the next command's. When it stops
// short, it may have skipped whitespace beyond that, but nothing else. The
// inputs are longer than a block, in pieces that cut numbers anywhere.
TEST_P(ReadBuffered, ConsumesNoMoreThanItsNumbers) {
    const std::string_view tokens[] = {"5", "-13", "+8", "1234567890", "2147483647", "007"};
    const std::string_view separators[] = {" ", "\n", "\r\n", "-", "+", "x", "  \t"};
    std::mt19937 generator(29);
    std::uniform_int_distribution<std::size_t> token(0, std::size(tokens) - 1);
    std::uniform_int_distribution<std::size_t> separator(0, std::size(separators) - 1);
    std::uniform_int_distribution<std::size_t> batch(1, 300);
    std::uniform_int_distribution<int> rare(0, 200);
    for (int trial = 0; trial < 40; ++trial) {
        std::string input;
        while (input.size() < 70'000) {
            input += tokens[token(generator)];
            // Mostly numbers the scan takes, now and then a byte it leaves.
            input += rare(generator) == 0 ? separators[separator(generator)]
                                          : separators[separator(generator) % 3];
        }
        const std::vector<std::size_t> pieces = {std::size_t{1} << 16, 1 + batch(generator) * 7,
                                                 std::size_t{1} << 16};
        std::istringstream stream{input};
        test::PieceSource source(input, pieces);
        ConsoleInput reader(source, nullptr, implementation());
        std::vector<std::int32_t> buffered(300);
        while (!reader.failed()) {
            std::int32_t value = 0;
            reader.read(value);
            stream >> value;
            ASSERT_EQ(consumed(source, reader), consumed(stream)) << "trial " << trial;
            const std::size_t wanted = batch(generator);
            const std::size_t count = reader.read_buffered(std::span(buffered).first(wanted));
            for (std::size_t i = 0; i < count; ++i) stream >> value;
            const std::size_t expected = consumed(stream), actual = consumed(source, reader);
            if (count == wanted) {
                ASSERT_EQ(actual, expected) << "trial " << trial << ", " << count << " numbers";
            } else {
                ASSERT_GE(actual, expected) << "trial " << trial;
                const std::string_view skipped =
                    std::string_view(input).substr(expected, actual - expected);
                ASSERT_EQ(skipped.find_first_not_of(" \t\n\v\f\r"), std::string_view::npos)
                    << "trial " << trial << " skipped \"" << skipped << '"';
            }
        }
    }
}

#ifndef _WIN32
// A read from a descriptor that a signal interrupts before anything arrives
// is tried again, and returns what arrives after.
TEST(StandardInput, RetriesAReadThatASignalInterrupts) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    struct sigaction interrupt {
    }, before{};
    interrupt.sa_handler = [](int) {};
    sigemptyset(&interrupt.sa_mask);  // no SA_RESTART: the read fails with EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &before), 0);
    const pthread_t reader = ::pthread_self();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        static_cast<void>(::write(ends[1], "42 ", 3));
        ::close(ends[1]);
    });
    StandardInput input(ends[0]);
    char buffer[16];
    std::size_t got = 0;
    EXPECT_NO_THROW(got = input.read(buffer, sizeof buffer));
    writer.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    ::close(ends[0]);
    EXPECT_EQ(std::string(buffer, got), "42 ");
}
#endif

// A source that fails at once: the read reports it, and the reader neither
// stores a value nor takes the failure for the end of the input.
TEST(ConsoleInput, ReportsASourceThatFailsAtOnceAsNoEnd) {
    class BrokenSource : public ByteSource {
    public:
        std::size_t read(char*, std::size_t) override {
            throw ReadError(std::make_error_code(std::errc::io_error));
        }
    };
    BrokenSource source;
    ConsoleInput reader(source);
    std::int32_t value = untouched;
    EXPECT_THROW(reader.read(value), ReadError);
    EXPECT_EQ(value, untouched);
    EXPECT_FALSE(reader.at_end());
    EXPECT_EQ(reader.unconsumed(), 0u);
}

#ifndef _WIN32
// Putting back moves a file's offset back over the bytes named, and leaves
// a pipe, which cannot go back, as it is, without an error.
TEST(StandardInput, PutsBackIntoAFileButNotIntoAPipe) {
    const test::TemporaryFile file("12 34 56");
    StandardInput from_file(file.descriptor());
    char buffer[16];
    ASSERT_EQ(from_file.read(buffer, sizeof buffer), 8u);
    from_file.put_back(5);
    EXPECT_EQ(::lseek(file.descriptor(), 0, SEEK_CUR), 3);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "78 90", 5), 5);
    ::close(ends[1]);
    StandardInput from_pipe(ends[0]);
    ASSERT_EQ(from_pipe.read(buffer, 3), 3u);
    EXPECT_NO_THROW(from_pipe.put_back(3));
    EXPECT_EQ(from_pipe.read(buffer, sizeof buffer), 2u);  // what the pipe still held
    ::close(ends[0]);
}
#endif

// A source that fails after handing out a block: what the reader had taken
// from it is consumed, and it holds nothing for a later read.
TEST(ConsoleInput, LeavesNothingUnconsumedWhenTheSourceFails) {
    class FailingSource : public ByteSource {
    public:
        std::size_t read(char* buffer, std::size_t) override {
            if (reads_++ > 0) throw ReadError(std::make_error_code(std::errc::io_error));
            std::copy_n("12 34", 5, buffer);
            return 5;
        }

    private:
        int reads_ = 0;
    };
    FailingSource source;
    ConsoleInput reader(source);
    std::int32_t value = 0;
    reader.read(value);
    EXPECT_EQ(reader.unconsumed(), 3u);           // " 34"
    EXPECT_THROW(reader.read(value), ReadError);  // 34 may go on in the next block
    EXPECT_EQ(reader.unconsumed(), 0u);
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
    output.flush();
}

}  // namespace
}  // namespace suma
