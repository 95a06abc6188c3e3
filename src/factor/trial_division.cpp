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

// Returns the smallest small odd prime from index first on that divides n,
// or 0.
std::uint32_t small_prime_factor_from(std::uint32_t n, std::size_t first) {
    // Four tests at a time, with one branch: they run side by side.
    constexpr std::size_t group = 4;
    std::size_t i = first;
    for (; i + group <= small_odd_primes.size(); i += group) {
        bool any = false;
        for (std::size_t k = i; k < i + group; ++k) any |= divides(small_prime_tests[k], n);
        if (any) break;
    }
    for (; i < small_odd_primes.size(); ++i)
        if (divides(small_prime_tests[i], n)) return small_odd_primes[i];
    return 0;
}

// The large primes, from first_large_prime to largest_smallest_factor, with
// their tests, as the arrays that the vector code loads; a block of padding
// before and after them never divides, so that a block that reaches past
// either end needs no check.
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
// block upwards, then this many downwards from the square root. Factors close
// together are found sooner downwards, and on the benchmark inputs that pays
// better than the factors far apart lose.
constexpr std::size_t down_blocks_per_up = 3;

// Before that, this many blocks downwards alone: two factors close together
// are common, and the blocks upwards would only add to them.
constexpr std::size_t down_first_blocks = 8;

// The search for a large prime divisor of n with the blocks of one
// instruction set, whose test of the block from start gives a bit mask of the
// primes in it that divide n. Upwards from search.up to two_factor_begin,
// every divisor before any larger one; then a few blocks downwards from the
// square root, and then from both ends. Returns the index
// of the divisor it finds; the caller must pass a composite n as
// smallest_large_prime_factor() takes it. Inlined into the version for each
// instruction set.
template <unsigned (*block_hits)(std::uint32_t, const LargePrimes&, std::size_t)>
[[gnu::always_inline]] inline std::size_t find_large_divisor_with(std::uint32_t n,
                                                                  const LargePrimes& large,
                                                                  Search search) {
    for (; search.up < large.two_factor_begin; search.up += block)
        if (const unsigned hits = block_hits(n, large, search.up))
            return search.up + static_cast<std::size_t>(std::countr_zero(hits));
    static_assert((down_blocks_per_up + 1) * block <= 64, "the hits of one step in 64 bits");
    for (std::size_t b = 0; b < down_first_blocks && search.up < search.down_end; ++b) {
        search.down_end -= block;
        if (const unsigned hits = block_hits(n, large, search.down_end))
            return search.down_end + static_cast<std::size_t>(std::countr_zero(hits));
    }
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

// find_large_factors() with the search of one instruction set, inlined into
// the version for that one. The square roots come first, all together, so
// that their latency is not in the way of the searches.
template <unsigned (*block_hits)(std::uint32_t, const LargePrimes&, std::size_t)>
[[gnu::always_inline]] inline void find_large_factors_with(std::span<const std::uint32_t> numbers,
                                                           std::span<std::uint32_t> factors) {
    const LargePrimes& large = large_primes();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The square root in single precision is within 1 of the true one,
        // which the one added makes up for.
        const auto root = static_cast<std::uint32_t>(std::sqrt(static_cast<float>(numbers[i])));
        factors[i] = large.down_ends[(root + 1) / 64];
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::uint32_t n = numbers[i];
        const std::size_t index =
            find_large_divisor_with<block_hits>(n, large, {large.begin, factors[i]});
        assert(index != 0);
        // Upwards the first divisor is the smallest prime factor. Downwards,
        // past two_factor_bound, n = p * q: a divisor up to the square root is
        // p; one above it, which the step of down_ends lets in, is q.
        const std::uint32_t divisor = large.primes[index];
        factors[i] = divisor * divisor <= n ? divisor : n / divisor;
    }
}

void find_large_factors_plain(std::span<const std::uint32_t> numbers,
                              std::span<std::uint32_t> factors) {
    find_large_factors_with<block_hits_plain>(numbers, factors);
}

// sum_small_factors() in two rounds: the first primes on every number, and
// the rest on the numbers that none of those divides, about one in five;
// what no small prime divides is prime below first_large_prime_squared (or
// 1), or pending.
constexpr std::size_t first_round_primes = 5;  // 3 to 13

// Returns the smallest of the small primes from first to end that divides n,
// or 0, without a branch: from the largest down, each that divides
// overwriting the one before.
inline std::uint32_t smallest_small_divisor(std::uint32_t n, std::size_t first, std::size_t end) {
    std::uint32_t found = 0;
    for (std::size_t k = end; k-- > first;)
        found = divides(small_prime_tests[k], n) ? small_odd_primes[k] : found;
    return found;
}

SmallFactorSum sum_small_factors_plain(std::span<const std::uint32_t> numbers,
                                       std::uint32_t* pending) {
    SmallFactorSum sum{0, 0};
    std::array<std::uint32_t, share_batch_limit> open;
    std::size_t open_count = 0;
    // The first round without branches, which random numbers would mispredict.
    for (const std::uint32_t n : numbers) {
        const std::uint32_t factor =
            n % 2 == 0 ? 2 : smallest_small_divisor(n, 0, first_round_primes);
        sum.total += factor;
        open[open_count] = n;
        open_count += factor == 0 ? 1 : 0;
    }
    for (std::size_t i = 0; i < open_count; ++i) {
        const std::uint32_t n = open[i];
        if (const std::uint32_t factor = small_prime_factor_from(n, first_round_primes)) {
            sum.total += factor;
        } else if (n < first_large_prime_squared) {
            sum.total += n == 1 ? 0 : n;
        } else {
            pending[sum.pending++] = n;
        }
    }
    return sum;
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

SUMA_AVX2 void find_large_factors_avx2(std::span<const std::uint32_t> numbers,
                                       std::span<std::uint32_t> factors) {
    find_large_factors_with<block_hits_avx2>(numbers, factors);
}

SUMA_AVX512 inline unsigned block_hits_avx512(std::uint32_t divided, const LargePrimes& large,
                                              std::size_t start) {
    const __m512i n = _mm512_set1_epi32(static_cast<int>(divided));
    const __m512i products = _mm512_mullo_epi32(n, _mm512_loadu_si512(&large.inverses[start]));
    return _mm512_cmple_epu32_mask(products, _mm512_loadu_si512(&large.max_quotients[start]));
}

SUMA_AVX512 void find_large_factors_avx512(std::span<const std::uint32_t> numbers,
                                           std::span<std::uint32_t> factors) {
    find_large_factors_with<block_hits_avx512>(numbers, factors);
}

// The smallest of the small primes from first to end that divides each of
// the 16 numbers, or 0: from the largest down, each that divides overwriting
// the one before.
SUMA_AVX512 inline __m512i smallest_small_divisors_avx512(__m512i numbers, std::size_t first,
                                                          std::size_t end) {
    __m512i found = _mm512_setzero_si512();
    for (std::size_t k = end; k-- > first;) {
        const __m512i products = _mm512_mullo_epi32(
            numbers, _mm512_set1_epi32(static_cast<int>(small_prime_tests[k].inverse)));
        const __mmask16 divides = _mm512_cmple_epu32_mask(
            products, _mm512_set1_epi32(static_cast<int>(small_prime_tests[k].max_quotient)));
        found = _mm512_mask_mov_epi32(found, divides,
                                      _mm512_set1_epi32(static_cast<int>(small_odd_primes[k])));
    }
    return found;
}

SUMA_AVX512 inline __mmask16 first_lanes(std::size_t count) {
    return static_cast<__mmask16>(count >= 16 ? 0xFFFF : (1u << count) - 1);
}

SUMA_AVX512 SmallFactorSum sum_small_factors_avx512(std::span<const std::uint32_t> numbers,
                                                    std::uint32_t* pending) {
    constexpr std::size_t width = 16;
    // The lanes add up in 32 bits: at most 256 numbers of a batch, at most
    // first_large_prime_squared each, in 16 lanes.
    __m512i totals = _mm512_setzero_si512();
    alignas(64) std::uint32_t open[share_batch_limit + width];
    std::size_t open_count = 0;
    for (std::size_t start = 0; start < numbers.size(); start += width) {
        const __mmask16 lanes = first_lanes(numbers.size() - start);
        const __m512i n = _mm512_maskz_loadu_epi32(lanes, numbers.data() + start);
        __m512i found = smallest_small_divisors_avx512(n, 0, first_round_primes);
        found = _mm512_mask_mov_epi32(found, _mm512_testn_epi32_mask(n, _mm512_set1_epi32(1)),
                                      _mm512_set1_epi32(2));
        totals = _mm512_mask_add_epi32(totals, lanes, totals, found);
        const __mmask16 left = _mm512_mask_cmpeq_epi32_mask(lanes, found, _mm512_setzero_si512());
        _mm512_storeu_si512(open + open_count, _mm512_maskz_compress_epi32(left, n));
        open_count += static_cast<std::size_t>(std::popcount(unsigned{left}));
    }
    std::size_t pending_count = 0;
    const __m512i bound = _mm512_set1_epi32(static_cast<int>(first_large_prime_squared));
    for (std::size_t start = 0; start < open_count; start += width) {
        const __mmask16 lanes = first_lanes(open_count - start);
        const __m512i n = _mm512_maskz_loadu_epi32(lanes, open + start);
        const __m512i found =
            smallest_small_divisors_avx512(n, first_round_primes, small_odd_primes.size());
        totals = _mm512_mask_add_epi32(totals, lanes, totals, found);
        const __mmask16 none = _mm512_mask_cmpeq_epi32_mask(lanes, found, _mm512_setzero_si512());
        const __mmask16 large = _mm512_mask_cmpge_epu32_mask(none, n, bound);
        const __mmask16 prime = none & ~large & _mm512_cmpneq_epi32_mask(n, _mm512_set1_epi32(1));
        totals = _mm512_mask_add_epi32(totals, prime, totals, n);
        _mm512_storeu_si512(pending + pending_count, _mm512_maskz_compress_epi32(large, n));
        pending_count += static_cast<std::size_t>(std::popcount(unsigned{large}));
    }
    const __m512i wide =
        _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(totals)),
                         _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(totals, 1)));
    return {_mm512_reduce_add_epi64(wide), pending_count};
}

// The same with 8 lanes; what vpcompressd does, a loop over the mask does.
SUMA_AVX2 inline __m256i smallest_small_divisors_avx2(__m256i numbers, std::size_t first,
                                                      std::size_t end) {
    __m256i found = _mm256_setzero_si256();
    for (std::size_t k = end; k-- > first;) {
        const __m256i products = _mm256_mullo_epi32(
            numbers, _mm256_set1_epi32(static_cast<int>(small_prime_tests[k].inverse)));
        const __m256i bound =
            _mm256_set1_epi32(static_cast<int>(small_prime_tests[k].max_quotient));
        const __m256i divides = _mm256_cmpeq_epi32(_mm256_max_epu32(products, bound), bound);
        found = _mm256_blendv_epi8(found, _mm256_set1_epi32(static_cast<int>(small_odd_primes[k])),
                                   divides);
    }
    return found;
}

SUMA_AVX2 SmallFactorSum sum_small_factors_avx2(std::span<const std::uint32_t> numbers,
                                                std::uint32_t* pending) {
    constexpr std::size_t width = 8;
    alignas(32) std::uint32_t lanes[width], found[width];
    alignas(32) std::uint32_t open[share_batch_limit + width];
    std::size_t open_count = 0;
    SmallFactorSum sum{0, 0};
    for (std::size_t start = 0; start < numbers.size(); start += width) {
        const std::size_t used = std::min(width, numbers.size() - start);
        std::fill(std::begin(lanes), std::end(lanes), 2u);  // taken care of as even
        std::copy_n(numbers.data() + start, used, lanes);
        const __m256i n = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        __m256i factor = smallest_small_divisors_avx2(n, 0, first_round_primes);
        const __m256i even =
            _mm256_cmpeq_epi32(_mm256_and_si256(n, _mm256_set1_epi32(1)), _mm256_setzero_si256());
        factor = _mm256_blendv_epi8(factor, _mm256_set1_epi32(2), even);
        _mm256_store_si256(reinterpret_cast<__m256i*>(found), factor);
        for (std::size_t i = 0; i < used; ++i) {
            sum.total += found[i];
            open[open_count] = lanes[i];
            open_count += found[i] == 0 ? 1 : 0;
        }
    }
    for (std::size_t start = 0; start < open_count; start += width) {
        const std::size_t used = std::min(width, open_count - start);
        std::fill(std::begin(lanes), std::end(lanes), 1u);
        std::copy_n(open + start, used, lanes);
        const __m256i n = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(found),
            smallest_small_divisors_avx2(n, first_round_primes, small_odd_primes.size()));
        for (std::size_t i = 0; i < used; ++i) {
            const bool large = found[i] == 0 && lanes[i] >= first_large_prime_squared;
            sum.total += found[i] != 0 ? found[i] : large || lanes[i] == 1 ? 0 : lanes[i];
            pending[sum.pending] = lanes[i];
            sum.pending += large ? 1 : 0;
        }
    }
    return sum;
}
#endif

}  // namespace

std::span<const std::uint16_t> smallest_factors_below_2_16() {
    static const std::vector<std::uint16_t> factors = sieve_smallest_factors();
    return factors;
}

std::uint32_t small_prime_factor(std::uint32_t n) { return small_prime_factor_from(n, 0); }

SmallFactorSum sum_small_factors(std::span<const std::uint32_t> numbers, std::uint32_t* pending) {
    return sum_small_factors(numbers, pending, instruction_set());
}

SmallFactorSum sum_small_factors(std::span<const std::uint32_t> numbers, std::uint32_t* pending,
                                 InstructionSet set) {
    assert(numbers.size() <= share_batch_limit);
    assert(std::none_of(numbers.begin(), numbers.end(), [](std::uint32_t n) { return n == 0; }));
#if SUMA_X86_VECTORS
    switch (set) {
        case InstructionSet::avx512:
            return sum_small_factors_avx512(numbers, pending);
        case InstructionSet::avx2:
            return sum_small_factors_avx2(numbers, pending);
        case InstructionSet::baseline:
            break;
    }
#else
    static_cast<void>(set);
#endif
    return sum_small_factors_plain(numbers, pending);
}

void find_large_factors(std::span<const std::uint32_t> numbers, std::span<std::uint32_t> factors) {
    find_large_factors(numbers, factors, instruction_set());
}

void find_large_factors(std::span<const std::uint32_t> numbers, std::span<std::uint32_t> factors,
                        InstructionSet set) {
    assert(factors.size() >= numbers.size());
    assert(std::all_of(numbers.begin(), numbers.end(), [](std::uint32_t n) {
        return n <= largest_factored && n % 2 == 1 && small_prime_factor(n) == 0 &&
               n >= first_large_prime_squared;
    }));
#if SUMA_X86_VECTORS
    switch (set) {
        case InstructionSet::avx512:
            return find_large_factors_avx512(numbers, factors);
        case InstructionSet::avx2:
            return find_large_factors_avx2(numbers, factors);
        case InstructionSet::baseline:
            break;
    }
#else
    static_cast<void>(set);
#endif
    find_large_factors_plain(numbers, factors);
}

std::uint32_t smallest_large_prime_factor(std::uint32_t n) {
    std::uint32_t factor = 0;
    find_large_factors(std::span(&n, 1), std::span(&factor, 1));
    return factor;
}

}  // namespace suma
