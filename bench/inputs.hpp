#pragma once

// The benchmark inputs: numbers drawn from a fixed seed, in the five
// distributions that stress different parts of the program, the shapes of
// number that the small primes leave whole, and the spellings of the random
// kind's numbers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "factor/base2_pseudoprimes.hpp"
#include "factor/small_primes.hpp"
#include "suma/simd/implementation.hpp"

namespace suma::bench {

// The implementations this build has and this CPU runs: each benchmark of a
// fast path runs once for each, its name ending in the implementation's.
inline std::vector<simd::Implementation> runnable_implementations() {
    std::vector<simd::Implementation> implementations;
    for (simd::Implementation implementation : simd::built_implementations)
        if (simd::runs_here(implementation)) implementations.push_back(implementation);
    return implementations;
}

// Returns "group/kind/implementation", the name of a benchmark of one
// implementation.
inline std::string benchmark_name(std::string_view group, std::string_view kind,
                                  simd::Implementation implementation) {
    std::string name(group);
    name.append("/").append(kind).append("/").append(simd::name_of(implementation));
    return name;
}

// The primes in [low, high], by sieving the window with every d up to
// sqrt(high); needs high < 2^32.
inline std::vector<std::uint32_t> primes_in(std::uint32_t low, std::uint32_t high) {
    std::vector<bool> composite(high - low + 1);
    for (std::uint64_t d = 2; d * d <= high; ++d) {
        const std::uint64_t start = std::max<std::uint64_t>(d * d, (low + d - 1) / d * d);
        for (std::uint64_t multiple = start; multiple <= high; multiple += d)
            composite[multiple - low] = true;
    }
    std::vector<std::uint32_t> primes;
    for (std::uint64_t n = std::max<std::uint32_t>(low, 2); n <= high; ++n)
        if (!composite[n - low]) primes.push_back(static_cast<std::uint32_t>(n));
    return primes;
}

inline constexpr std::string_view kinds[] = {"random", "small", "primes", "products", "spread"};

// Returns the count largest primes in [low, high], largest first, fewer when
// the range holds fewer; needs low >= 2.
inline std::vector<std::uint32_t> largest_primes_to(std::uint32_t high, std::size_t count,
                                                    std::uint32_t low = 2) {
    std::vector<std::uint32_t> primes;
    for (std::uint32_t n = high; primes.size() < count && n >= low; --n) {
        bool prime = true;
        for (std::uint32_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
        if (prime) primes.push_back(n);
    }
    return primes;
}

inline constexpr std::uint32_t largest_number = 2147483647u;  // 2^31 - 1
inline constexpr std::uint32_t largest_square_root = 46340;   // of largest_number, rounded down
inline constexpr std::uint32_t largest_cube_root = 1290;      // and its cube root, rounded down
static_assert(std::uint64_t{largest_cube_root} * largest_cube_root * largest_cube_root <=
              largest_number);

// The products p * q whose larger factor q is drawn from this many of the
// largest primes up to largest_number / p: the trial division's longest
// searches, as far from the square root as p allows.
inline constexpr std::size_t largest_cofactors = 10;

// A band of the smaller factor p of those products: p prime in [low, high).
// The trial division's worst case lies in one of them, and which one moves
// when it changes the order in which it tries the primes.
struct Band {
    std::string_view kind;
    std::uint32_t low;
    std::uint32_t high;
};

inline constexpr Band bands[] = {
    {"band-1-2k", 1000, 2000},
    {"band-2-4k", 2000, 4000},
    {"band-4-7k", 4000, 7000},
    {"band-7-10k", 7000, 10000},
    {"band-10-13k", 10000, 13000},
    {"band-13-17k", 13000, 17000},
    {"band-17-22k", 17000, 22000},
    {"band-22-28k", 22000, 28000},
    {"band-28-34k", 28000, 34000},
    {"band-34-40k", 34000, 40000},
    {"band-40-46k", 40000, largest_square_root + 1},
};

// Returns the band of that kind's name, or nullptr.
inline const Band* band_of(std::string_view kind) {
    for (const Band& band : bands)
        if (band.kind == kind) return &band;
    return nullptr;
}

// Appends count products p * q, p drawn uniformly from smaller (primes, each
// at most largest_square_root) and q from the largest_cofactors largest
// primes in [p, largest_number / p], so that p is the smallest factor.
inline void append_far_apart_products(const std::vector<std::uint32_t>& smaller, std::size_t count,
                                      std::mt19937_64& generator,
                                      std::vector<std::uint32_t>& numbers) {
    std::uniform_int_distribution<std::size_t> pick(0, smaller.size() - 1);
    std::vector<std::vector<std::uint32_t>> larger(smaller.size());
    for (std::size_t drawn = 0; drawn < count; ++drawn) {
        const std::size_t i = pick(generator);
        if (larger[i].empty())
            larger[i] =
                largest_primes_to(largest_number / smaller[i], largest_cofactors, smaller[i]);
        std::uniform_int_distribution<std::size_t> pick_larger(0, larger[i].size() - 1);
        numbers.push_back(smaller[i] * larger[i][pick_larger(generator)]);
    }
}

// Appends count numbers drawn uniformly from the list.
inline void append_drawn(std::span<const std::uint32_t> list, std::size_t count,
                         std::mt19937_64& generator, std::vector<std::uint32_t>& numbers) {
    std::uniform_int_distribution<std::size_t> pick(0, list.size() - 1);
    for (std::size_t drawn = 0; drawn < count; ++drawn) numbers.push_back(list[pick(generator)]);
}

// Returns each of the numbers raised to the power; needs the powers below 2^32.
inline std::vector<std::uint32_t> powers_of(std::vector<std::uint32_t> numbers, int power) {
    for (std::uint32_t& n : numbers) {
        const std::uint32_t base = n;
        for (int i = 1; i < power; ++i) n *= base;
    }
    return numbers;
}

// Appends count products p * q * r of primes first_large_prime <= p <= q <= r
// up to largest_number: p drawn uniformly from the primes up to the cube root,
// then q from those that leave room for an r >= q, then r from those that fit.
inline void append_three_prime_products(std::size_t count, std::mt19937_64& generator,
                                        std::vector<std::uint32_t>& numbers) {
    const std::vector<std::uint32_t> primes =
        primes_in(suma::first_large_prime,
                  largest_number / suma::first_large_prime / suma::first_large_prime);
    const auto draw_between = [&](std::uint32_t low, std::uint32_t high) {
        const auto first = std::lower_bound(primes.begin(), primes.end(), low);
        const auto last = std::upper_bound(first, primes.end(), high);
        std::uniform_int_distribution<std::ptrdiff_t> pick(0, last - first - 1);
        return first[pick(generator)];
    };
    for (std::size_t drawn = 0; drawn < count; ++drawn) {
        const std::uint32_t p = draw_between(suma::first_large_prime, largest_cube_root);
        const auto q = draw_between(p, static_cast<std::uint32_t>(std::sqrt(largest_number / p)));
        numbers.push_back(p * q * draw_between(q, largest_number / p / q));
    }
}

// The shapes of number that the small primes leave whole, generate()'s kinds.
inline constexpr std::string_view shapes[] = {"cubes", "three-primes", "squares", "pseudoprimes"};

// Returns count numbers of the given kind, or nothing for an unknown kind:
//   random    uniform in [2, 2^31 - 1]
//   small     uniform in [1, 1000]
//   primes    drawn from the 100,000 or so primes in the last 2,200,000
//             numbers below 2^31, the worst case for a primality test
//   products  p * q, p and q drawn from the primes in [40000, 46340], all
//             below 2^31, two close factors
//   spread    p * q, p drawn from the primes in [32000, 40000] and q from
//             the 10 largest primes up to 2^31 / p: factors far apart, the
//             smaller far from both 2 and the square root
//   band-...  the same with p drawn from the primes of one of the bands
//   cubes     p^3, p drawn from the primes from first_large_prime (257) with
//             p^3 up to 2^31 - 1
//   three-primes  p * q * r, three primes from first_large_prime, up to
//             2^31 - 1 (append_three_prime_products)
//   squares   p^2, p drawn from the primes from first_large_prime to 46337
//   pseudoprimes  drawn from the composites without a small factor that pass
//             the base-2 test (suma::base2_pseudoprimes), which the program
//             looks up in that list
inline std::vector<std::uint32_t> generate(std::string_view kind, std::size_t count,
                                           std::uint64_t seed = 2026) {
    std::mt19937_64 generator(seed);
    std::vector<std::uint32_t> numbers;
    numbers.reserve(count);
    if (kind == "random" || kind == "small") {
        std::uniform_int_distribution<std::uint32_t> pick(kind == "random" ? 2 : 1,
                                                          kind == "random" ? largest_number : 1000);
        while (numbers.size() < count) numbers.push_back(pick(generator));
    } else if (kind == "spread") {
        append_far_apart_products(primes_in(32000, 40000), count, generator, numbers);
    } else if (const Band* band = band_of(kind)) {
        append_far_apart_products(primes_in(band->low, band->high - 1), count, generator, numbers);
    } else if (kind == "primes" || kind == "products") {
        const std::vector<std::uint32_t> primes =
            kind == "primes" ? primes_in(largest_number - 2'200'000u, largest_number)
                             : primes_in(40000, 46340);
        std::uniform_int_distribution<std::size_t> pick(0, primes.size() - 1);
        while (numbers.size() < count) {
            std::uint32_t n = primes[pick(generator)];
            if (kind == "products") n *= primes[pick(generator)];
            numbers.push_back(n);
        }
    } else if (kind == "cubes") {
        append_drawn(powers_of(primes_in(suma::first_large_prime, largest_cube_root), 3), count,
                     generator, numbers);
    } else if (kind == "three-primes") {
        append_three_prime_products(count, generator, numbers);
    } else if (kind == "squares") {
        append_drawn(powers_of(primes_in(suma::first_large_prime, largest_square_root), 2), count,
                     generator, numbers);
    } else if (kind == "pseudoprimes") {
        append_drawn(suma::base2_pseudoprimes, count, generator, numbers);
    }
    return numbers;
}

// How an input's numbers are written: each zero-padded to width digits, after
// the sign, and every line, the count's too, ended by line_end.
struct Spelling {
    std::string_view kind;
    std::size_t width = 0;
    std::string_view sign{};
    std::string_view line_end = "\n";
};

// The spellings of the inputs of their kinds' names, each of the numbers of
// spelled_kind: the text changes, the numbers and their total do not.
inline constexpr std::string_view spelled_kind = "random";
inline constexpr Spelling spellings[] = {
    {.kind = "padded-12", .width = 12},   {.kind = "padded-17", .width = 17},
    {.kind = "padded-20", .width = 20},   {.kind = "plus", .sign = "+"},
    {.kind = "crlf", .line_end = "\r\n"},
};

// Returns the spelling of that kind's name, or nullptr.
inline const Spelling* spelling_of(std::string_view kind) {
    for (const Spelling& spelling : spellings)
        if (spelling.kind == kind) return &spelling;
    return nullptr;
}

// Returns the program's input for the numbers: the count, then one number a
// line, in the spelling.
inline std::string as_input(const std::vector<std::uint32_t>& numbers,
                            const Spelling& spelling = {}) {
    std::string text = std::to_string(numbers.size());
    text += spelling.line_end;
    for (std::uint32_t n : numbers) {
        const std::string digits = std::to_string(n);
        text += spelling.sign;
        if (digits.size() < spelling.width) text.append(spelling.width - digits.size(), '0');
        text += digits;
        text += spelling.line_end;
    }
    return text;
}

}  // namespace suma::bench
