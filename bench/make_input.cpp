// Writes a benchmark input: a count and then that many numbers, one a line,
// drawn from a fixed seed. The numbers of a band are checked first, each
// factored again by plain trial division, and a wrong one is an error.
//
//   make_input random|small|primes|products|spread|band-... COUNT [SEED]
//   make_input --bands      (prints the band kinds, one a line)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "inputs.hpp"

namespace {

using suma::bench::Band;

// Returns the smallest prime factor of n >= 2, by trying every d in turn.
std::uint32_t smallest_factor(std::uint32_t n) {
    for (std::uint32_t d = 2; d <= n / d; ++d)
        if (n % d == 0) return d;
    return n;
}

bool is_prime(std::uint32_t n) { return n >= 2 && smallest_factor(n) == n; }

// Returns how many primes lie in (low, high].
std::size_t primes_above(std::uint32_t low, std::uint32_t high) {
    std::size_t count = 0;
    for (std::uint32_t n = high; n > low; --n) count += is_prime(n) ? 1 : 0;
    return count;
}

// Returns whether n is p * q with p a prime of the band, q a prime at least p
// and fewer than largest_cofactors primes between q and largest_number / p.
bool is_band_product(std::uint32_t n, const Band& band) {
    if (n < 2 || n > suma::bench::largest_number) return false;
    const std::uint32_t p = smallest_factor(n);
    const std::uint32_t q = n / p;
    return p >= band.low && p < band.high && is_prime(q) &&
           primes_above(q, suma::bench::largest_number / p) < suma::bench::largest_cofactors;
}

// Returns whether every number is one of the band's products, each distinct
// number checked once; names the first wrong one on standard error.
bool all_band_products(const std::vector<std::uint32_t>& numbers, const Band& band) {
    std::unordered_set<std::uint32_t> checked;
    for (std::uint32_t n : numbers) {
        if (!checked.insert(n).second) continue;
        if (!is_band_product(n, band)) {
            static_cast<void>(std::fprintf(stderr, "make_input: %u is not a product of %.*s\n", n,
                                           static_cast<int>(band.kind.size()), band.kind.data()));
            return false;
        }
    }
    return true;
}

int print_band_kinds() {
    for (const Band& band : suma::bench::bands)
        static_cast<void>(
            std::printf("%.*s\n", static_cast<int>(band.kind.size()), band.kind.data()));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--bands") return print_band_kinds();
    if (argc < 3) {
        static_cast<void>(std::fputs(
            "usage: make_input random|small|primes|products|spread|band-... COUNT [SEED]\n"
            "       make_input --bands\n",
            stderr));
        return 2;
    }
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2026;
    const auto numbers = suma::bench::generate(argv[1], count, seed);
    if (numbers.size() != count) {
        static_cast<void>(std::fprintf(stderr, "make_input: unknown kind %s\n", argv[1]));
        return 2;
    }
    if (const Band* band = suma::bench::band_of(argv[1]);
        band && !all_band_products(numbers, *band))
        return 1;
    const std::string out = suma::bench::as_input(numbers);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
