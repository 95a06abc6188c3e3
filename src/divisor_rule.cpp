#include "divisor_rule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "montgomery.hpp"
#include "primality.hpp"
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

// 257^2: below it, a number with no prime factor below 256 is 1 or prime.
constexpr std::uint32_t first_large_prime_squared = 257 * 257;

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

// Returns the smallest prime in the blocks from first_block to end_block
// that divides n, or 0 if none does.
std::uint32_t first_large_prime_divisor(std::uint32_t n, std::size_t first_block,
                                        std::size_t end_block) {
    const LargePrimes& large = large_primes();
    const std::size_t block = first_dividing_block(
        n, large.inverses.data(), large.max_quotients.data(), first_block, end_block);
    if (block == end_block) return 0;
    for (std::size_t i = block * block_size;; ++i)
        if (n * large.inverses[i] <= large.max_quotients[i]) return large.primes[i];
}

// Whether x is a square modulo 64, which only 12 of the 64 residues are.
constexpr bool may_be_square(std::uint64_t x) {
    constexpr std::uint64_t squares_mod_64 = [] {
        std::uint64_t mask = 0;
        for (std::uint64_t y = 0; y < 64; ++y) mask |= std::uint64_t{1} << (y * y % 64);
        return mask;
    }();
    return ((squares_mod_64 >> (x % 64)) & 1) != 0;
}

// How many steps Fermat's method may take: enough for two factors near
// sqrt(2^31) that are up to about 5,000 apart.
constexpr int fermat_steps = 128;

// Returns u if Fermat's method writes n as u * v, u <= v < 257^2, within
// fermat_steps steps; otherwise 0. The caller must pass a composite n with no
// prime factor below 256: then u and v, free of such factors like n and
// below 257^2, are both prime, so u is the smallest prime factor of n.
std::uint32_t fermat_factor(std::uint32_t n) {
    auto a = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (a * a < n) ++a;
    std::uint64_t r = a * a - n;  // a^2 - n, kept up to date as a grows
    for (int step = 0; step < fermat_steps && a < first_large_prime_squared; ++step) {
        if (may_be_square(r)) {
            const auto b = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(r)));
            if (b * b == r)
                return a + b < first_large_prime_squared ? static_cast<std::uint32_t>(a - b) : 0;
        }
        r += 2 * a + 1;
        ++a;
    }
    return 0;
}

// How many blocks of large primes are tried before Fermat's method: those
// find the small factors of most composites at once.
constexpr std::size_t early_blocks = 6;  // the primes from 257 to about 3,300

// Returns the smallest prime factor of a composite n with none below 256.
std::uint32_t smallest_large_prime_factor(std::uint32_t n) {
    const std::size_t block_count = large_primes().primes.size() / block_size;
    if (const std::uint32_t p = first_large_prime_divisor(n, 0, early_blocks)) return p;
    if (const std::uint32_t u = fermat_factor(n)) return u;
    return first_large_prime_divisor(n, early_blocks, block_count);
}

// Returns the smallest prime factor of odd n when a prime below 256 divides n
// or n < 257^2, in which case it has none or is prime; otherwise 0, and the
// answer takes a primality test.
std::uint32_t small_prime_factor(std::uint32_t n) {
    // A prime below 256 divides itself, so it is its own factor here.
    for (std::size_t i = 0; i < small_primes.size(); ++i)
        if (divides(small_prime_tests[i], n)) return small_primes[i];
    return n < first_large_prime_squared ? n : 0;
}

// Returns the sum of the smallest prime factors of the numbers, each of which
// has no prime factor below 256 and is at least 257^2.
std::int64_t total_large_factor(std::span<const std::uint32_t> numbers) {
    std::array<bool, prime_batch_size> prime;
    are_prime(numbers, prime);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        total += prime[i] ? numbers[i] : smallest_large_prime_factor(numbers[i]);
    return total;
}

// How many numbers batch_share() takes at once.
constexpr std::size_t share_batch_size = 256;

// Sets factor[i] to the smallest prime below 256 that divides n[i], or to 0
// if there is none, for i < count. Lane by lane, with no early exit, so that
// the compiler tests many numbers in one vector operation.
SUMA_VECTOR_CLONES
void find_small_factors(const std::uint32_t* __restrict n, std::uint32_t* __restrict factor,
                        std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) factor[i] = n[i] % 2 == 0 ? 2 : 0;
    for (std::size_t k = 0; k < small_primes.size(); ++k) {
        const DivisibilityTest test = small_prime_tests[k];
        const std::uint32_t p = small_primes[k];
        for (std::size_t i = 0; i < count; ++i)
            factor[i] = ((factor[i] == 0) & divides(test, n[i])) ? p : factor[i];
    }
}

// The share of every number below 2^16: its smallest prime factor, and 0 for
// 0 and 1. One lookup settles a batch of such numbers.
constexpr std::uint32_t small_share_limit = 1u << 16;

std::vector<std::uint16_t> sieve_small_shares() {
    std::vector<std::uint16_t> shares(small_share_limit);
    for (std::uint32_t p = 2; p < small_share_limit; ++p) {
        if (shares[p] != 0) continue;
        for (std::uint32_t multiple = p; multiple < small_share_limit; multiple += p)
            if (shares[multiple] == 0) shares[multiple] = static_cast<std::uint16_t>(p);
    }
    return shares;
}

const std::vector<std::uint16_t>& small_shares() {
    static const std::vector<std::uint16_t> shares = sieve_small_shares();
    return shares;
}

// total_share() of at most share_batch_size numbers.
std::int64_t batch_share(std::span<const std::int32_t> numbers) {
    if (std::all_of(numbers.begin(), numbers.end(), [](std::int32_t nr) {
            return static_cast<std::uint32_t>(nr) < small_share_limit;
        })) {
        std::int64_t total = 0;
        for (const std::int32_t nr : numbers) total += small_shares()[static_cast<std::size_t>(nr)];
        return total;
    }
    std::array<std::uint32_t, share_batch_size> n{}, factor, pending;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        n[i] = numbers[i] < 2 ? 1 : static_cast<std::uint32_t>(numbers[i]);  // 1 adds 0
    find_small_factors(n.data(), factor.data(), numbers.size());

    std::int64_t total = 0;
    std::size_t pending_count = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Without a small factor, n below 257^2 is 1 or prime; above, it
        // waits for the primality test.
        const bool settled = factor[i] != 0 || n[i] < first_large_prime_squared;
        total += factor[i] != 0 ? factor[i] : settled && n[i] > 1 ? n[i] : 0;
        pending[pending_count] = n[i];
        pending_count += settled ? 0 : 1;
    }
    for (std::size_t start = 0; start < pending_count; start += prime_batch_size)
        total += total_large_factor(
            std::span(pending).subspan(start, std::min(prime_batch_size, pending_count - start)));
    return total;
}

}  // namespace

std::uint32_t smallest_prime_factor(std::uint32_t n) {
    if (n % 2 == 0) return 2;
    if (const std::uint32_t factor = small_prime_factor(n)) return factor;
    return is_prime(n) ? n : smallest_large_prime_factor(n);
}

std::int64_t total_share(std::span<const std::int32_t> numbers) {
    std::int64_t total = 0;
    for (std::size_t start = 0; start < numbers.size(); start += share_batch_size) {
        const auto batch =
            numbers.subspan(start, std::min(share_batch_size, numbers.size() - start));
        total += batch_share(batch);
    }
    return total;
}

}  // namespace suma
