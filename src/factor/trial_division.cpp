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

// A test that no n >= 1 passes: n * 1 <= 0 fails.
constexpr DivisibilityTest never_divides{1, 0};

constexpr std::array<DivisibilityTest, small_odd_primes.size()> small_prime_tests = [] {
    std::array<DivisibilityTest, small_odd_primes.size()> tests{};
    for (std::size_t i = 0; i < small_odd_primes.size(); ++i)
        tests[i] = divisibility_test(small_odd_primes[i]);
    return tests;
}();

// Primes with their tests, as the arrays that the vector code loads.
struct PrimeTests {
    std::vector<std::uint32_t> primes;
    std::vector<std::uint32_t> inverses;
    std::vector<std::uint32_t> max_quotients;

    void add(std::uint32_t p, DivisibilityTest test) {
        primes.push_back(p);
        inverses.push_back(test.inverse);
        max_quotients.push_back(test.max_quotient);
    }
};

// A range of the primes of some PrimeTests, [first, end).
struct PrimeRange {
    const PrimeTests* tests;
    std::size_t first;
    std::size_t end;
};

PrimeTests list_small_prime_tests() {
    PrimeTests tests;
    for (std::size_t i = 0; i < small_odd_primes.size(); ++i)
        tests.add(small_odd_primes[i], small_prime_tests[i]);
    return tests;
}

const PrimeTests& small_primes() {
    static const PrimeTests tests = list_small_prime_tests();
    return tests;
}

// The large primes, from first_large_prime to largest_smallest_factor, a
// block of padding before and after them that never divides, so that a block
// that reaches past either end needs no check.
constexpr std::size_t block = 16;  // as many as one AVX-512 vector holds

struct LargePrimes : PrimeTests {
    std::size_t begin = 0;             // the first large prime
    std::size_t two_factor_begin = 0;  // the first prime from two_factor_bound
    std::size_t end = 0;               // past the last large prime
    // For a square root r, down_ends[r / 64] is the index past the last
    // prime below (r / 64 + 1) * 64: past r, and by less than 64.
    std::vector<std::uint16_t> down_ends;
};

LargePrimes list_large_primes() {
    const std::span<const std::uint16_t> factors = smallest_factors_below_2_16();
    LargePrimes large;
    for (std::size_t i = 0; i < block; ++i) large.add(0, never_divides);
    large.begin = large.primes.size();
    for (std::uint32_t p = first_large_prime; p <= largest_smallest_factor; p += 2) {
        if (factors[p] != p) continue;
        if (p >= two_factor_bound && large.two_factor_begin == 0)
            large.two_factor_begin = large.primes.size();
        large.add(p, divisibility_test(p));
    }
    large.end = large.primes.size();
    for (std::size_t i = 0; i < block; ++i) large.add(0, never_divides);
    const auto primes_begin = large.primes.begin() + static_cast<std::ptrdiff_t>(large.begin);
    const auto primes_end = large.primes.begin() + static_cast<std::ptrdiff_t>(large.end);
    for (std::uint32_t limit = 64; limit <= largest_smallest_factor + 64; limit += 64) {
        const auto past = std::lower_bound(primes_begin, primes_end, limit);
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
// up, the next blocks downwards end at down_end.
struct Search {
    std::size_t up;
    std::size_t down_end;
};

// Past two_factor_bound, n = p * q, and the search runs from both ends: a
// block upwards, then this many downwards from the square root. Factors close together are found
// sooner downwards, and on the benchmark inputs that pays better than the factors far apart lose.
constexpr std::size_t down_blocks_per_up = 3;

// The search for a large prime divisor of n with the blocks of one
// instruction set, whose test of the block from start gives a bit mask of the
// primes in it that divide n. Upwards from search.up to two_factor_begin,
// every divisor before any larger one; then from both ends. Returns the index of the divisor it
// finds; the caller must pass a composite n as smallest_large_prime_factor() takes it. Inlined into
// the version for each instruction set.
template <unsigned (*block_hits)(std::uint32_t, const LargePrimes&, std::size_t)>
[[gnu::always_inline]] inline std::size_t find_large_divisor_with(std::uint32_t n,
                                                                  const LargePrimes& large,
                                                                  Search search) {
    for (; search.up < large.two_factor_begin; search.up += block)
        if (const unsigned hits = block_hits(n, large, search.up))
            return search.up + static_cast<std::size_t>(std::countr_zero(hits));
    static_assert(down_blocks_per_up * block < 64);
    while (search.up < search.down_end) {
        std::uint64_t hits = block_hits(n, large, search.up);
        for (std::size_t d = 1; d <= down_blocks_per_up; ++d)
            hits |= std::uint64_t{block_hits(n, large, search.down_end - d * block)} << (block * d);
        if (hits != 0) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(hits));
            const std::size_t d = bit / block;
            return (d == 0 ? search.up : search.down_end - d * block) + bit % block;
        }
        search.up += block;
        search.down_end -= down_blocks_per_up * block;
    }
    return 0;
}

unsigned block_hits_plain(std::uint32_t n, const LargePrimes& large, std::size_t start) {
    unsigned hits = 0;
    for (std::size_t i = 0; i < block; ++i)
        hits |= unsigned{n * large.inverses[start + i] <= large.max_quotients[start + i]} << i;
    return hits;
}

std::size_t find_large_divisor_plain(std::uint32_t n, const LargePrimes& large, Search search) {
    return find_large_divisor_with<block_hits_plain>(n, large, search);
}

// Sets factor[i], for each i < count, to the smallest prime of the range that
// divides n[i], where one does and factor[i] is still 0: the primes from the
// largest down, each that divides overwriting the one before. Plain version.
void mark_smallest_divisors_plain(const std::uint32_t* n, std::uint32_t* factor, std::size_t count,
                                  PrimeRange range) {
    const PrimeTests& tests = *range.tests;
    for (std::size_t i = 0; i < count; ++i) {
        if (factor[i] != 0) continue;
        for (std::size_t k = range.first; k < range.end; ++k) {
            if (n[i] * tests.inverses[k] <= tests.max_quotients[k]) {
                factor[i] = tests.primes[k];
                break;
            }
        }
    }
}

#if SUMA_X86_VECTORS
SUMA_AVX2 inline unsigned block_hits_avx2(std::uint32_t divided, const LargePrimes& large,
                                          std::size_t start) {
    const __m256i n = _mm256_set1_epi32(static_cast<int>(divided));
    unsigned hits = 0;
    for (std::size_t half = 0; half < 2; ++half) {
        const std::size_t i = start + 8 * half;
        const __m256i products = _mm256_mullo_epi32(
            n, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&large.inverses[i])));
        const __m256i bounds =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&large.max_quotients[i]));
        // products <= bounds, unsigned, where the bound is the larger of the two.
        const __m256i within = _mm256_cmpeq_epi32(_mm256_max_epu32(products, bounds), bounds);
        hits |= static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(within)))
                << (8 * half);
    }
    return hits;
}

SUMA_AVX2 std::size_t find_large_divisor_avx2(std::uint32_t n, const LargePrimes& large,
                                              Search search) {
    return find_large_divisor_with<block_hits_avx2>(n, large, search);
}

// mark_smallest_divisors() a vector of 8 numbers at a time; the numbers past
// count are read from a copy, padded with 1, which no prime divides.
SUMA_AVX2 void mark_smallest_divisors_avx2(const std::uint32_t* n, std::uint32_t* factor,
                                           std::size_t count, PrimeRange range) {
    const PrimeTests& tests = *range.tests;
    constexpr std::size_t width = 8;
    alignas(32) std::uint32_t lanes[width];
    for (std::size_t start = 0; start < count; start += width) {
        const std::size_t used = std::min(width, count - start);
        std::fill(std::begin(lanes), std::end(lanes), 1u);
        std::copy_n(n + start, used, lanes);
        const __m256i numbers = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        __m256i found = _mm256_setzero_si256();
        for (std::size_t k = range.end; k-- > range.first;) {
            const __m256i products =
                _mm256_mullo_epi32(numbers, _mm256_set1_epi32(static_cast<int>(tests.inverses[k])));
            const __m256i bound = _mm256_set1_epi32(static_cast<int>(tests.max_quotients[k]));
            const __m256i divides = _mm256_cmpeq_epi32(_mm256_max_epu32(products, bound), bound);
            found = _mm256_blendv_epi8(found, _mm256_set1_epi32(static_cast<int>(tests.primes[k])),
                                       divides);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), found);
        for (std::size_t i = 0; i < used; ++i)
            if (factor[start + i] == 0) factor[start + i] = lanes[i];
    }
}

SUMA_AVX512 inline unsigned block_hits_avx512(std::uint32_t divided, const LargePrimes& large,
                                              std::size_t start) {
    const __m512i n = _mm512_set1_epi32(static_cast<int>(divided));
    const __m512i products = _mm512_mullo_epi32(n, _mm512_loadu_si512(&large.inverses[start]));
    return _mm512_cmple_epu32_mask(products, _mm512_loadu_si512(&large.max_quotients[start]));
}

SUMA_AVX512 std::size_t find_large_divisor_avx512(std::uint32_t n, const LargePrimes& large,
                                                  Search search) {
    return find_large_divisor_with<block_hits_avx512>(n, large, search);
}

SUMA_AVX512 void mark_smallest_divisors_avx512(const std::uint32_t* n, std::uint32_t* factor,
                                               std::size_t count, PrimeRange range) {
    const PrimeTests& tests = *range.tests;
    constexpr std::size_t width = 16;
    for (std::size_t start = 0; start < count; start += width) {
        const std::size_t used = std::min(width, count - start);
        const auto lanes = static_cast<__mmask16>((1u << used) - 1);
        const __m512i numbers = _mm512_mask_loadu_epi32(_mm512_set1_epi32(1), lanes, n + start);
        __m512i found = _mm512_setzero_si512();
        for (std::size_t k = range.end; k-- > range.first;) {
            const __m512i products =
                _mm512_mullo_epi32(numbers, _mm512_set1_epi32(static_cast<int>(tests.inverses[k])));
            const __mmask16 divides = _mm512_cmple_epu32_mask(
                products, _mm512_set1_epi32(static_cast<int>(tests.max_quotients[k])));
            found = _mm512_mask_mov_epi32(found, divides,
                                          _mm512_set1_epi32(static_cast<int>(tests.primes[k])));
        }
        const __m512i before = _mm512_maskz_loadu_epi32(lanes, factor + start);
        const __mmask16 open = _mm512_mask_cmpeq_epi32_mask(lanes, before, _mm512_setzero_si512());
        _mm512_mask_storeu_epi32(factor + start, open, found);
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
    for (std::size_t i = 0; i < count; ++i) factor[i] = n[i] % 2 == 0 ? 2 : 0;
    const PrimeTests& small = small_primes();
    const PrimeRange all{&small, 0, small.primes.size()};
#if SUMA_X86_VECTORS
    switch (instruction_set()) {
        case InstructionSet::avx512:
            return mark_smallest_divisors_avx512(n, factor, count, all);
        case InstructionSet::avx2:
            return mark_smallest_divisors_avx2(n, factor, count, all);
        case InstructionSet::baseline:
            break;
    }
#endif
    mark_smallest_divisors_plain(n, factor, count, all);
}

void find_large_factors(std::span<const std::uint32_t> numbers, std::span<std::uint32_t> factors) {
    assert(factors.size() >= numbers.size());
    assert(std::all_of(numbers.begin(), numbers.end(), [](std::uint32_t n) {
        return n <= 0x7FFFFFFF && n % 2 == 1 && small_prime_factor(n) == 0 &&
               n >= first_large_prime_squared;
    }));
    std::size_t (*find_divisor)(std::uint32_t, const LargePrimes&, Search) =
        find_large_divisor_plain;
#if SUMA_X86_VECTORS
    switch (instruction_set()) {
        case InstructionSet::avx512:
            find_divisor = find_large_divisor_avx512;
            break;
        case InstructionSet::avx2:
            find_divisor = find_large_divisor_avx2;
            break;
        case InstructionSet::baseline:
            break;
    }
#endif
    const LargePrimes& large = large_primes();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::uint32_t n = numbers[i];
        // The square root in single precision is within 1 of the true one,
        // which the one added makes up for.
        const auto root = static_cast<std::uint32_t>(std::sqrt(static_cast<float>(n)));
        const std::size_t index =
            find_divisor(n, large, {large.begin, large.down_ends[(root + 1) / 64]});
        assert(index != 0);
        // Upwards the first divisor is the smallest prime factor. Downwards,
        // past two_factor_bound, n = p * q: a divisor up to the square root is
        // p; one above it, which the step of down_ends lets in, is q.
        const std::uint32_t divisor = large.primes[index];
        factors[i] = divisor * divisor <= n ? divisor : n / divisor;
    }
}

std::uint32_t smallest_large_prime_factor(std::uint32_t n) {
    std::uint32_t factor = 0;
    find_large_factors(std::span(&n, 1), std::span(&factor, 1));
    return factor;
}

}  // namespace suma
