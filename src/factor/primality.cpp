/*
 * Decides which numbers of a batch are prime by running the base-2 test on them together, then
 * striking out the composites that pass it. Those composites are all listed, so an exact table
 * lookup settles each number the filter cannot clear. Callers must rule out small prime factors
 * first; only the asserts check this.
 */
#include "factor/primality.hpp"

#include <algorithm>
#include <bit>
#include <cassert>

#include "factor/base2_pseudoprimes.hpp"
#include "factor/base2_test.hpp"
#include "factor/factor_kernels.hpp"
#include "factor/pseudoprime_filter.hpp"
#include "factor/small_primes.hpp"
#include "factor/trial_division.hpp"

namespace suma {

static_assert(base2_pseudoprime_bound == small_prime_bound,
              "the list of pseudoprimes must be made for the small primes that are tried first: "
              "make it anew with tools/find_base2_pseudoprimes");
static_assert(base2_pseudoprime_limit == std::uint64_t{largest_factored} + 1,
              "the list of pseudoprimes must cover every number the primality test takes");

bool is_prime(std::uint32_t n, simd::Implementation implementation) {
    // In a batch of one only bit 0 can be set.
    return primes_among(std::span(&n, 1), implementation).mask != 0;
}

BatchPrimes primes_among(std::span<const std::uint32_t> numbers,
                         simd::Implementation implementation) {
    assert(numbers.size() <= prime_batch_size);
    assert(std::all_of(numbers.begin(), numbers.end(), [](std::uint32_t n) {
        return n > small_prime_bound && n <= largest_factored && n % 2 == 1 &&
               small_prime_factor(n) == 0;
    }));
    Base2Lanes lanes;
    std::copy(numbers.begin(), numbers.end(), lanes.n.begin());
    const Base2Verdicts verdicts =
        factor_kernels(implementation).run_base2_tests(lanes, numbers.size());
    BatchPrimes primes{verdicts.passed, verdicts.passed_sum};
    // Each step clears the lowest set bit: 0b1010 gives i = 1, then 0b1000 gives i = 3.
    for (std::uint64_t maybe_listed = verdicts.passed & verdicts.may_be_listed; maybe_listed != 0;
         maybe_listed &= maybe_listed - 1) {
        const int i = std::countr_zero(maybe_listed);
        const std::uint32_t n = numbers[static_cast<std::size_t>(i)];
        // The filter also lets some primes through, so only the table may reject n.
        if (is_listed_pseudoprime(n)) {
            // The sum already includes n, so mask and sum must drop it together.
            primes.mask &= ~(std::uint64_t{1} << i);
            primes.sum -= n;
        }
    }
    return primes;
}

}  // namespace suma
