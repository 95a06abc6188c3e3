// Checks the divisor rule on every 32-bit input: 0 for every value up to 1,
// and for every value from 2 up the smallest prime factor that a segmented
// sieve finds; in runs (sum_of_smallest_prime_factors) with the fast paths of the
// implementation named on the command line, and, for the one the program
// picks, one number at a time (smallest_prime_factor_or_zero) too. Runs a thread on each CPU
// it may use; prints what it checked, the first mismatch if there is one, and
// the time. Exits 77, which CTest counts as skipped, for an implementation
// that does not run here.
//
// With --slice, for an emulated CPU, it checks a slice instead: every input
// from -2^22 to 2^26 - 1, and 2^20 inputs from 2^26 up, a prime step apart
// that spreads them to the top of the range, each against trial division.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <string_view>

#include "suma/factor/divisor_rule.hpp"
#include "suma/simd/implementation.hpp"
#include "suma/simd/lanes.hpp"
#include "usable_cpus.hpp"

namespace {

constexpr std::int64_t first = INT32_MIN;
constexpr std::int64_t last = INT32_MAX;
constexpr std::int64_t chunk_size = std::int64_t{1} << 22;  // a sieve segment
constexpr std::size_t run_length = 1000;        // numbers per sum_of_smallest_prime_factors()
constexpr std::uint32_t sieving_limit = 46341;  // 46341^2 > 2^31

// The slice: a sieve segment of negative inputs and every input below 2^26,
// then the spread inputs, in parts of spread_part.
constexpr std::int64_t slice_first = -chunk_size;
constexpr std::int64_t slice_dense_last = (std::int64_t{1} << 26) - 1;
constexpr std::int64_t spread_count = std::int64_t{1} << 20;
// The largest prime step that keeps them in range: 1979. A step with a factor
// p puts every spread input in one class mod p, which may leave out p's
// multiples: the largest odd step, 1983 = 3 * 661, tried no multiple of 3.
constexpr std::int64_t largest_prime_up_to(std::int64_t n) {
    for (;; --n) {
        bool prime = n >= 2;
        for (std::int64_t d = 2; prime && d * d <= n; ++d) prime = n % d != 0;
        if (prime) return n;
    }
}
constexpr std::int64_t spread_step = largest_prime_up_to((last - slice_dense_last) / spread_count);
constexpr std::int64_t spread_part = std::int64_t{1} << 14;
static_assert(spread_step % 2 == 1, "odd, so that the spread inputs are not all even");
static_assert(slice_dense_last + spread_step * spread_count <= last);

std::vector<std::uint32_t> sieving_primes() {
    std::vector<bool> composite(sieving_limit);
    std::vector<std::uint32_t> primes;
    for (std::uint32_t p = 2; p < sieving_limit; ++p) {
        if (composite[p]) continue;
        primes.push_back(p);
        for (std::uint32_t multiple = p * p; multiple < sieving_limit; multiple += p)
            composite[multiple] = true;
    }
    return primes;
}

struct Mismatch {
    std::int64_t first;  // the number, or the first of the run
    std::int64_t last;
    std::int64_t expected;
    std::int64_t actual;
};

// The shares expected for one chunk of inputs, from [low, low + chunk_size).
class ChunkSieve {
public:
    explicit ChunkSieve(const std::vector<std::uint32_t>& primes)
        : primes_(primes), factors_(chunk_size) {}

    // Leaves in factors_ the smallest prime factor of each composite n in
    // [max(low, 2), high] and 0 for each prime: the primes are taken in rising
    // order, so the first mark is the smallest.
    void sieve(std::int64_t low, std::int64_t high) {
        low_ = low;
        std::fill(factors_.begin(), factors_.end(), 0);
        for (std::uint32_t p : primes_) {
            const std::int64_t square = std::int64_t{p} * p;
            if (square > high) break;
            for (std::int64_t m = std::max(square, (low + p - 1) / p * p); m <= high; m += p) {
                std::uint16_t& factor = factors_[static_cast<std::size_t>(m - low)];
                if (factor == 0) factor = static_cast<std::uint16_t>(p);
            }
        }
    }

    std::int64_t expected_factor(std::int64_t nr) const {
        if (nr < 2) return 0;
        const std::uint16_t factor = factors_[static_cast<std::size_t>(nr - low_)];
        return factor == 0 ? nr : factor;
    }

private:
    const std::vector<std::uint32_t>& primes_;
    std::vector<std::uint16_t> factors_;
    std::int64_t low_ = 0;
};

class Checker {
public:
    explicit Checker(suma::simd::Implementation implementation)
        : implementation_(implementation),
          one_by_one_(implementation == suma::simd::active_implementation()) {}

    // Checks the chunk from low up to high, at most chunk_size inputs.
    void check_chunk(std::int64_t low, std::int64_t high, ChunkSieve& sieve) {
        if (high >= 2) sieve.sieve(low, high);
        check_numbers(low, high, 1, [&](std::int64_t nr) { return sieve.expected_factor(nr); });
    }

    // Checks count inputs from low on, step apart, each against trial
    // division by the primes.
    void check_spread(std::int64_t low, std::int64_t count, std::int64_t step,
                      const std::vector<std::uint32_t>& primes) {
        check_numbers(low, low + (count - 1) * step, step, [&](std::int64_t nr) {
            for (const std::uint32_t p : primes) {
                if (std::int64_t{p} * p > nr) break;
                if (nr % p == 0) return std::int64_t{p};
            }
            return nr;
        });
    }

    std::optional<Mismatch> first_mismatch() const { return mismatch_; }
    bool one_by_one() const { return one_by_one_; }

private:
    template <class ExpectedFactor>
    void check_numbers(std::int64_t low, std::int64_t high, std::int64_t step,
                       ExpectedFactor expected_factor) {
        std::vector<std::int32_t> run;
        std::int64_t run_expected = 0;
        for (std::int64_t nr = low; nr <= high; nr += step) {
            const std::int64_t expected = expected_factor(nr);
            if (one_by_one_) {
                const std::int64_t actual = suma::smallest_prime_factor_or_zero(
                    static_cast<std::int32_t>(nr), implementation_);
                if (actual != expected) record({nr, nr, expected, actual});
            }
            run.push_back(static_cast<std::int32_t>(nr));
            run_expected += expected;
            if (run.size() == run_length || nr + step > high) {
                const std::int64_t total =
                    suma::sum_of_smallest_prime_factors(run, implementation_);
                if (total != run_expected) record({run.front(), run.back(), run_expected, total});
                run.clear();
                run_expected = 0;
            }
        }
    }

    void record(const Mismatch& mismatch) {
        const std::lock_guard lock(mutex_);
        if (!mismatch_ || mismatch.first < mismatch_->first) mismatch_ = mismatch;
    }

    suma::simd::Implementation implementation_;
    bool one_by_one_;
    std::mutex mutex_;
    std::optional<Mismatch> mismatch_;
};

// Returns whether the implementation factors with the very lanes of one
// checked after it, which makes its check that one's: SSE2 has its own blocks
// of bytes only, which the factoring does not use.
bool factoring_checked_as_another(suma::simd::Implementation implementation) {
#if SUMA_BUILT_sse2 && SUMA_BUILT_fallback
    using suma::simd::Implementation;
    using Sse2 = suma::simd::Lanes<Implementation::sse2>;
    using Fallback = suma::simd::Lanes<Implementation::fallback>;
    constexpr bool same_lanes =
        std::is_same_v<Sse2::U32s, Fallback::U32s> && std::is_same_v<Sse2::U64s, Fallback::U64s>;
    return same_lanes && implementation == Implementation::sse2 &&
           suma::simd::runs_here(Implementation::fallback);
#else
    static_cast<void>(implementation);
    return false;
#endif
}

std::optional<suma::simd::Implementation> implementation_named(std::string_view name) {
    for (const suma::simd::ImplementationInfo& info : suma::simd::all_implementations)
        if (info.name == name) return info.id;
    return std::nullopt;
}

// A part of the check that one thread takes: a sieve chunk of every input
// from low to high, or count spread inputs from low on.
struct Part {
    std::int64_t low;
    std::int64_t high;
    std::int64_t spread_count = 0;
};

std::vector<Part> parts_of(bool slice) {
    std::vector<Part> parts;
    const std::int64_t dense_last = slice ? slice_dense_last : last;
    for (std::int64_t low = slice ? slice_first : first; low <= dense_last; low += chunk_size)
        parts.push_back({low, std::min(low + chunk_size - 1, dense_last)});
    if (slice)
        for (std::int64_t k = 0; k < spread_count; k += spread_part)
            parts.push_back({slice_dense_last + 1 + k * spread_step, 0, spread_part});
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    const bool slice = argc == 3 && std::string_view(argv[2]) == "--slice";
    const std::optional<suma::simd::Implementation> implementation =
        implementation_named(argc == 2 || slice ? argv[1] : "");
    if (!implementation) {
        static_cast<void>(std::fputs(
            "usage: exhaustive_check IMPLEMENTATION (avx512, avx2, ...) [--slice]\n", stderr));
        return 2;
    }
    if (!suma::simd::runs_here(*implementation)) {
        std::printf("skipped: %s does not run here\n", argv[1]);
        return 77;
    }
    if (factoring_checked_as_another(*implementation)) {
        std::printf("skipped: %s factors with the fallback's lanes, checked as fallback\n",
                    argv[1]);
        return 77;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::uint32_t> primes = sieving_primes();
    const std::vector<Part> parts = parts_of(slice);
    Checker checker(*implementation);
    std::atomic<std::size_t> next_part{0};
    const unsigned thread_count = suma::tools::usable_cpu_count();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            ChunkSieve sieve(primes);
            for (std::size_t i; (i = next_part.fetch_add(1)) < parts.size();) {
                const Part& part = parts[i];
                if (part.spread_count == 0)
                    checker.check_chunk(part.low, part.high, sieve);
                else
                    checker.check_spread(part.low, part.spread_count, spread_step, primes);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (slice)
        std::printf("checked %lld values, %lld to %lld, and %lld from %lld on, %lld apart, ",
                    static_cast<long long>(slice_dense_last) - slice_first + 1,
                    static_cast<long long>(slice_first), static_cast<long long>(slice_dense_last),
                    static_cast<long long>(spread_count),
                    static_cast<long long>(slice_dense_last) + 1,
                    static_cast<long long>(spread_step));
    else
        std::printf("checked %lld values, %lld to %lld, ", static_cast<long long>(last) - first + 1,
                    static_cast<long long>(first), static_cast<long long>(last));
    std::printf("%sin runs of %zu with %s, on %u threads in %.1f s\n",
                checker.one_by_one() ? "one by one and " : "", run_length, argv[1], thread_count,
                seconds);
    if (const auto mismatch = checker.first_mismatch()) {
        if (mismatch->first == mismatch->last)
            std::printf("first mismatch: nr = %lld, expected %lld, got %lld\n",
                        static_cast<long long>(mismatch->first),
                        static_cast<long long>(mismatch->expected),
                        static_cast<long long>(mismatch->actual));
        else
            std::printf("first mismatch: the total of %lld to %lld, expected %lld, got %lld\n",
                        static_cast<long long>(mismatch->first),
                        static_cast<long long>(mismatch->last),
                        static_cast<long long>(mismatch->expected),
                        static_cast<long long>(mismatch->actual));
        return 1;
    }
    std::printf("no mismatch\n");
    return 0;
}
