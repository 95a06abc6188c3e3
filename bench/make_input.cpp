// Writes a benchmark input: a count and then that many numbers, one a line,
// drawn from a fixed seed.
//
//   make_input KIND COUNT [SEED]
//
// KIND is one of
//   random   uniform in [2, 2^31 - 1]
//   small    uniform in [1, 1000]
//   primes   the 100,000 primes just below 2^31
//   products p * q with p and q primes drawn from [40000, 46340]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The primes in [low, high], by sieving the window with the primes up to
// sqrt(high); needs high < 2^32.
std::vector<std::uint32_t> primes_in(std::uint32_t low, std::uint32_t high) {
    std::vector<bool> composite(high - low + 1);
    for (std::uint64_t d = 2; d * d <= high; ++d) {
        std::uint64_t first = std::max<std::uint64_t>(d * d, (low + d - 1) / d * d);
        for (std::uint64_t multiple = first; multiple <= high; multiple += d)
            composite[multiple - low] = true;
    }
    std::vector<std::uint32_t> primes;
    for (std::uint64_t n = std::max<std::uint32_t>(low, 2); n <= high; ++n)
        if (!composite[n - low]) primes.push_back(static_cast<std::uint32_t>(n));
    return primes;
}

int usage() {
    std::fputs("usage: make_input random|small|primes|products COUNT [SEED]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view kind = argv[1];
    const unsigned long long count = std::strtoull(argv[2], nullptr, 10);
    std::mt19937_64 generator(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2026);

    std::vector<std::uint32_t> primes;
    if (kind == "primes") primes = primes_in(2147483647u - 2'200'000u, 2147483647u);
    if (kind == "products") primes = primes_in(40000, 46340);
    std::uniform_int_distribution<std::size_t> pick_prime(0, primes.empty() ? 0 : primes.size() - 1);
    std::uniform_int_distribution<std::uint32_t> random(2, 2147483647u), small(1, 1000);

    std::string out = std::to_string(count) + "\n";
    for (unsigned long long i = 0; i < count; ++i) {
        std::uint64_t value = 0;
        if (kind == "random") value = random(generator);
        else if (kind == "small") value = small(generator);
        else if (kind == "primes") value = primes[pick_prime(generator)];
        else if (kind == "products")
            value = std::uint64_t{primes[pick_prime(generator)]} * primes[pick_prime(generator)];
        else return usage();
        out += std::to_string(value);
        out += '\n';
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
