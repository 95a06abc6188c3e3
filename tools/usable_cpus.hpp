#pragma once

// How many threads to start for work that keeps every CPU busy.

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace suma::tools {

// Returns how many CPUs this process may run on, at least 1: on Linux those
// in its affinity mask (2 under `taskset -c 0,1`), which
// std::thread::hardware_concurrency() ignores; elsewhere all of them.
inline unsigned usable_cpu_count() {
#ifdef __linux__
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&mask)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace suma::tools
