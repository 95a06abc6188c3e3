#include "suma/console/standard_streams.hpp"

#include <algorithm>
#include <cerrno>

#include "suma/console/console_output.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace suma {
namespace {

// What a descriptor that was not ready is waited for.
enum class Readiness { readable, writable };

#ifdef _WIN32
constexpr std::size_t max_transfer = 1u << 30;  // _read and _write count in an unsigned int

long read_descriptor(int fd, char* buffer, std::size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(std::min(size, max_transfer)));
}

long write_descriptor(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min(size, max_transfer)));
}

// Pipes and files pass their bytes unchanged: no CR LF translation and no
// end at a Ctrl-Z byte. A console keeps text mode, in which Ctrl-Z ends the
// input, as Windows users expect.
void use_binary_mode(int fd) {
    if (!_isatty(fd)) _setmode(fd, _O_BINARY);
}

// The descriptors of the C runtime are never non-blocking.
bool wait_until_ready(int, Readiness) { return false; }

// Only a file moves back: on a pipe or the console, what a seek does is
// undefined, not an error.
void seek_back(int fd, std::size_t count) {
    struct _stati64 status {};
    if (_fstati64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG)
        static_cast<void>(_lseeki64(fd, -static_cast<__int64>(count), SEEK_CUR));
}
#else
long read_descriptor(int fd, char* buffer, std::size_t size) { return ::read(fd, buffer, size); }

long write_descriptor(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}

void use_binary_mode(int) {}

// Waits until fd is ready as wanted, without changing its flags, which it
// shares with the process that opened it. Returns false, with errno set, if
// it cannot wait; a signal ends the wait early, which is no failure.
bool wait_until_ready(int fd, Readiness wanted) {
    pollfd watch{fd, static_cast<short>(wanted == Readiness::readable ? POLLIN : POLLOUT), 0};
    return ::poll(&watch, 1, -1) >= 0 || errno == EINTR;
}

// A pipe or a terminal cannot seek (ESPIPE) and stays as it is.
void seek_back(int fd, std::size_t count) {
    static_cast<void>(::lseek(fd, -static_cast<off_t>(count), SEEK_CUR));
}
#endif

// Returns whether the read or write on fd that has just failed with errno may
// be tried again: a signal interrupted it, or fd is non-blocking and was not
// ready, and this has waited until it is. Otherwise errno is the error.
bool may_retry(int fd, Readiness wanted) {
    if (errno == EINTR) return true;
    const bool not_ready = errno == EAGAIN || errno == EWOULDBLOCK;  // the same on most systems
    return not_ready && wait_until_ready(fd, wanted);
}

// Makes a pipe on fd hold several of the output's writes where the system
// lets it: a pipe that holds just one makes the program wait for the reader
// after every write, which halves the rate through it. A pipe that cannot
// grow stays as it is.
void widen_pipe([[maybe_unused]] int fd) {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
    constexpr int capacity = 4 * static_cast<int>(ConsoleOutput::capacity);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
    if (::fcntl(fd, F_GETPIPE_SZ) < capacity)
        static_cast<void>(::fcntl(fd, F_SETPIPE_SZ, capacity));
#endif
}

constexpr int output_descriptor = 1;

}  // namespace

StandardInput::StandardInput(int descriptor) : descriptor_(descriptor) {
    use_binary_mode(descriptor_);
}

std::size_t StandardInput::read(char* buffer, std::size_t size) {
    for (;;) {
        const long count = read_descriptor(descriptor_, buffer, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (!may_retry(descriptor_, Readiness::readable))
            throw ReadError(errno, std::generic_category());
    }
}

void StandardInput::put_back(std::size_t count) {
    if (count > 0) seek_back(descriptor_, count);
}

StandardOutput::StandardOutput() {
    use_binary_mode(output_descriptor);
    widen_pipe(output_descriptor);
}

void StandardOutput::write(const char* data, std::size_t size) {
    while (size > 0) {
        const long count = write_descriptor(output_descriptor, data, size);
        if (count < 0) {
            if (may_retry(output_descriptor, Readiness::writable)) continue;
            throw WriteError(errno, std::generic_category());
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

}  // namespace suma
