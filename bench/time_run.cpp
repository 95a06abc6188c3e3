// Runs a command once with its standard input from a file and its output
// thrown away, and prints its wall time in seconds: the time from just before
// the program is started to its exit, without the shell's own start-up that a
// timing taken around the command would add.
//
//   time_run [--cpu N] INPUT COMMAND [ARGUMENTS...]
//
// With --cpu the command runs pinned to CPU N.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

int fail(const char* what) {
    static_cast<void>(std::fprintf(stderr, "time_run: %s: %s\n", what, std::strerror(errno)));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::string_view(argv[1]) == "--cpu") {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(std::atoi(argv[2]), &cpus);
        if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) return fail("sched_setaffinity");
        first = 3;
    }
    if (argc - first < 2) {
        static_cast<void>(
            std::fputs("usage: time_run [--cpu N] INPUT COMMAND [ARGUMENTS...]\n", stderr));
        return 2;
    }
    const int input = ::open(argv[first], O_RDONLY | O_CLOEXEC);
    const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (input < 0 || output < 0) return fail("open");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (const int error =
            posix_spawnp(&pid, argv[first + 1], &actions, nullptr, argv + first + 1, environ)) {
        errno = error;
        return fail(argv[first + 1]);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return fail("waitpid");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        static_cast<void>(std::fprintf(stderr, "time_run: %s failed\n", argv[first + 1]));
        return 1;
    }
    std::printf("%.6f\n", elapsed.count());
    return 0;
}
