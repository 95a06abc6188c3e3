#include "primality.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

#include "base2_pseudoprimes.hpp"
#include "instruction_set.hpp"
#include "intrinsics.hpp"
#include "montgomery.hpp"
#include "small_primes.hpp"
#include "trial_division.hpp"

namespace suma {
namespace {

static_assert(base2_pseudoprime_bound == small_prime_bound,
              "the list of pseudoprimes must be made for the small primes that are tried first: "
              "make it anew with tools/find_base2_pseudoprimes");
static_assert(base2_pseudoprime_limit == std::uint64_t{largest_factored} + 1,
              "the list of pseudoprimes must cover every number the primality test takes");

// The listed pseudoprimes in an open-addressed hash table, 0 marking an empty
// slot; about half the slots are used, so a lookup rarely probes twice. A
// filter of one bit per hash value sits in front: for all but about 3% of
// the primes, one bit says at once that they are not listed.
constexpr int table_bits = 12;
constexpr int filter_bits = 16;
using PseudoprimeTable = std::array<std::uint32_t, std::size_t{1} << table_bits>;
using PseudoprimeFilter = std::array<std::uint64_t, (std::size_t{1} << filter_bits) / 64>;

constexpr std::uint32_t hash(std::uint32_t n) { return n * 2654435769u; }  // Fibonacci hashing

constexpr std::size_t slot_of(std::uint32_t n) { return hash(n) >> (32 - table_bits); }

constexpr std::size_t filter_bit_of(std::uint32_t n) { return hash(n) >> (32 - filter_bits); }

constexpr PseudoprimeTable make_pseudoprime_table() {
    PseudoprimeTable table{};
    for (std::uint32_t n : base2_pseudoprimes) {
        std::size_t slot = slot_of(n);
        while (table[slot] != 0) slot = (slot + 1) % table.size();
        table[slot] = n;
    }
    return table;
}

constexpr PseudoprimeFilter make_pseudoprime_filter() {
    PseudoprimeFilter filter{};
    for (std::uint32_t n : base2_pseudoprimes)
        filter[filter_bit_of(n) / 64] |= std::uint64_t{1} << (filter_bit_of(n) % 64);
    return filter;
}

constexpr PseudoprimeTable pseudoprime_table = make_pseudoprime_table();
constexpr PseudoprimeFilter pseudoprime_filter = make_pseudoprime_filter();
static_assert(std::size(base2_pseudoprimes) < pseudoprime_table.size() * 3 / 4);

bool is_listed_pseudoprime(std::uint32_t n) {
    const std::size_t bit = filter_bit_of(n);
    if ((pseudoprime_filter[bit / 64] >> (bit % 64) & 1) == 0) return false;
    for (std::size_t slot = slot_of(n);; slot = (slot + 1) % pseudoprime_table.size()) {
        if (pseudoprime_table[slot] == n) return true;
        if (pseudoprime_table[slot] == 0) return false;
    }
}

// The lanes of a batch of base-2 tests, as arrays: the numbers, and n - 1 =
// odd_part * 2^twos. Each version of the test takes them in lockstep, in
// Montgomery form (R = 2^32): every lane takes the same steps, the bits of
// the longest exponent, then the squarings of the most twos. In a lane whose
// exponent is shorter, the first steps square 1 and leave it 1; the squarings
// past a lane's own twos are not counted.
struct alignas(64) Base2Lanes {
    std::array<std::uint32_t, prime_batch_size> n, odd_part, twos, passed;
    std::size_t count = 0;
    int bits = 0;
    int max_twos = 0;
};

// The plain version: arrays that the compiler vectorizes as it can.
void run_base2_tests_baseline(Base2Lanes& lanes) {
    std::array<std::uint32_t, prime_batch_size> n_inverse, one, x;
    for (std::size_t i = 0; i < lanes.count; ++i) {
        n_inverse[i] = inverse_mod_2_32(lanes.n[i]);
        one[i] = (0u - lanes.n[i]) % lanes.n[i];
        x[i] = one[i];
    }
    // x * x, doubled where the bit is 1, is below 2 * n^2 < n * 2^32, so it
    // reduces as it is.
    for (int bit = lanes.bits - 1; bit >= 0; --bit) {
        for (std::size_t i = 0; i < lanes.count; ++i) {
            const std::uint64_t square = std::uint64_t{x[i]} * x[i];
            x[i] = montgomery_reduce(square << ((lanes.odd_part[i] >> bit) & 1), lanes.n[i],
                                     n_inverse[i]);
        }
    }
    for (std::size_t i = 0; i < lanes.count; ++i) {
        const std::uint32_t minus_one = lanes.n[i] - one[i];
        lanes.passed[i] = std::uint32_t{x[i] == one[i]} | std::uint32_t{x[i] == minus_one};
    }
    for (int k = 1; k < lanes.max_twos; ++k) {
        for (std::size_t i = 0; i < lanes.count; ++i) {
            x[i] = montgomery_multiply(x[i], x[i], lanes.n[i], n_inverse[i]);
            const std::uint32_t minus_one = lanes.n[i] - one[i];
            lanes.passed[i] |= std::uint32_t{static_cast<std::uint32_t>(k) < lanes.twos[i]} &
                               std::uint32_t{x[i] == minus_one};
        }
    }
}

#if SUMA_X86_VECTORS
// The vector versions keep each number in a 64-bit lane, where one vpmuludq
// multiplies the low 32 bits of two lanes into all 64, and they keep each
// residue x signed, in (-n, n), in the low 32 bits of its lane. A step of the
// exponent is one Montgomery product: x * x, doubled by a shift when the bit
// of the exponent is 1, so below 2 * n^2 < n * 2^32; then with q = t * n^-1 mod
// 2^32, t - q * n has 32 low zero bits and (t - q * n) / 2^32 lies in (-n, n)
// again. Three multiplications a step, and no 32-bit multiply.

// Returns 2^32 mod n, from the quotient in floating point. Truncated, it is
// exact: 2^32 / n, n odd, lies at least 1 / n from an integer, farther than
// the rounding of a quotient below 2^24 can move it.
SUMA_AVX512 inline __m512i power_of_two_mod_avx512(__m512i n) {
    const __m512d quotient = _mm512_div_pd(_mm512_set1_pd(4294967296.0), _mm512_cvtepi64_pd(n));
    return _mm512_sub_epi64(_mm512_set1_epi64(std::int64_t{1} << 32),
                            _mm512_mul_epu32(_mm512_cvttpd_epi64(quotient), n));
}

// Returns n^-1 mod 2^32 (inverse_mod_2_32()) in the low half of each lane.
SUMA_AVX512 inline __m512i inverse_mod_2_32_avx512(__m512i n) {
    const __m512i two = _mm512_set1_epi64(2);
    __m512i x = n;
    for (int step = 0; step < 4; ++step)
        x = _mm512_mul_epu32(x, _mm512_sub_epi32(two, _mm512_mul_epu32(n, x)));
    return x;
}

// Returns x * x * 2^doubling / 2^32 mod n, signed in (-n, n), for a signed x
// in (-n, n) and doubling 0 or 1.
SUMA_AVX512 inline __m512i square_step_avx512(__m512i x, __m512i doubling, __m512i n,
                                              __m512i n_inverse) {
    const __m512i t = _mm512_sllv_epi64(_mm512_mul_epi32(x, x), doubling);
    const __m512i q = _mm512_mul_epu32(t, n_inverse);
    return _mm512_srli_epi64(_mm512_sub_epi64(t, _mm512_mul_epu32(q, n)), 32);
}

// Returns the lanes where x, read as signed in (-n, n), is target mod n.
SUMA_AVX512 inline __mmask8 equals_mod_avx512(__m512i x, __m512i target, __m512i n) {
    const __m512i value = _mm512_srai_epi64(_mm512_slli_epi64(x, 32), 32);
    return _mm512_cmpeq_epi64_mask(value, target) |
           _mm512_cmpeq_epi64_mask(_mm512_add_epi64(value, n), target);
}

// Returns, for each lane of n, whether the filter in front of the list of
// pseudoprimes lets it through: the filter's word, gathered, has its bit set.
SUMA_AVX512 inline __mmask8 may_be_listed_avx512(__m512i n, __mmask8 lanes) {
    const __m512i hashes = _mm512_and_si512(
        _mm512_mullo_epi32(n, _mm512_set1_epi64(static_cast<std::int64_t>(hash(1)))),
        _mm512_set1_epi64(0xFFFFFFFF));
    const __m512i bits = _mm512_srli_epi64(hashes, 32 - filter_bits);
    const __m512i words = _mm512_mask_i64gather_epi64(
        _mm512_setzero_si512(), lanes, _mm512_srli_epi64(bits, 6), pseudoprime_filter.data(), 8);
    return _mm512_test_epi64_mask(
        _mm512_srlv_epi64(words, _mm512_and_si512(bits, _mm512_set1_epi64(63))),
        _mm512_set1_epi64(1));
}

// The tests of group vectors of 8 lanes from lane start on, side by side:
// 8 of them keep the multipliers busy. n - 1 = odd_part * 2^twos is worked
// out here, lane by lane, and the bits of the longest odd part and the most
// twos in the group set how many steps it takes.
template <std::size_t avx512_group>
SUMA_AVX512 void run_base2_group_avx512(Base2Lanes& lanes, std::size_t start) {
    constexpr std::size_t width = 8;
    const __m512i one_bit = _mm512_set1_epi64(1);
    __m512i n[avx512_group], n_inverse[avx512_group], one[avx512_group], minus_one[avx512_group],
        x[avx512_group], odd_part[avx512_group], twos[avx512_group];
    __mmask8 passed[avx512_group];
    __m512i widest = _mm512_setzero_si512(), most_twos = _mm512_setzero_si512();
#pragma GCC unroll 8
    for (std::size_t g = 0; g < avx512_group; ++g) {
        n[g] = _mm512_cvtepu32_epi64(
            _mm256_load_si256(reinterpret_cast<const __m256i*>(&lanes.n[start + g * width])));
        const __m512i n_minus_1 = _mm512_sub_epi64(n[g], one_bit);
        const __m512i lowest_bit =
            _mm512_and_si512(n_minus_1, _mm512_sub_epi64(_mm512_setzero_si512(), n_minus_1));
        twos[g] = _mm512_sub_epi64(_mm512_set1_epi64(63), _mm512_lzcnt_epi64(lowest_bit));
        odd_part[g] = _mm512_srlv_epi64(n_minus_1, twos[g]);
        widest = _mm512_max_epu64(
            widest, _mm512_sub_epi64(_mm512_set1_epi64(64), _mm512_lzcnt_epi64(odd_part[g])));
        most_twos = _mm512_max_epu64(most_twos, twos[g]);
        n_inverse[g] = inverse_mod_2_32_avx512(n[g]);
        one[g] = power_of_two_mod_avx512(n[g]);
        minus_one[g] = _mm512_sub_epi64(n[g], one[g]);
        x[g] = one[g];
    }
    const auto bits = static_cast<int>(_mm512_reduce_max_epu64(widest));
    const auto max_twos = static_cast<int>(_mm512_reduce_max_epu64(most_twos));
    for (int bit = bits - 1; bit >= 0; --bit) {
        const __m128i shift = _mm_cvtsi32_si128(bit);
#pragma GCC unroll 8
        for (std::size_t g = 0; g < avx512_group; ++g) {
            const __m512i doubling =
                _mm512_and_si512(_mm512_srl_epi64(odd_part[g], shift), one_bit);
            x[g] = square_step_avx512(x[g], doubling, n[g], n_inverse[g]);
        }
    }
#pragma GCC unroll 8
    for (std::size_t g = 0; g < avx512_group; ++g)
        passed[g] =
            equals_mod_avx512(x[g], one[g], n[g]) | equals_mod_avx512(x[g], minus_one[g], n[g]);
    const __m512i no_doubling = _mm512_setzero_si512();
    for (int k = 1; k < max_twos; ++k) {
        const __m512i squarings = _mm512_set1_epi64(k);
#pragma GCC unroll 8
        for (std::size_t g = 0; g < avx512_group; ++g) {
            x[g] = square_step_avx512(x[g], no_doubling, n[g], n_inverse[g]);
            passed[g] |= equals_mod_avx512(x[g], minus_one[g], n[g]) &
                         _mm512_cmplt_epi64_mask(squarings, twos[g]);
        }
    }
    // 1 where the test passes, 2 where the list must be asked too.
#pragma GCC unroll 8
    for (std::size_t g = 0; g < avx512_group; ++g) {
        const __mmask8 listed = may_be_listed_avx512(n[g], passed[g]) & passed[g];
        const __m512i outcome = _mm512_mask_mov_epi64(_mm512_maskz_mov_epi64(passed[g], one_bit),
                                                      listed, _mm512_set1_epi64(2));
        _mm256_store_si256(reinterpret_cast<__m256i*>(&lanes.passed[start + g * width]),
                           _mm512_cvtepi64_epi32(outcome));
    }
}

SUMA_AVX512 void run_base2_tests_avx512(Base2Lanes& lanes) {
    // Groups of 64 lanes while they fill, then of 32: a few numbers take
    // fewer idle lanes along.
    constexpr std::size_t full = 64, half = 32;
    std::size_t start = 0;
    for (; start < lanes.count && lanes.count - start > half; start += full)
        run_base2_group_avx512<full / 8>(lanes, start);
    for (; start < lanes.count; start += half) run_base2_group_avx512<half / 8>(lanes, start);
}

// The same with 4 lanes a vector.
SUMA_AVX2 inline __m256i power_of_two_mod_avx2(__m128i numbers, __m256i n) {
    const __m256d quotient =
        _mm256_div_pd(_mm256_set1_pd(4294967296.0), _mm256_cvtepi32_pd(numbers));
    // The quotient is below 2^24: as a 32-bit integer it widens to 64 bits.
    const __m256i q = _mm256_cvtepu32_epi64(_mm256_cvttpd_epi32(quotient));
    return _mm256_sub_epi64(_mm256_set1_epi64x(std::int64_t{1} << 32), _mm256_mul_epu32(q, n));
}

SUMA_AVX2 inline __m256i inverse_mod_2_32_avx2(__m256i n) {
    const __m256i two = _mm256_set1_epi64x(2);
    __m256i x = n;
    for (int step = 0; step < 4; ++step)
        x = _mm256_mul_epu32(x, _mm256_sub_epi32(two, _mm256_mul_epu32(n, x)));
    return x;
}

SUMA_AVX2 inline __m256i square_step_avx2(__m256i x, __m256i doubling, __m256i n,
                                          __m256i n_inverse) {
    const __m256i t = _mm256_sllv_epi64(_mm256_mul_epi32(x, x), doubling);
    const __m256i q = _mm256_mul_epu32(t, n_inverse);
    return _mm256_srli_epi64(_mm256_sub_epi64(t, _mm256_mul_epu32(q, n)), 32);
}

// The lanes, all bits set, where x, read as signed in (-n, n), is target mod
// n: the low half of x, widened with its sign, is target or target - n.
SUMA_AVX2 inline __m256i equals_mod_avx2(__m256i x, __m256i target, __m256i n) {
    const __m256i value = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))));
    return _mm256_or_si256(_mm256_cmpeq_epi64(value, target),
                           _mm256_cmpeq_epi64(_mm256_add_epi64(value, n), target));
}

constexpr std::size_t avx2_group = 4;

SUMA_AVX2 void run_base2_tests_avx2(Base2Lanes& lanes) {
    constexpr std::size_t width = 4;
    const __m256i one_bit = _mm256_set1_epi64x(1);
    for (std::size_t start = 0; start < lanes.count; start += avx2_group * width) {
        __m256i n[avx2_group], n_inverse[avx2_group], one[avx2_group], minus_one[avx2_group],
            x[avx2_group], exponent[avx2_group], passed[avx2_group];
#pragma GCC unroll 4
        for (std::size_t g = 0; g < avx2_group; ++g) {
            const std::size_t i = start + g * width;
            const __m128i numbers = _mm_load_si128(reinterpret_cast<const __m128i*>(&lanes.n[i]));
            n[g] = _mm256_cvtepu32_epi64(numbers);
            exponent[g] = _mm256_cvtepu32_epi64(
                _mm_load_si128(reinterpret_cast<const __m128i*>(&lanes.odd_part[i])));
            n_inverse[g] = inverse_mod_2_32_avx2(n[g]);
            one[g] = power_of_two_mod_avx2(numbers, n[g]);
            minus_one[g] = _mm256_sub_epi64(n[g], one[g]);
            x[g] = one[g];
        }
        for (int bit = lanes.bits - 1; bit >= 0; --bit) {
            const __m128i shift = _mm_cvtsi32_si128(bit);
#pragma GCC unroll 4
            for (std::size_t g = 0; g < avx2_group; ++g) {
                const __m256i doubling =
                    _mm256_and_si256(_mm256_srl_epi64(exponent[g], shift), one_bit);
                x[g] = square_step_avx2(x[g], doubling, n[g], n_inverse[g]);
            }
        }
#pragma GCC unroll 4
        for (std::size_t g = 0; g < avx2_group; ++g)
            passed[g] = _mm256_or_si256(equals_mod_avx2(x[g], one[g], n[g]),
                                        equals_mod_avx2(x[g], minus_one[g], n[g]));
        if (lanes.max_twos > 1) {
            __m256i twos[avx2_group];
#pragma GCC unroll 4
            for (std::size_t g = 0; g < avx2_group; ++g)
                twos[g] = _mm256_cvtepu32_epi64(_mm_load_si128(
                    reinterpret_cast<const __m128i*>(&lanes.twos[start + g * width])));
            const __m256i no_doubling = _mm256_setzero_si256();
            for (int k = 1; k < lanes.max_twos; ++k) {
                const __m256i squarings = _mm256_set1_epi64x(k);
#pragma GCC unroll 4
                for (std::size_t g = 0; g < avx2_group; ++g) {
                    x[g] = square_step_avx2(x[g], no_doubling, n[g], n_inverse[g]);
                    passed[g] = _mm256_or_si256(
                        passed[g], _mm256_and_si256(equals_mod_avx2(x[g], minus_one[g], n[g]),
                                                    _mm256_cmpgt_epi64(twos[g], squarings)));
                }
            }
        }
#pragma GCC unroll 4
        for (std::size_t g = 0; g < avx2_group; ++g) {
            // The low halves of the four lanes, in order.
            const __m256i low_halves =
                _mm256_permutevar8x32_epi32(passed[g], _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
            _mm_store_si128(reinterpret_cast<__m128i*>(&lanes.passed[start + g * width]),
                            _mm256_castsi256_si128(low_halves));
        }
    }
}
#endif

// Sets the odd parts and twos of the lanes up to padded, and the bits and
// twos the longest of the first count take, for the versions that take them
// ready.
void split_exponents(Base2Lanes& lanes, std::size_t padded) {
    for (std::size_t i = 0; i < padded; ++i) {
        const std::uint32_t n = lanes.n[i];
        const int twos = std::countr_zero(n - 1);
        lanes.odd_part[i] = (n - 1) >> twos;
        lanes.twos[i] = static_cast<std::uint32_t>(twos);
        if (i >= lanes.count) continue;
        lanes.bits = std::max(lanes.bits, static_cast<int>(std::bit_width(lanes.odd_part[i])));
        lanes.max_twos = std::max(lanes.max_twos, twos);
    }
}

// Runs the version of the instruction set, or the plain one for a few
// numbers, which are not worth the vector versions' setup and idle lanes.
// Leaves in passed 0 for a composite, 1 for a prime, and 2 where the test
// passed and the list of pseudoprimes must say.
void run_base2_tests(Base2Lanes& lanes, std::size_t padded, InstructionSet set) {
#if SUMA_X86_VECTORS
    constexpr std::size_t few = 2;
    if (lanes.count > few && set == InstructionSet::avx512) return run_base2_tests_avx512(lanes);
    split_exponents(lanes, padded);
    if (lanes.count > few && set == InstructionSet::avx2) {
        run_base2_tests_avx2(lanes);
    } else {
        run_base2_tests_baseline(lanes);
    }
#else
    static_cast<void>(set);
    split_exponents(lanes, padded);
    run_base2_tests_baseline(lanes);
#endif
    for (std::size_t i = 0; i < lanes.count; ++i) lanes.passed[i] = lanes.passed[i] != 0 ? 2 : 0;
}

}  // namespace

bool is_prime(std::uint32_t n) {
    bool prime = false;
    are_prime(std::span(&n, 1), std::span(&prime, 1));
    return prime;
}

void are_prime(std::span<const std::uint32_t> numbers, std::span<bool> prime) {
    are_prime(numbers, prime, instruction_set());
}

void are_prime(std::span<const std::uint32_t> numbers, std::span<bool> prime, InstructionSet set) {
    assert(numbers.size() <= prime_batch_size && prime.size() >= numbers.size());
    assert(std::all_of(numbers.begin(), numbers.end(), [](std::uint32_t n) {
        return n > small_prime_bound && n <= largest_factored && n % 2 == 1 &&
               small_prime_factor(n) == 0;
    }));
    Base2Lanes lanes;
    lanes.count = numbers.size();
    // The vector versions take the lanes 32 at a time; the lanes past the
    // numbers test 263, whose answer is not read: a prime whose n - 1 has one
    // two and a short odd part adds no steps.
    constexpr std::uint32_t padding = 263;
    const std::size_t padded = std::min(prime_batch_size, (numbers.size() + 31) / 32 * 32);
    std::copy(numbers.begin(), numbers.end(), lanes.n.begin());
    std::fill(lanes.n.begin() + static_cast<std::ptrdiff_t>(numbers.size()),
              lanes.n.begin() + static_cast<std::ptrdiff_t>(padded), padding);
    run_base2_tests(lanes, padded, set);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        prime[i] =
            lanes.passed[i] == 1 || (lanes.passed[i] == 2 && !is_listed_pseudoprime(numbers[i]));
}

}  // namespace suma
