// Writes a benchmark input: a count and then that many numbers, one a line,
// drawn from a fixed seed. The numbers of a band are checked first, each
// factored again by plain trial division, and a wrong one is an error. The
// spellings (padded-12, padded-17, padded-20, plus, crlf) write the random
// kind's numbers in other text.
//
//   make_input KIND COUNT [SEED]   (the usage text lists the kinds)
//   make_input --bands             (prints the band kinds, one a line)
//   make_input --shapes            (the shapes: cubes, three-primes, ...)
//   make_input --spellings         (the spellings)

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
using suma::bench::Spelling;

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

std::string_view kind_of(std::string_view kind) { return kind; }
std::string_view kind_of(const Band& band) { return band.kind; }
std::string_view kind_of(const Spelling& spelling) { return spelling.kind; }

// Prints the names of the kinds, one a line.
template <typename Kinds>
int print_kinds(const Kinds& kinds) {
    for (const auto& kind : kinds) {
        const std::string_view name = kind_of(kind);
        static_cast<void>(std::printf("%.*s\n", static_cast<int>(name.size()), name.data()));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Prints the usage, which names every kind; returns 2.
int usage() {
    std::string kinds;
    const auto add = [&kinds](const auto& list) {
        for (const auto& kind : list) kinds.append(kinds.empty() ? "" : "|").append(kind_of(kind));
    };
    add(suma::bench::kinds);
    add(suma::bench::bands);
    add(suma::bench::shapes);
    add(suma::bench::spellings);
    static_cast<void>(std::fprintf(stderr,
                                   "usage: make_input KIND COUNT [SEED]\n"
                                   "       make_input --bands|--shapes|--spellings\n"
                                   "KIND: %s\n",
                                   kinds.c_str()));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string_view option = argv[1];
        if (option == "--bands") return print_kinds(suma::bench::bands);
        if (option == "--shapes") return print_kinds(suma::bench::shapes);
        if (option == "--spellings") return print_kinds(suma::bench::spellings);
    }
    if (argc < 3) return usage();
    const std::string_view kind = argv[1];
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2026;
    const Spelling* spelling = suma::bench::spelling_of(kind);
    const auto numbers =
        suma::bench::generate(spelling ? suma::bench::spelled_kind : kind, count, seed);
    if (numbers.size() != count) {
        static_cast<void>(std::fprintf(stderr, "make_input: unknown kind %s\n", argv[1]));
        return usage();
    }
    if (const Band* band = suma::bench::band_of(kind); band && !all_band_products(numbers, *band))
        return 1;
    const std::string out = suma::bench::as_input(numbers, spelling ? *spelling : Spelling{});
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
