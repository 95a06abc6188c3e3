#pragma once

// Runs the built program as a child process with pipes on its standard
// streams, for the tests that check what it prints, its exit status and how
// it talks with a program at the other end of a pipe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace suma::test {

// The command that starts the program under test: the SUMA_PROGRAM
// environment variable (split at spaces, e.g. "wine build/suma.exe") or the
// build's own executable.
std::vector<std::string> program_command();

// Returns whether the program under test is a Windows program (its command
// ends in a .exe, as under Wine), which reports failures in its own words,
// ends its lines in CR LF on standard error and knows no SIGPIPE.
bool program_is_for_windows();

struct Outcome {
    std::string output;  // all of it, or its end when the output is only counted
    std::uint64_t output_bytes = 0;
    std::string errors;
    int exit_code = -1;  // -1 when a signal ended it
    int signal = 0;
    std::chrono::microseconds processor_time{0};  // user and system
};

// Hands out the program's input piece by piece; an empty piece ends it.
using InputFeed = std::function<std::string_view()>;

// How the child's standard streams are set up instead of pipes; non_blocking:
// pipes whose ends on the program's side are non-blocking, as some parents
// leave them.
enum class Streams {
    pipes,
    input_closed,
    input_directory,
    output_full,
    sigpipe_ignored,
    non_blocking
};

// Standard input on an open descriptor of the caller's, say a file, which
// the program shares with it, offset and all, as `{ suma; suma; } < file`
// shares one.
struct SharedInput {
    int descriptor;
};

// Runs the program once with input on its standard input, and returns what
// it wrote and how it ended.
Outcome run_program(std::string_view input, Streams streams = Streams::pipes);
Outcome run_program(SharedInput input);

// A running program to hold a conversation with.
class Conversation {
public:
    explicit Conversation(Streams streams = Streams::pipes);
    // The same with standard input on input; streams sets up the others.
    explicit Conversation(SharedInput input, Streams streams = Streams::pipes);
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    void send(std::string_view text);
    void close_input();
    void close_output();
    // Returns everything the program has written since the last call, once
    // what it has written ends with expected or the time is up.
    std::string receive(std::string_view expected,
                        std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Returns the next count bytes the program writes, or fewer if it ends
    // first, and reads nothing beyond them.
    std::string receive_bytes(std::size_t count);
    // Returns whether the program writes nothing during the interval.
    bool stays_quiet(std::chrono::milliseconds interval);
    // Returns the largest resident set of the running program so far, in KiB,
    // or 0 if it cannot be read.
    long peak_memory_kib() const;
    // Returns how many bytes the pipe from the program's standard output
    // holds, or 0 where the system does not say.
    std::size_t output_pipe_capacity() const;

    // From now on keeps only the last bytes of the output, and counts it.
    void count_output_only() { count_only_ = true; }

    // Sends the rest of the input, closes it and waits for the program to
    // end; returns everything it wrote since the last receive() and how it
    // ended.
    Outcome finish(std::string_view input = {});
    Outcome finish(const InputFeed& feed);

private:
    // Starts the program with child_input on its standard input (-1:
    // closed), and the other streams as streams says.
    void start(Streams streams, int child_input);

    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string pending_;
    std::uint64_t output_bytes_ = 0;
    bool count_only_ = false;

    bool drain_output();
};

}  // namespace suma::test
