/*
 * Holds the test's side of a child process: a constructor prepares the child's input, start()
 * makes the output and error pipes and spawns, and finish() pumps the streams with poll() until
 * they close, then reaps the child. The state the methods share is the pid, three descriptors
 * where -1 means closed, and pending_, output that has been read but not yet returned. receive(),
 * receive_bytes() and finish() take text out of pending_, so each call continues where the last
 * one stopped. finish() comes last, since it gives up the pid.
 */
#include "program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

extern char** environ;

namespace suma::test {
namespace {

// Reads errno, so it must directly follow the call that failed.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The posix_spawn family returns its error number instead of setting errno, so the number is
// copied there for fail().
void check(int result, const char* what) {
    if (result != 0) {
        errno = result;
        fail(what);
    }
}

// Both ends close on exec, so the child keeps just the copies that dup2 makes. Otherwise it would
// hold the write end of its own input and never see that input end. Whoever takes an end must
// close it.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
        read_end = ends[0];
        write_end = ends[1];
    }
};

// The flag belongs to the open file description, so the child sees it through its dup2 copies. The
// other end of a pipe has its own description and stays as it was.
void make_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
}

// The reset to -1 makes a second call harmless and makes poll() skip the entry.
void close_descriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The test process itself must survive writing to a program that has ended.
const bool sigpipe_ignored_here = [] {
    // A write to a closed pipe then fails with EPIPE, which send() and finish() handle.
    static_cast<void>(::signal(SIGPIPE, SIG_IGN));
    return true;
}();

// Starts the program with the given ends for its standard streams; -1 for
// its input means closed.
int spawn(int input, int output, int errors, bool keep_sigpipe_ignored) {
    (void)sigpipe_ignored_here;
    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "spawn actions");
    if (input >= 0)
        check(posix_spawn_file_actions_adddup2(&actions, input, 0), "dup2");
    else
        check(posix_spawn_file_actions_addclose(&actions, 0), "close");
    check(posix_spawn_file_actions_adddup2(&actions, output, 1), "dup2");
    check(posix_spawn_file_actions_adddup2(&actions, errors, 2), "dup2");

    posix_spawnattr_t attributes;
    check(posix_spawnattr_init(&attributes), "spawn attributes");
    // An ignored signal stays ignored across exec, so without this reset the child would inherit
    // the test's own SIG_IGN.
    if (!keep_sigpipe_ignored) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        check(posix_spawnattr_setsigdefault(&attributes, &defaults), "sigdefault");
        check(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF), "flags");
    }

    const std::vector<std::string> command = program_command();
    // These pointers refer into command, which must stay alive and unchanged until the spawn; the
    // list ends with a null pointer.
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    check(posix_spawnp(&pid, arguments[0], &actions, &attributes, arguments.data(), environ),
          "spawn");
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Reads what is available from fd into text; returns false at its end.
bool drain(int fd, std::string& text) {
    char buffer[65536];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
    // An interrupted read adds nothing but counts as still open; any other error counts as the
    // end.
    return count > 0 || (count < 0 && errno == EINTR);
}

Outcome wait_for(int pid) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) fail("wait4");
    Outcome outcome;
    // Just one of the two conditions holds, so the other field keeps its default: exit_code -1
    // after a signal, signal 0 after a normal exit.
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    auto time = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    outcome.processor_time = time(usage.ru_utime) + time(usage.ru_stime);
    return outcome;
}

}  // namespace

std::vector<std::string> program_command() {
    const char* configured = std::getenv("SUMA_PROGRAM");
    std::vector<std::string> words;
    // An empty variable counts as unset. Extraction splits at any whitespace and knows no quoting,
    // so a path with a space in it becomes two words.
    std::istringstream split(configured != nullptr && *configured != '\0' ? configured
                                                                          : SUMA_BUILT_PROGRAM);
    for (std::string word; split >> word;) words.push_back(word);
    return words;
}

bool program_is_for_windows() {
    const std::vector<std::string> command = program_command();
    // Looks at the last word because the first may be a launcher: "wine build/suma.exe" gives two
    // words, and the second decides.
    return !command.empty() && command.back().ends_with(".exe");
}

Conversation::Conversation(Streams streams) {
    int child_input = -1;
    if (streams == Streams::input_directory) {
        child_input = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child_input < 0) fail("open /");
    } else if (streams != Streams::input_closed) {
        Pipe input;
        child_input = input.read_end;
        input_ = input.write_end;
    }
    start(streams, child_input);
    // The child has its own copy by now. If the test kept this read end, writing to an ended
    // program would fill the pipe and block instead of failing with EPIPE.
    if (child_input >= 0) ::close(child_input);
}

// The descriptor stays the caller's to close, and input_ stays -1, so finish() has nothing to
// send.
Conversation::Conversation(SharedInput input, Streams streams) { start(streams, input.descriptor); }

void Conversation::start(Streams streams, int child_input) {
    Pipe output, errors;
    int child_output = output.write_end;
    // Writes to /dev/full fail with ENOSPC. The pipe's unused write end is closed at once, so
    // reading output_ reports the end immediately.
    if (streams == Streams::output_full) {
        child_output = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (child_output < 0) fail("open /dev/full");
        close_descriptor(output.write_end);
    }
    if (streams == Streams::non_blocking) {
        make_non_blocking(child_input);
        make_non_blocking(child_output);
    }
    pid_ = spawn(child_input, child_output, errors.write_end, streams == Streams::sigpipe_ignored);
    // They differ only for /dev/full, where write_end is already -1; otherwise the next line
    // closes the shared descriptor.
    if (child_output != output.write_end) ::close(child_output);
    // While the test held a write end, reads from the pipe would never report the end, even after
    // the program had ended.
    close_descriptor(output.write_end);
    ::close(errors.write_end);
    output_ = output.read_end;
    errors_ = errors.read_end;
}

Conversation::~Conversation() {
    close_descriptor(input_);
    close_descriptor(output_);
    close_descriptor(errors_);
    // After finish() pid_ is -1 and nothing is killed; an abandoned program is killed and then
    // reaped, so no zombie remains.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Conversation::send(std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = ::write(input_, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) return;  // the program has stopped reading
            fail("write to the program");
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

void Conversation::close_input() { close_descriptor(input_); }

void Conversation::close_output() { close_descriptor(output_); }

std::string Conversation::receive(std::string_view expected, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!std::string_view(pending_).ends_with(expected) && output_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // On a time-out the text so far is still returned, so the caller's comparison shows what
        // did arrive.
        if (left.count() <= 0) break;
        pollfd watch{output_, POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) > 0 && !drain_output())
            close_descriptor(output_);
    }
    return std::exchange(pending_, {});
}

std::string Conversation::receive_bytes(std::size_t count) {
    std::string text = std::exchange(pending_, {});
    while (text.size() < count && output_ >= 0) {
        char buffer[256];
        // Asks for no more than is still missing, so the rest stays in the pipe and keeps its
        // pressure on the writer. These bytes are not added to output_bytes_.
        const ssize_t got = ::read(output_, buffer, std::min(sizeof buffer, count - text.size()));
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        if (got == 0 || (got < 0 && errno != EINTR)) close_descriptor(output_);
    }
    return text;
}

bool Conversation::stays_quiet(std::chrono::milliseconds interval) {
    pollfd watch{output_, POLLIN, 0};
    // Only a time-out gives 0; data or the end of the output both count as not quiet. Nothing is
    // read, so a later receive() still gets the data.
    return ::poll(&watch, 1, static_cast<int>(interval.count())) == 0;
}

long Conversation::peak_memory_kib() const {
    // The high-water mark of the program's own memory since its exec: the
    // resource usage that wait4() reports would count the test's memory too,
    // from before the exec.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    // The six characters of the label are cut off; stol skips the blanks after it and stops at the
    // unit.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

std::size_t Conversation::output_pipe_capacity() const {
#ifdef F_GETPIPE_SZ
    const int capacity = ::fcntl(output_, F_GETPIPE_SZ);
    return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
#else
    return 0;
#endif
}

bool Conversation::drain_output() {
    const std::size_t before = pending_.size();
    const bool open = drain(output_, pending_);
    // Counted before trimming: with 60 bytes kept and 100 read, the total grows by 100, then 96
    // bytes are erased and the last 64 stay.
    output_bytes_ += pending_.size() - before;
    if (count_only_ && pending_.size() > 64) pending_.erase(0, pending_.size() - 64);
    return open;
}

Outcome Conversation::finish(std::string_view input) {
    bool sent = false;
    // The first call hands out the whole input, and the next an empty piece, which ends it.
    return finish([&] { return std::exchange(sent, true) ? std::string_view() : input; });
}

Outcome Conversation::finish(const InputFeed& feed) {
    // POLLOUT promises room for some bytes, not for the whole piece. A blocking write of a large
    // piece could wait here while the program waits for its output to be read.
    if (input_ >= 0) ::fcntl(input_, F_SETFL, O_NONBLOCK);
    std::string errors;
    std::string_view piece = feed();
    // Input, output and errors all move together, so that neither side can
    // block on a full pipe that the other is not emptying.
    while (output_ >= 0 || errors_ >= 0 || input_ >= 0) {
        // The feed is asked again only once a piece is used up, so the text behind a piece must
        // stay valid until then. Closing sets input_ to -1, and the feed is not called after that.
        if (piece.empty()) close_input();
        pollfd watch[3] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}, {input_, POLLOUT, 0}};
        if (::poll(watch, 3, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        // Any event leads to a read, not just POLLIN: a hang-up without data must also reach the
        // read that reports the end.
        if (watch[0].revents != 0 && !drain_output()) close_descriptor(output_);
        if (watch[1].revents != 0 && !drain(errors_, errors)) close_descriptor(errors_);
        if (watch[2].revents != 0) {
            const ssize_t count = ::write(input_, piece.data(), piece.size());
            if (count > 0) piece.remove_prefix(static_cast<std::size_t>(count));
            // EINTR and EAGAIN keep the piece for the next round; after other errors the rest of
            // the input is dropped, while output and errors are still collected.
            if (count < 0 && errno != EINTR && errno != EAGAIN) {
                close_input();  // it stopped reading
            } else if (piece.empty()) {
                piece = feed();
            }
        }
    }
    // Clearing pid_ keeps the destructor from signalling a process number that has been reaped and
    // may be in use again.
    Outcome outcome = wait_for(std::exchange(pid_, -1));
    outcome.output = std::exchange(pending_, {});
    outcome.output_bytes = std::exchange(output_bytes_, 0);
    outcome.errors = std::move(errors);
    return outcome;
}

Outcome run_program(std::string_view input, Streams streams) {
    return Conversation(streams).finish(input);
}

Outcome run_program(SharedInput input) { return Conversation(input).finish(); }

}  // namespace suma::test
