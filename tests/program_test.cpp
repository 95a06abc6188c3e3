// The program as a user meets it: exact bytes out for bytes in, its exit
// status, its prompts through a pipe and its errors.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "console_output.hpp"
#include "dialogue_cases.hpp"
#include "program_runner.hpp"
#include "reference.hpp"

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

// Checks that errors is the one line that reports a failure: "suma: ", what
// failed, ": " and the reason, as this system's C library words it. A
// Windows program's C library words it its own way, and its line ends in
// CR LF.
void expect_report(const std::string& errors, const std::string& what, const std::string& reason) {
    const std::string head = "suma: " + what + ": ";
    if (!program_is_for_windows()) {
        EXPECT_EQ(errors, head + reason + "\n");
        return;
    }
    EXPECT_TRUE(errors.starts_with(head) && errors.ends_with("\r\n") &&
                errors.size() > head.size() + 2 && errors.find('\n') == errors.size() - 1)
        << errors;
}

// Every case exits with status 0 and writes nothing to standard error.
TEST(Program, PrintsExactlyTheDialogue) {
    for (const DialogueCase& c : dialogue_cases) {
        const Outcome outcome = run_program(c.input);
        EXPECT_EQ(outcome.output, c.output) << "input: \"" << c.input << '"';
        EXPECT_EQ(outcome.exit_code, 0) << "input: \"" << c.input << '"';
        EXPECT_EQ(outcome.errors, "") << "input: \"" << c.input << '"';
    }
}

// Many varied numbers, in varied layouts, through a pipe: large and small,
// negative, signed, with leading zeros, against the reference dialogue.
TEST(Program, StreamsALargeInput) {
    constexpr int count = 200'000;
    std::mt19937 generator(23);
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX), small(-10, 70'000);
    const char* const separators[] = {"\n", " ", "\t", "\r\n", "  \n"};
    std::string input = std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) {
        const std::int32_t nr = i % 2 == 0 ? small(generator) : any(generator);
        if (i % 11 == 0 && nr >= 0) input += i % 22 == 0 ? "+" : "000";
        input += std::to_string(nr) + separators[i % std::size(separators)];
    }
    const std::string expected = reference_dialogue(input);
    const Outcome outcome = run_program(input);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(outcome.output == expected)
        << "output of " << outcome.output.size() << " bytes ending in "
        << outcome.output.substr(outcome.output.size() -
                                 std::min<std::size_t>(40, outcome.output.size()))
        << ", expected " << expected.substr(expected.size() - 40);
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

// The pipe to the reader holds more than one of the program's writes, so that
// the program need not wait for the reader to empty it after each.
TEST(Program, WidensThePipeToItsReader) {
    if (program_is_for_windows()) GTEST_SKIP() << "a Windows program cannot size a pipe";
    Conversation program;
    EXPECT_EQ(program.receive("n="), "n=");
    const std::size_t capacity = program.output_pipe_capacity();
    if (capacity == 0) GTEST_SKIP() << "this system does not tell the size of a pipe";
    EXPECT_GT(capacity, ConsoleOutput::capacity);
    EXPECT_EQ(program.finish("0").output, "suma=0");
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
TEST(ProgramAtScale, StreamsAGigabyteInFixedMemory) {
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
TEST(ProgramAtScale, WritesTheLargestCountOfPrompts) {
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
    expect_report(outcome.errors, "write error", "No space left on device");
}

TEST(Program, ReportsAFailedReadAfterItsPrompt) {
    struct Case {
        Streams streams;
        const char* reason;
    };
    const Case cases[] = {{Streams::input_closed, "Bad file descriptor"},
                          {Streams::input_directory, "Is a directory"}};
    for (const Case& c : cases) {
        const Outcome outcome = run_program("", c.streams);
        EXPECT_EQ(outcome.output, "n=");
        EXPECT_EQ(outcome.exit_code, 1);
        expect_report(outcome.errors, "read error", c.reason);
    }
}

// A reader that goes away, after the first prompt or in the middle of a large
// input (`suma < big | head -c 5`): the program ends then, without spinning on
// the closed pipe: by SIGPIPE as every filter does, or, when SIGPIPE is
// ignored, with status 1 and a message. A Windows program knows no SIGPIPE
// and always ends the second way.
TEST(Program, EndsLikeAFilterWhenTheReaderGoesAway) {
    struct Case {
        Streams streams;
        bool mid_run;
    };
    const Case cases[] = {{Streams::pipes, false},
                          {Streams::sigpipe_ignored, false},
                          {Streams::pipes, true},
                          {Streams::sigpipe_ignored, true}};
    std::string block;
    for (int i = 0; i < 10'000; ++i) block += "2147483629\n";
    for (const Case& c : cases) {
        Conversation program(c.streams);
        EXPECT_EQ(program.receive("n="), "n=");
        std::string head = "1000000 " + std::string(10, '7') + "\n";
        int blocks_left = 0;
        if (c.mid_run) {
            program.send("10000000\n");
            EXPECT_EQ(program.receive("nr="), "nr=");  // the first 5 bytes
            head = block;
            blocks_left = 1'000;
        }
        program.close_output();
        bool head_sent = false;
        const Outcome outcome = program.finish([&]() -> std::string_view {
            if (!std::exchange(head_sent, true)) return head;
            return blocks_left-- > 0 ? std::string_view(block) : std::string_view();
        });
        SCOPED_TRACE(testing::Message() << "SIGPIPE ignored: " << (c.streams != Streams::pipes)
                                        << ", mid run: " << c.mid_run);
        if (c.streams == Streams::pipes && !program_is_for_windows()) {
            EXPECT_EQ(outcome.signal, SIGPIPE);
            EXPECT_EQ(outcome.exit_code, -1);
            EXPECT_EQ(outcome.errors, "");
        } else {
            EXPECT_EQ(outcome.signal, 0);
            EXPECT_EQ(outcome.exit_code, 1);
            expect_report(outcome.errors, "write error", "Broken pipe");
        }
    }
}

}  // namespace
}  // namespace suma::test
