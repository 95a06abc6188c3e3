// Writes a benchmark input: a count and then that many numbers, one a line,
// drawn from a fixed seed.
//
//   make_input random|small|primes|products|spread COUNT [SEED]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "inputs.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        static_cast<void>(std::fputs(
            "usage: make_input random|small|primes|products|spread COUNT [SEED]\n", stderr));
        return 2;
    }
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2026;
    const auto numbers = suma::bench::generate(argv[1], count, seed);
    if (numbers.size() != count) {
        static_cast<void>(std::fprintf(stderr, "make_input: unknown kind %s\n", argv[1]));
        return 2;
    }
    const std::string out = suma::bench::as_input(numbers);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
