// The program as a user meets it: exact bytes out for bytes in, its exit
// status, its prompts through a pipe and its errors.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "dialogue_cases.hpp"
#include "program_runner.hpp"
#include "reference.hpp"
#include "suma/console/console_output.hpp"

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

// A temporary file with the given text, open for reading from its start, for
// the program's standard input: the program shares its offset with the test.
class InputFile {
public:
    explicit InputFile(std::string_view text) : file_(std::tmpfile()) {
        if (file_ == nullptr) throw std::system_error(errno, std::generic_category(), "tmpfile");
        for (std::string_view rest = text; !rest.empty();) {
            const ssize_t count = ::write(descriptor(), rest.data(), rest.size());
            if (count < 0) throw std::system_error(errno, std::generic_category(), "write");
            rest.remove_prefix(static_cast<std::size_t>(count));
        }
        ::lseek(descriptor(), 0, SEEK_SET);
    }
    ~InputFile() { static_cast<void>(std::fclose(file_)); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    SharedInput input() const { return {descriptor()}; }
    void add_flags(int flags) {
        if (::fcntl(descriptor(), F_SETFL, ::fcntl(descriptor(), F_GETFL) | flags) != 0)
            throw std::system_error(errno, std::generic_category(), "fcntl");
    }
    bool has_flags(int flags) const { return (::fcntl(descriptor(), F_GETFL) & flags) == flags; }
    // Returns where the next read of the file starts.
    std::size_t offset() const {
        return static_cast<std::size_t>(::lseek(descriptor(), 0, SEEK_CUR));
    }

private:
    int descriptor() const { return ::fileno(file_); }

    std::FILE* file_;
};

// Returns the first bytes of text, to name an input that may be long.
std::string opening(std::string_view text) {
    return '"' + std::string(text.substr(0, 40)) + (text.size() > 40 ? "...\"" : "\"");
}

// The inputs that the program leaves a file on, for every way a read ends:
// the worked examples, what each reading rule leaves after a number, counts
// reached before the end, and files longer than one read.
std::vector<std::string> inputs_to_leave() {
    std::vector<std::string> inputs;
    for (const DialogueCase& c : dialogue_cases) inputs.push_back(c.input);
    const char* const cases[] = {
        "2 5 7\n3 1 2 3\n",  // a blank ends the last number
        "2 5 7-3 1",         // a sign
        "2 5 7x 1",          // a letter
        "2 5 7",             // the end of the input
        "3 5 x 7",           // a read that fails on a letter takes nothing
        "3 5 - 7",           // a lone sign is taken
        "3 5 +",             // at the end too
        "3 5 \n\t ",         // whitespace up to the end
        "1 2147483648 5",    // a number out of range is taken whole
        "x 1 2",             // no count
        "0 5 6",             // nothing to read after the count
        "1 7 8 9\n",         // more numbers than the count
    };
    inputs.insert(inputs.end(), std::begin(cases), std::end(cases));
    // Beyond one read of 64 KiB: the count reached in the first block, after
    // numbers that reach into the second, a number cut by its end, and
    // whitespace across it.
    std::string numbers;
    for (int i = 0; numbers.size() < 100'000; ++i) numbers += std::to_string(i * 7919) + "\n";
    inputs.push_back("3 1 2 3 " + numbers);
    inputs.push_back("20000 " + numbers);
    const std::size_t block = std::size_t{1} << 16;
    std::string cut = "2 5 ";
    cut.append(block - cut.size() - 3, ' ').append("123456 9 rest");
    inputs.push_back(cut);
    inputs.push_back("1 " + std::string(70'000, ' ') + "7 8");
    return inputs;
}

// A file on standard input is left just after the last byte the dialogue
// consumed, where the standard streams leave it, for whatever reads it next.
TEST(Program, LeavesAFileJustAfterTheLastByteItConsumed) {
    for (const std::string& input : inputs_to_leave()) {
        InputFile file(input);
        const Outcome outcome = run_program(file.input());
        EXPECT_EQ(outcome.output, reference_dialogue(input)) << "input: " << opening(input);
        EXPECT_EQ(outcome.exit_code, 0) << "input: " << opening(input);
        EXPECT_EQ(file.offset(), reference_consumed(input)) << "input: " << opening(input);
    }
}

// `{ suma; suma; } < file`: the second dialogue reads what the first left.
TEST(Program, TwoDialoguesShareAFile) {
    {
        InputFile file("2 5 7\n3 1 2 3\n");
        EXPECT_EQ(run_program(file.input()).output, "n=nr=nr=suma=12");
        EXPECT_EQ(run_program(file.input()).output, "n=nr=nr=nr=suma=5");
        EXPECT_EQ(file.offset(), 13u);  // before the last "\n"
    }
    // Each dialogue longer than a block, and the file longer than both.
    std::string first = "30000", second = "20000";
    for (int i = 1; i <= 30'000; ++i) first += ' ' + std::to_string(i * 71);
    for (int i = 1; i <= 30'000; ++i) second += '\n' + std::to_string(i * 13);
    const std::string input = first + "\n" + second;
    const std::size_t first_consumed = reference_consumed(input);
    ASSERT_EQ(first_consumed, first.size());
    const std::string_view rest = std::string_view(input).substr(first_consumed);
    InputFile file(input);
    EXPECT_EQ(run_program(file.input()).output, reference_dialogue(input));
    EXPECT_EQ(run_program(file.input()).output, reference_dialogue(rest));
    EXPECT_EQ(file.offset(), first_consumed + reference_consumed(rest));
}

// A write error after the dialogue has read all it will: the file is still
// left after the last byte consumed. The prompts for a count of a million
// are more than the pipe holds, so the program is still writing when the
// reader goes.
TEST(Program, LeavesAFileWhereItStoppedOnAWriteError) {
    const std::string inputs[] = {"1000000 5 6 7 x rest",
                                  "1000000 5 6 7 x" + std::string(100'000, '9')};
    for (const std::string& input : inputs) {
        InputFile file(input);
        Conversation program(file.input(), Streams::sigpipe_ignored);
        EXPECT_EQ(program.receive_bytes(2), "n=");  // written before the first read
        program.close_output();
        const Outcome outcome = program.finish();
        EXPECT_EQ(outcome.exit_code, 1);
        expect_report(outcome.errors, "write error", "Broken pipe");
        EXPECT_EQ(file.offset(), reference_consumed(input)) << "input: " << opening(input);
    }
}

// A parent may leave standard input and output non-blocking, and shares
// them with the program: a read that finds nothing yet and a write to a full
// pipe then wait, without spinning, and the result is exact. The writer pauses
// while the program waits for its count, in the middle of a number, and, once
// the input has ended, while the program's 900 KB of prompts fill the pipe.
TEST(Program, WaitsOnNonBlockingStreamsWithoutSpinning) {
    constexpr auto pause = 300ms;
    const std::string head = "300000\n12 -7\t4", tail = "9\r\n2147483647 3";
    Conversation program(Streams::non_blocking);
    std::string output = program.receive("n=");
    std::this_thread::sleep_for(pause);
    for (char byte : head) {
        program.send(std::string_view(&byte, 1));
        std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(pause);
    program.send(tail);
    program.close_input();
    std::this_thread::sleep_for(pause);
    const Outcome outcome = program.finish();
    output += outcome.output;
    const std::string expected = reference_dialogue(head + tail);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_TRUE(output == expected)
        << output.size() << " bytes ending in "
        << output.substr(output.size() - std::min<std::size_t>(40, output.size())) << ", expected "
        << expected.size() << " ending in " << expected.substr(expected.size() - 40);
    // A program that retried at once would have been busy for all three pauses.
    EXPECT_LT(outcome.processor_time, pause) << "busy while it waited";
}

// A non-blocking output whose reader drains it slowly, a few kilobytes at a
// time: most of the program's writes find the pipe nearly full and take
// part of their buffer only, and the rest must follow, once and in order.
TEST(Program, FinishesEveryPartialWriteInOrder) {
    if (program_is_for_windows()) GTEST_SKIP() << "a Windows program's output never blocks";
    const std::string input = "1000000 5";
    Conversation program(Streams::non_blocking);
    program.send(input);
    program.close_input();
    std::string output;
    for (std::string piece; !(piece = program.receive_bytes(4096)).empty();) {
        output += piece;
        std::this_thread::sleep_for(1ms);
    }
    const Outcome outcome = program.finish();
    const std::string expected = reference_dialogue(input);
    EXPECT_EQ(outcome.exit_code, 0);
    ASSERT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected)
        << "first difference at byte "
        << std::mismatch(output.begin(), output.end(), expected.begin()).first - output.begin();
}

// The flags of a descriptor belong to everyone who shares it: the program
// leaves a non-blocking standard input non-blocking.
TEST(Program, LeavesTheFlagsOfItsInputAsTheyWere) {
    InputFile file("2 5 7 rest");
    file.add_flags(O_NONBLOCK);
    EXPECT_EQ(run_program(file.input()).output, "n=nr=nr=suma=12");
    EXPECT_EQ(file.offset(), 5u);
    EXPECT_TRUE(file.has_flags(O_NONBLOCK));
}

}  // namespace
}  // namespace suma::test
