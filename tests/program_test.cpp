// The program as a user meets it: exact bytes out for bytes in, its exit
// status, its prompts through a pipe and its errors.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#include "program_runner.hpp"

namespace suma::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The program under test is built as these tests are; the sanitizers' own
// memory does not count against it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool built_with_sanitizers = true;
#elif defined(__has_feature)
constexpr bool built_with_sanitizers = __has_feature(address_sanitizer);
#else
constexpr bool built_with_sanitizers = false;
#endif

struct ProgramCase {
    std::string input;
    std::string output;
};

// Every case must exit with status 0 and write nothing to standard error.
const ProgramCase program_cases[] = {
    // Worked examples.
    {"3 2 4 9", "n=nr=nr=nr=suma=7"},
    {"1\n7\n", "n=nr=suma=7"},
    {"5\n7\n8\n15\n1\n25\n", "n=nr=nr=nr=nr=nr=suma=17"},
    {"3\r\n2\r\n4\r\n9\r\n", "n=nr=nr=nr=suma=7"},
    {"3\t2 \v4\f\f9", "n=nr=nr=nr=suma=7"},
    // No numbers to read.
    {"0\n", "n=suma=0"},
    {"-4 2 2", "n=suma=0"},
    {"", "n=suma=0"},
    {"\n\n", "n=suma=0"},
    {"three 2 4 9", "n=suma=0"},
    // A bad number: it and every later read count as 0.
    {"3 5 x 7", "n=nr=nr=nr=suma=5"},
    {"3 5 \0 7"s, "n=nr=nr=nr=suma=5"},
    {"2 4.5 9", "n=nr=nr=suma=2"},
    {"2 - 9", "n=nr=nr=suma=0"},
    // The input ends early: the last number read counts again.
    {"3 5", "n=nr=nr=nr=suma=15"},
    {"3 5\n", "n=nr=nr=nr=suma=15"},
    {"4", "n=nr=nr=nr=nr=suma=0"},
    // Out of range: the nearer bound, then as above.
    {"2 3 -99999999999999999999", "n=nr=nr=suma=3"},
    {"1 2147483648", "n=nr=suma=2147483647"},
    {"2 99999999999 5", "n=nr=nr=suma=4294967294"},
    // Exact totals beyond 32 bits.
    {"2 2147483647 2147483647", "n=nr=nr=suma=4294967294"},
    {"3 2147483629 2147483587 2147117569", "n=nr=nr=nr=suma=4295013553"},
    // Signs and leading zeros.
    {"00003 +2 -4 0000000000000000000000000000000000000009", "n=nr=nr=nr=suma=5"},
    {"2 12-5", "n=nr=nr=suma=2"},
};

TEST(Program, PrintsExactlyTheDialogue) {
    for (const ProgramCase& c : program_cases) {
        const Outcome outcome = run_program(c.input);
        EXPECT_EQ(outcome.output, c.output) << "input: \"" << c.input << '"';
        EXPECT_EQ(outcome.exit_code, 0) << "input: \"" << c.input << '"';
        EXPECT_EQ(outcome.errors, "") << "input: \"" << c.input << '"';
    }
}

TEST(Program, StreamsALargeInput) {
    std::string input = "300000\n";
    for (int i = 0; i < 300'000; ++i) input += "2147483647\n";
    std::string expected = "n=";
    for (int i = 0; i < 300'000; ++i) expected += "nr=";
    expected += "suma=644245094100000";
    const Outcome outcome = run_program(input);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.output == expected) << "output of " << outcome.output.size() << " bytes";
}

// Each prompt must be out before the program waits for the answer.
TEST(Program, PromptsBeforeEveryWaitThroughAPipe) {
    Conversation program;
    EXPECT_EQ(program.receive("n="), "n=");
    program.send("3\n");
    EXPECT_EQ(program.receive("nr="), "nr=");
    program.send("2\n");
    EXPECT_EQ(program.receive("nr="), "nr=");
    // A number split across two writes is one number: 49 adds 7.
    program.send("4");
    EXPECT_TRUE(program.stays_quiet(200ms)) << "answered before the number was complete";
    program.send("9\n");
    EXPECT_EQ(program.receive("nr="), "nr=");
    program.send("9");
    program.close_input();
    const Outcome outcome = program.finish();
    EXPECT_EQ(outcome.output, "suma=12");
    EXPECT_EQ(outcome.exit_code, 0);
}

// A writer that sends one byte at a time, pausing between them, splits every
// number across reads: the output is the same as from one piece.
TEST(Program, ReadsInputThatArrivesOneByteAtATime) {
    const std::string input = "4\n12 -7\t49\r\n2147483647 3";
    Conversation program;
    for (char byte : input) {
        program.send(std::string_view(&byte, 1));
        std::this_thread::sleep_for(2ms);
    }
    const Outcome outcome = program.finish();
    EXPECT_EQ(outcome.output, run_program(input).output);
    EXPECT_EQ(outcome.output, "n=nr=nr=nr=nr=suma=2147483656");
}

// A gigabyte through a pipe: an exact total, and the memory of a small
// program, as the input streams through fixed buffers.
TEST(Program, StreamsAGigabyteInFixedMemory) {
    constexpr std::uint64_t count = 100'000'000;
    std::string block;
    for (int i = 0; i < 10'000; ++i) block += "2147483629\n";  // a prime
    std::uint64_t blocks_left = count / 10'000;
    bool head_sent = false;
    long peak_memory_kib = 0;
    Conversation program;
    program.count_output_only();
    const Outcome outcome = program.finish([&]() -> std::string_view {
        if (!std::exchange(head_sent, true)) return "100000000\n";
        if (blocks_left % 100 == 1) peak_memory_kib = program.peak_memory_kib();
        if (blocks_left == 0) return {};
        --blocks_left;
        return block;
    });
    const std::string total = "suma=" + std::to_string(count * 2147483629);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.output.ends_with("nr=" + total)) << outcome.output;
    EXPECT_EQ(outcome.output_bytes, 2 + 3 * count + total.size());
    EXPECT_GT(peak_memory_kib, 0);
    if (!built_with_sanitizers) {  // their shadow memory is large
        EXPECT_LE(peak_memory_kib, 4096);
    }
}

// The largest count and no numbers: 6 GB of prompts, exactly.
TEST(Program, WritesTheLargestCountOfPrompts) {
    Conversation program;
    program.count_output_only();
    const Outcome outcome = program.finish("2147483647");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.output.ends_with("nr=nr=suma=0")) << outcome.output;
    EXPECT_EQ(outcome.output_bytes, 2 + 3 * std::uint64_t{2147483647} + 6);
}

TEST(Program, ReportsAFailedWrite) {
    const Outcome outcome = run_program("2 3 4\n", Streams::output_full);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.errors, "suma: write error: No space left on device\n");
}

TEST(Program, ReportsAFailedReadAfterItsPrompt) {
    struct Case {
        Streams streams;
        const char* errors;
    };
    const Case cases[] = {{Streams::input_closed, "suma: read error: Bad file descriptor\n"},
                          {Streams::input_directory, "suma: read error: Is a directory\n"}};
    for (const Case& c : cases) {
        const Outcome outcome = run_program("", c.streams);
        EXPECT_EQ(outcome.output, "n=");
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.errors, c.errors);
    }
}

// A reader that takes a few bytes and leaves, like `suma < big | head -c 5`:
// the program ends then, without spinning on the closed pipe.
TEST(Program, EndsWhenTheReaderLeavesMidRun) {
    std::string block;
    for (int i = 0; i < 10'000; ++i) block += "2147483629\n";
    int blocks_left = 1'000;
    bool head_sent = false;
    Conversation program;
    EXPECT_EQ(program.receive("n="), "n=");
    program.send("10000000\n");
    EXPECT_EQ(program.receive("nr="), "nr=");  // the first 5 bytes
    program.close_output();
    const Outcome outcome = program.finish([&]() -> std::string_view {
        if (!std::exchange(head_sent, true) || blocks_left-- > 0) return block;
        return {};
    });
    EXPECT_EQ(outcome.signal, SIGPIPE);
}

TEST(Program, EndsLikeAFilterWhenTheReaderGoesAway) {
    for (Streams streams : {Streams::pipes, Streams::sigpipe_ignored}) {
        Conversation program(streams);
        program.receive("n=");
        program.close_output();
        const Outcome outcome = program.finish("1000000 " + std::string(10, '7') + "\n");
        if (streams == Streams::pipes) {
            EXPECT_EQ(outcome.signal, SIGPIPE);
        } else {
            EXPECT_EQ(outcome.exit_code, 1);
            EXPECT_EQ(outcome.errors, "suma: write error: Broken pipe\n");
        }
    }
}

}  // namespace
}  // namespace suma::test
