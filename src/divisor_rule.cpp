#include "divisor_rule.hpp"

#include <cstddef>
#include <span>
#include <vector>

#include "primality.hpp"

namespace suma {
namespace {

// An odd prime with what it takes to test divisibility by multiplication:
// multiplying by p^-1 mod 2^32 is a bijection that maps the multiples k * p
// of p, and only those, onto the small values k <= (2^32 - 1) / p.
struct OddPrime {
    std::uint32_t p;
    std::uint32_t inverse;
    std::uint32_t max_quotient;

    bool divides(std::uint32_t n) const { return n * inverse <= max_quotient; }
};

OddPrime make_odd_prime(std::uint32_t p) {
    std::uint32_t inverse = p;
    for (int step = 0; step < 4; ++step) inverse *= 2 - p * inverse;
    return {p, inverse, 0xFFFFFFFFu / p};
}

// Every odd prime below 2^16, enough to find a factor of any 32-bit composite.
std::vector<OddPrime> sieve_odd_primes() {
    constexpr std::uint32_t limit = 1u << 16;
    std::vector<bool> composite(limit);
    std::vector<OddPrime> primes;
    for (std::uint32_t p = 3; p < limit; p += 2) {
        if (composite[p]) continue;
        primes.push_back(make_odd_prime(p));
        for (std::uint32_t multiple = p * p; multiple < limit; multiple += 2 * p)
            composite[multiple] = true;
    }
    return primes;
}

std::span<const OddPrime> odd_primes() {
    static const std::vector<OddPrime> primes = sieve_odd_primes();
    return primes;
}

// How many of the odd primes are tried before the primality test: enough to
// settle most numbers cheaply, few enough that a prime pays little for them.
constexpr std::size_t small_prime_count = 53;  // 3 to 251

// Returns the first prime of the list that divides n, n itself once a prime
// squared exceeds n (no factor is left to find), or 0 if the list ran out.
std::uint32_t first_prime_divisor(std::uint32_t n, std::span<const OddPrime> primes) {
    for (const OddPrime& prime : primes) {
        if (std::uint64_t{prime.p} * prime.p > n) return n;
        if (prime.divides(n)) return prime.p;
    }
    return 0;
}

}  // namespace

std::uint32_t smallest_prime_factor(std::uint32_t n) {
    if (n % 2 == 0) return 2;
    const auto primes = odd_primes();
    if (std::uint32_t found = first_prime_divisor(n, primes.first(small_prime_count)))
        return found;
    if (is_prime(n)) return n;
    return first_prime_divisor(n, primes.subspan(small_prime_count));
}

}  // namespace suma
