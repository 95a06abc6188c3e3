#include "suma/console/console_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

#include "suma/console/standard_streams.hpp"
#endif

#include "test_streams.hpp"

namespace suma {
namespace {

TEST(ConsoleOutput, WritesNumbersInPlainDecimal) {
    struct Case {
        std::int64_t value;
        const char* text;
    };
    const Case cases[] = {{0, "0"},
                          {7, "7"},
                          {-1, "-1"},
                          {4294967294, "4294967294"},
                          {INT64_MAX, "9223372036854775807"},
                          {INT64_MIN, "-9223372036854775808"}};
    for (const Case& c : cases) {
        test::StringSink sink;
        ConsoleOutput output(sink);
        output.write_number(c.value);
        output.flush();
        EXPECT_EQ(sink.text, c.text);
    }
}

TEST(ConsoleOutput, HoldsTextUntilTheBufferFills) {
    test::StringSink sink;
    ConsoleOutput output(sink);
    std::string expected;
    for (int i = 0; i < 30'000; ++i) {
        output.write("nr=");
        expected += "nr=";
    }
    EXPECT_EQ(sink.writes, 1u);  // 90,000 bytes: one full buffer so far
    output.flush();
    EXPECT_EQ(sink.text, expected);
}

// Repeated text after every amount of buffered text, in counts around the
// buffer's size, is the same bytes as the text written count times.
TEST(ConsoleOutput, RepeatsTextExactly) {
    const std::size_t counts[] = {0, 1, 2, 21845, 21846, 21847, 43690, 100'000, 1'000'003};
    const std::size_t prefixes[] = {0, 1, 2, 65534, 65536, 65537};
    for (std::size_t count : counts) {
        for (std::size_t prefix : prefixes) {
            test::StringSink sink;
            ConsoleOutput output(sink);
            output.write(std::string(prefix, 'p'));
            output.write_repeated("nr=", count);
            output.write("!");
            output.flush();
            std::string expected(prefix, 'p');
            for (std::size_t i = 0; i < count; ++i) expected += "nr=";
            expected += "!";
            ASSERT_EQ(sink.text, expected) << count << " copies after " << prefix << " bytes";
            EXPECT_LE(sink.writes, 2 + expected.size() / 60'000) << "writes too small";
        }
    }
}

// Text written over copies that a buffer kept: the next repeat from before
// it must not take the copies for whole.
TEST(ConsoleOutput, RepeatsNoCopyThatOtherTextOverwrote) {
    test::StringSink sink;
    ConsoleOutput output(sink);
    output.write_repeated("nr=", 30'000);  // a full buffer of copies, and more
    output.flush();
    output.write_repeated("nr=", 1);
    output.write("zzz");
    output.flush();
    output.write_repeated("nr=", 3);
    output.flush();
    std::string expected;
    for (int i = 0; i < 30'000; ++i) expected += "nr=";
    expected += "nr=zzznr=nr=nr=";
    EXPECT_TRUE(sink.text == expected);
    EXPECT_EQ(sink.text.substr(sink.text.size() - 15), "nr=zzznr=nr=nr=");
}

// Runs of repeats across many buffers, with other text, other repeated text
// of the same length and of another, and flushes between them: the copies
// that a buffer keeps from the last must never stand in for different text.
TEST(ConsoleOutput, RepeatsTextExactlyBetweenOtherWrites) {
    test::StringSink sink;
    ConsoleOutput output(sink);
    std::string expected;
    std::mt19937 generator(2026);
    const std::string repeated[] = {"nr=", "ab=", "xy", "nr=n"};
    for (int step = 0; step < 400; ++step) {
        const std::string& text = repeated[generator() % std::size(repeated)];
        switch (generator() % 4) {
            case 0: {
                const std::string other(generator() % 5, static_cast<char>('a' + step % 26));
                output.write(other);
                expected += other;
                break;
            }
            case 1:
                output.flush();
                break;
            default: {
                const std::size_t count =
                    generator() % 3 == 0 ? generator() % 60'000 : generator() % 50;
                output.write_repeated(text, count);
                for (std::size_t i = 0; i < count; ++i) expected += text;
            }
        }
    }
    output.flush();
    ASSERT_EQ(sink.text.size(), expected.size());
    EXPECT_TRUE(sink.text == expected);
}

#ifdef __linux__
// The standard output widens a pipe that holds fewer than several of its
// writes to hold them, and leaves a pipe already as wide or wider as it is:
// it never narrows one.
TEST(StandardOutput, WidensANarrowPipeAndNarrowsNone) {
    constexpr int wanted = 4 * static_cast<int>(ConsoleOutput::capacity);
    for (const int before : {4096, wanted, 2 * wanted}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        if (::fcntl(ends[1], F_SETPIPE_SZ, before) < before) {
            ::close(ends[0]);
            ::close(ends[1]);
            GTEST_SKIP() << "this system does not let a pipe hold " << before << " bytes";
        }
        const int saved_output = ::dup(1);
        ASSERT_GE(saved_output, 0);
        ::dup2(ends[1], 1);
        { const StandardOutput output; }
        ::dup2(saved_output, 1);
        ::close(saved_output);
        EXPECT_EQ(::fcntl(ends[1], F_GETPIPE_SZ), std::max(before, wanted)) << before;
        ::close(ends[0]);
        ::close(ends[1]);
    }
}
#endif

}  // namespace
}  // namespace suma
