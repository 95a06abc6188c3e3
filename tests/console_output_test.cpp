#include "console/console_output.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
}  // namespace suma
