#include "trial_division.hpp"

#include <array>
#include <cassert>
#include <span>
#include <vector>

#include "montgomery.hpp"
#include "small_primes.hpp"
#include "vector_clones.hpp"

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
    return {inverse_mod_2_32(p), 0xFFFFFFFFu / p};
}

constexpr bool divides(const DivisibilityTest& test, std::uint32_t n) {
    return n * test.inverse <= test.max_quotient;
}

constexpr std::array<DivisibilityTest, small_odd_primes.size()> small_prime_tests = [] {
    std::array<DivisibilityTest, small_odd_primes.size()> tests{};
    for (std::size_t i = 0; i < small_odd_primes.size(); ++i)
        tests[i] = divisibility_test(small_odd_primes[i]);
    return tests;
}();

// The large primes, up to 2^16, enough to factor any 32-bit composite, laid
// out for testing a block at a time, as one vector operation where the CPU
// has them. The last block is padded with tests that never pass.
constexpr std::size_t block_size = large_prime_block_size;

struct LargePrimes {
    std::vector<std::uint32_t> primes;
    std::vector<std::uint32_t> inverses;
    std::vector<std::uint32_t> max_quotients;
};

LargePrimes list_large_primes() {
    const std::span<const std::uint16_t> factors = smallest_factors_below_2_16();
    LargePrimes large;
    for (std::uint32_t p = first_large_prime; p < factors.size(); p += 2) {
        if (factors[p] != p) continue;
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
    static const LargePrimes large = list_large_primes();
    return large;
}

// Returns the index of the first block from first_block on that holds a
// divisor of n, or end_block if none up to it does. The test of a whole
// block has no early exit, so the compiler turns it into vector operations.
SUMA_VECTOR_CLONES
std::size_t first_dividing_block(std::uint32_t n, const std::uint32_t* inverses,
                                 const std::uint32_t* max_quotients, std::size_t first_block,
                                 std::size_t end_block) {
    for (std::size_t block = first_block; block < end_block; ++block) {
        const std::size_t start = block * block_size;
        unsigned hits = 0;
        for (std::size_t i = start; i < start + block_size; ++i)
            hits |= n * inverses[i] <= max_quotients[i];
        if (hits != 0) return block;
    }
    return end_block;
}

std::vector<std::uint16_t> sieve_smallest_factors() {
    std::vector<std::uint16_t> factors(std::size_t{1} << 16);
    for (std::uint32_t p = 2; p < factors.size(); ++p) {
        if (factors[p] != 0) continue;
        for (std::uint32_t multiple = p; multiple < factors.size(); multiple += p)
            if (factors[multiple] == 0) factors[multiple] = static_cast<std::uint16_t>(p);
    }
    return factors;
}

}  // namespace

std::span<const std::uint16_t> smallest_factors_below_2_16() {
    static const std::vector<std::uint16_t> factors = sieve_smallest_factors();
    return factors;
}

std::uint32_t small_prime_factor(std::uint32_t n) {
    for (std::size_t i = 0; i < small_odd_primes.size(); ++i)
        if (divides(small_prime_tests[i], n)) return small_odd_primes[i];
    return 0;
}

// Lane by lane, with no early exit, so that the compiler tests many numbers
// in one vector operation.
SUMA_VECTOR_CLONES
void find_small_factors(const std::uint32_t* __restrict n, std::uint32_t* __restrict factor,
                        std::size_t count) {
    assert(count == 0 || n + count <= factor || factor + count <= n);
    for (std::size_t i = 0; i < count; ++i) factor[i] = n[i] % 2 == 0 ? 2 : 0;
    for (std::size_t k = 0; k < small_odd_primes.size(); ++k) {
        const DivisibilityTest test = small_prime_tests[k];
        const std::uint32_t p = small_odd_primes[k];
        for (std::size_t i = 0; i < count; ++i)
            factor[i] = ((factor[i] == 0) & divides(test, n[i])) ? p : factor[i];
    }
}

std::size_t large_prime_block_count() { return large_primes().primes.size() / block_size; }

std::uint32_t first_large_prime_divisor(std::uint32_t n, std::size_t first_block,
                                        std::size_t end_block) {
    assert(first_block <= end_block && end_block <= large_prime_block_count());
    const LargePrimes& large = large_primes();
    const std::size_t block = first_dividing_block(
        n, large.inverses.data(), large.max_quotients.data(), first_block, end_block);
    if (block == end_block) return 0;
    for (std::size_t i = block * block_size;; ++i)
        if (divides({large.inverses[i], large.max_quotients[i]}, n)) return large.primes[i];
}

}  // namespace suma
