#include "trial_division.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <vector>

#include "instruction_set.hpp"
#include "intrinsics.hpp"
#include "montgomery.hpp"
#include "small_primes.hpp"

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

// The large primes, from first_large_prime to largest_smallest_factor, as
// arrays that the vector code tests a block at a time. A block of padding
// before and after them holds tests that never pass (n * 1 <= 0 fails for
// every n >= 1), so that a block that reaches past either end needs no check.
constexpr std::size_t block = 16;  // as many as one AVX-512 vector holds

struct LargePrimes {
    std::vector<std::uint32_t> primes;
    std::vector<std::uint32_t> inverses;
    std::vector<std::uint32_t> max_quotients;
    std::size_t begin = 0;             // the first large prime
    std::size_t two_factor_begin = 0;  // the first prime from two_factor_bound
    std::size_t end = 0;               // past the last large prime
    // For a square root r, down_ends[r / 64] is the index past the last
    // prime below (r / 64 + 1) * 64: past r, and by less than 64.
    std::vector<std::uint16_t> down_ends;

    void add(std::uint32_t p, DivisibilityTest test) {
        primes.push_back(p);
        inverses.push_back(test.inverse);
        max_quotients.push_back(test.max_quotient);
    }
};

LargePrimes list_large_primes() {
    const std::span<const std::uint16_t> factors = smallest_factors_below_2_16();
    constexpr DivisibilityTest never{1, 0};
    LargePrimes large;
    for (std::size_t i = 0; i < block; ++i) large.add(0, never);
    large.begin = large.primes.size();
    for (std::uint32_t p = first_large_prime; p <= largest_smallest_factor; p += 2) {
        if (factors[p] != p) continue;
        if (p >= two_factor_bound && large.two_factor_begin == 0)
            large.two_factor_begin = large.primes.size();
        large.add(p, divisibility_test(p));
    }
    large.end = large.primes.size();
    for (std::size_t i = 0; i < block; ++i) large.add(0, never);
    for (std::uint32_t limit = 64; limit <= largest_smallest_factor + 64; limit += 64) {
        const auto past =
            std::lower_bound(large.primes.begin() + static_cast<long>(large.begin),
                             large.primes.begin() + static_cast<long>(large.end), limit);
        large.down_ends.push_back(static_cast<std::uint16_t>(past - large.primes.begin()));
    }
    return large;
}

const LargePrimes& large_primes() {
    static const LargePrimes large = list_large_primes();
    return large;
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

// Where the search for a factor of n stands: the next block upwards starts at
// up, the next block downwards ends at down_end.
struct Search {
    std::size_t up;
    std::size_t down_end;
};

// Returns the index of a large prime that divides n, searching upwards from
// search.up to two_factor_begin, and then from both ends of what is left, a
// block each way in turn; every divisor upwards is tried before any larger
// one. The caller must pass a composite n as smallest_large_prime_factor()
// takes it. One version for each instruction set.
std::size_t find_large_divisor_baseline(std::uint32_t n, const LargePrimes& large, Search search) {
    const std::uint32_t* const inverses = large.inverses.data();
    const std::uint32_t* const max_quotients = large.max_quotients.data();
    auto first_hit = [&](std::size_t start) -> std::size_t {
        for (std::size_t i = start; i < start + block; ++i)
            if (n * inverses[i] <= max_quotients[i]) return i;
        return 0;
    };
    for (; search.up < large.two_factor_begin; search.up += block)
        if (const std::size_t i = first_hit(search.up)) return i;
    for (; search.up < search.down_end; search.up += block, search.down_end -= block) {
        if (const std::size_t i = first_hit(search.up)) return i;
        if (const std::size_t i = first_hit(search.down_end - block)) return i;
    }
    return 0;
}

#if SUMA_X86_VECTORS
// The test of a block of 8 primes, as a bit mask of the primes that divide.
SUMA_AVX2 inline unsigned block_hits_avx2(__m256i n, const std::uint32_t* inverses,
                                          const std::uint32_t* max_quotients) {
    const __m256i products =
        _mm256_mullo_epi32(n, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inverses)));
    const __m256i bounds = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(max_quotients));
    // products <= bounds, unsigned, where the bound is the larger of the two.
    const __m256i within = _mm256_cmpeq_epi32(_mm256_max_epu32(products, bounds), bounds);
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(within)));
}

SUMA_AVX2 inline unsigned block16_hits_avx2(__m256i n, const LargePrimes& large,
                                            std::size_t start) {
    const std::uint32_t* const inverses = large.inverses.data() + start;
    const std::uint32_t* const max_quotients = large.max_quotients.data() + start;
    return block_hits_avx2(n, inverses, max_quotients) |
           block_hits_avx2(n, inverses + 8, max_quotients + 8) << 8;
}

SUMA_AVX2 std::size_t find_large_divisor_avx2(std::uint32_t n, const LargePrimes& large,
                                              Search search) {
    const __m256i n_vector = _mm256_set1_epi32(static_cast<int>(n));
    for (; search.up < large.two_factor_begin; search.up += block)
        if (const unsigned hits = block16_hits_avx2(n_vector, large, search.up))
            return search.up + static_cast<std::size_t>(std::countr_zero(hits));
    for (; search.up < search.down_end; search.up += block, search.down_end -= block) {
        if (const unsigned hits = block16_hits_avx2(n_vector, large, search.up))
            return search.up + static_cast<std::size_t>(std::countr_zero(hits));
        if (const unsigned hits = block16_hits_avx2(n_vector, large, search.down_end - block))
            return search.down_end - block + static_cast<std::size_t>(std::countr_zero(hits));
    }
    return 0;
}

SUMA_AVX512 inline unsigned block16_hits_avx512(__m512i n, const LargePrimes& large,
                                                std::size_t start) {
    const __m512i products =
        _mm512_mullo_epi32(n, _mm512_loadu_si512(large.inverses.data() + start));
    return _mm512_cmple_epu32_mask(products,
                                   _mm512_loadu_si512(large.max_quotients.data() + start));
}

SUMA_AVX512 std::size_t find_large_divisor_avx512(std::uint32_t n, const LargePrimes& large,
                                                  Search search) {
    const __m512i n_vector = _mm512_set1_epi32(static_cast<int>(n));
    for (; search.up < large.two_factor_begin; search.up += block)
        if (const unsigned hits = block16_hits_avx512(n_vector, large, search.up))
            return search.up + static_cast<std::size_t>(std::countr_zero(hits));
    for (; search.up < search.down_end; search.up += block, search.down_end -= block) {
        if (const unsigned hits = block16_hits_avx512(n_vector, large, search.up))
            return search.up + static_cast<std::size_t>(std::countr_zero(hits));
        if (const unsigned hits = block16_hits_avx512(n_vector, large, search.down_end - block))
            return search.down_end - block + static_cast<std::size_t>(std::countr_zero(hits));
    }
    return 0;
}
#endif

// find_small_factors() for every CPU: each number by itself.
void find_small_factors_baseline(const std::uint32_t* __restrict n,
                                 std::uint32_t* __restrict factor, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        factor[i] = n[i] % 2 == 0 ? 2 : small_prime_factor(n[i]);
}

#if SUMA_X86_VECTORS
// The vector versions take a vector of numbers through every small prime,
// the largest first, each prime that divides a number overwriting the
// factor found so far: what is left is the smallest. The numbers past count
// are read from a copy, padded with 1, which no prime divides.
SUMA_AVX512 void find_small_factors_avx512(const std::uint32_t* __restrict n,
                                           std::uint32_t* __restrict factor, std::size_t count) {
    constexpr std::size_t width = 16;
    for (std::size_t start = 0; start < count; start += width) {
        const std::size_t lanes = std::min(width, count - start);
        const __mmask16 used = static_cast<__mmask16>((1u << lanes) - 1);
        const __m512i numbers = _mm512_mask_loadu_epi32(_mm512_set1_epi32(1), used, n + start);
        __m512i found = _mm512_setzero_si512();
        for (std::size_t k = small_odd_primes.size(); k-- > 0;) {
            const __m512i products = _mm512_mullo_epi32(
                numbers, _mm512_set1_epi32(static_cast<int>(small_prime_tests[k].inverse)));
            const __mmask16 divides = _mm512_cmple_epu32_mask(
                products, _mm512_set1_epi32(static_cast<int>(small_prime_tests[k].max_quotient)));
            found = _mm512_mask_mov_epi32(found, divides,
                                          _mm512_set1_epi32(static_cast<int>(small_odd_primes[k])));
        }
        const __mmask16 even = _mm512_testn_epi32_mask(numbers, _mm512_set1_epi32(1));
        found = _mm512_mask_mov_epi32(found, even, _mm512_set1_epi32(2));
        _mm512_mask_storeu_epi32(factor + start, used, found);
    }
}

SUMA_AVX2 void find_small_factors_avx2(const std::uint32_t* __restrict n,
                                       std::uint32_t* __restrict factor, std::size_t count) {
    constexpr std::size_t width = 8;
    alignas(32) std::uint32_t padded[width];
    for (std::size_t start = 0; start < count; start += width) {
        const std::size_t lanes = std::min(width, count - start);
        std::fill(std::begin(padded), std::end(padded), 1u);
        std::copy_n(n + start, lanes, padded);
        const __m256i numbers = _mm256_load_si256(reinterpret_cast<const __m256i*>(padded));
        __m256i found = _mm256_setzero_si256();
        for (std::size_t k = small_odd_primes.size(); k-- > 0;) {
            const __m256i products = _mm256_mullo_epi32(
                numbers, _mm256_set1_epi32(static_cast<int>(small_prime_tests[k].inverse)));
            const __m256i bound =
                _mm256_set1_epi32(static_cast<int>(small_prime_tests[k].max_quotient));
            const __m256i divides = _mm256_cmpeq_epi32(_mm256_max_epu32(products, bound), bound);
            found = _mm256_blendv_epi8(
                found, _mm256_set1_epi32(static_cast<int>(small_odd_primes[k])), divides);
        }
        const __m256i even = _mm256_cmpeq_epi32(_mm256_and_si256(numbers, _mm256_set1_epi32(1)),
                                                _mm256_setzero_si256());
        found = _mm256_blendv_epi8(found, _mm256_set1_epi32(2), even);
        _mm256_store_si256(reinterpret_cast<__m256i*>(padded), found);
        std::copy_n(padded, lanes, factor + start);
    }
}
#endif

}  // namespace

std::span<const std::uint16_t> smallest_factors_below_2_16() {
    static const std::vector<std::uint16_t> factors = sieve_smallest_factors();
    return factors;
}

std::uint32_t small_prime_factor(std::uint32_t n) {
    // Four tests at a time, with one branch: they run side by side.
    constexpr std::size_t group = 4;
    std::size_t i = 0;
    for (; i + group <= small_odd_primes.size(); i += group) {
        bool any = false;
        for (std::size_t k = i; k < i + group; ++k) any |= divides(small_prime_tests[k], n);
        if (any) break;
    }
    for (; i < small_odd_primes.size(); ++i)
        if (divides(small_prime_tests[i], n)) return small_odd_primes[i];
    return 0;
}

void find_small_factors(const std::uint32_t* __restrict n, std::uint32_t* __restrict factor,
                        std::size_t count) {
    assert(count == 0 || n + count <= factor || factor + count <= n);
#if SUMA_X86_VECTORS
    switch (instruction_set()) {
        case InstructionSet::avx512:
            return find_small_factors_avx512(n, factor, count);
        case InstructionSet::avx2:
            return find_small_factors_avx2(n, factor, count);
        case InstructionSet::baseline:
            break;
    }
#endif
    find_small_factors_baseline(n, factor, count);
}

std::uint32_t smallest_large_prime_factor(std::uint32_t n) {
    assert(n <= 0x7FFFFFFF && n % 2 == 1 && small_prime_factor(n) == 0 &&
           n >= first_large_prime_squared);
    const LargePrimes& large = large_primes();
    const auto root = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(n)));
    const Search search{large.begin, large.down_ends[root / 64]};
    std::size_t index = 0;
#if SUMA_X86_VECTORS
    switch (instruction_set()) {
        case InstructionSet::avx512:
            index = find_large_divisor_avx512(n, large, search);
            break;
        case InstructionSet::avx2:
            index = find_large_divisor_avx2(n, large, search);
            break;
        case InstructionSet::baseline:
            index = find_large_divisor_baseline(n, large, search);
            break;
    }
#else
    index = find_large_divisor_baseline(n, large, search);
#endif
    assert(index != 0);
    // Upwards the first divisor is the smallest prime factor. Downwards, past
    // two_factor_bound, n = p * q: a divisor up to the root is p, one above it
    // is q, which the down_ends step of 64 may take in.
    const std::uint32_t divisor = large.primes[index];
    return std::min(divisor, n / divisor);
}

}  // namespace suma
