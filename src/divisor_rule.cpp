#include "divisor_rule.hpp"

#include <array>
#include <cstddef>
#include <vector>

#include "primality.hpp"

namespace suma {
namespace {

// Divisibility by an odd prime p without division: multiplying by p^-1 mod
// 2^32 is a bijection that maps the multiples k * p of p, and only those,
// onto the small values k <= (2^32 - 1) / p.
struct DivisibilityTest {
    std::uint32_t inverse;
    std::uint32_t max_quotient;
};

constexpr DivisibilityTest divisibility_test(std::uint32_t p) {
    std::uint32_t inverse = p;  // right to 3 bits; each Newton step doubles that
    for (int step = 0; step < 4; ++step) inverse *= 2 - p * inverse;
    return {inverse, 0xFFFFFFFFu / p};
}

constexpr bool divides(const DivisibilityTest& test, std::uint32_t n) {
    return n * test.inverse <= test.max_quotient;
}

// The odd primes below 256, tried one by one before the primality test.
constexpr std::array<std::uint32_t, 53> small_primes = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

constexpr std::array<DivisibilityTest, small_primes.size()> small_prime_tests = [] {
    std::array<DivisibilityTest, small_primes.size()> tests{};
    for (std::size_t i = 0; i < small_primes.size(); ++i)
        tests[i] = divisibility_test(small_primes[i]);
    return tests;
}();

// The primes from 257 up to 2^16, enough to factor any 32-bit composite, laid
// out for testing a block at a time, as one vector operation where the CPU
// has them. The last block is padded with tests that never pass.
constexpr std::size_t block_size = 64;

struct LargePrimes {
    std::vector<std::uint32_t> primes;
    std::vector<std::uint32_t> inverses;
    std::vector<std::uint32_t> max_quotients;
};

LargePrimes sieve_large_primes() {
    constexpr std::uint32_t limit = 1u << 16;
    std::vector<bool> composite(limit);
    LargePrimes large;
    for (std::uint32_t p = 3; p < limit; p += 2) {
        if (composite[p]) continue;
        for (std::uint32_t multiple = p * p; multiple < limit; multiple += 2 * p)
            composite[multiple] = true;
        if (p < 256) continue;
        const DivisibilityTest test = divisibility_test(p);
        large.primes.push_back(p);
        large.inverses.push_back(test.inverse);
        large.max_quotients.push_back(test.max_quotient);
    }
    while (large.primes.size() % block_size != 0) {
        large.primes.push_back(0);
        large.inverses.push_back(1);  // n * 1 <= 0 fails for every n >= 1
        large.max_quotients.push_back(0);
    }
    return large;
}

const LargePrimes& large_primes() {
    static const LargePrimes large = sieve_large_primes();
    return large;
}

#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
#define SUMA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SUMA_VECTOR_CLONES
#endif

// Returns the index of the first block that holds a divisor of n; the caller
// must know that one does. The test of a whole block has no early exit, so
// the compiler turns it into vector operations.
SUMA_VECTOR_CLONES
std::size_t first_dividing_block(std::uint32_t n, const std::uint32_t* inverses,
                                 const std::uint32_t* max_quotients) {
    for (std::size_t block = 0;; ++block) {
        const std::size_t start = block * block_size;
        unsigned hits = 0;
        for (std::size_t i = start; i < start + block_size; ++i)
            hits |= n * inverses[i] <= max_quotients[i];
        if (hits != 0) return block;
    }
}

// Returns the smallest prime factor of a composite n with none below 256.
std::uint32_t smallest_large_prime_factor(std::uint32_t n) {
    const LargePrimes& large = large_primes();
    const std::size_t block =
        first_dividing_block(n, large.inverses.data(), large.max_quotients.data());
    for (std::size_t i = block * block_size;; ++i)
        if (n * large.inverses[i] <= large.max_quotients[i]) return large.primes[i];
}

}  // namespace

std::uint32_t smallest_prime_factor(std::uint32_t n) {
    if (n % 2 == 0) return 2;
    // A prime below 256 divides itself, so it is its own factor here.
    for (std::size_t i = 0; i < small_primes.size(); ++i)
        if (divides(small_prime_tests[i], n)) return small_primes[i];
    if (n < 257 * 257 || is_prime(n)) return n;
    return smallest_large_prime_factor(n);
}

}  // namespace suma
