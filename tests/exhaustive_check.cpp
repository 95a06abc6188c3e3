// Checks the divisor rule on every 32-bit input: 0 for every value up to 1,
// and for every value from 2 up the smallest prime factor that a segmented
// sieve finds; in runs (sum_of_smallest_prime_factors) with the fast paths of the
// implementation named on the command line, and, for the one the program
// picks, one number at a time (smallest_prime_factor_or_zero) too. Runs a thread on each CPU
// it may use; prints what it checked, the first mismatch if there is one, and
// the time. Exits 77, which CTest counts as skipped, for an implementation
// that does not run here.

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

    void check_chunk(std::int64_t low, ChunkSieve& sieve) {
        const std::int64_t high = std::min(low + chunk_size - 1, last);
        if (high >= 2) sieve.sieve(low, high);
        std::vector<std::int32_t> run;
        std::int64_t run_expected = 0;
        for (std::int64_t nr = low; nr <= high; ++nr) {
            const std::int64_t expected = sieve.expected_factor(nr);
            if (one_by_one_) {
                const std::int64_t actual = suma::smallest_prime_factor_or_zero(
                    static_cast<std::int32_t>(nr), implementation_);
                if (actual != expected) record({nr, nr, expected, actual});
            }
            run.push_back(static_cast<std::int32_t>(nr));
            run_expected += expected;
            if (run.size() == run_length || nr == high) {
                const std::int64_t total =
                    suma::sum_of_smallest_prime_factors(run, implementation_);
                if (total != run_expected) record({run.front(), run.back(), run_expected, total});
                run.clear();
                run_expected = 0;
            }
        }
    }

    std::optional<Mismatch> first_mismatch() const { return mismatch_; }
    bool one_by_one() const { return one_by_one_; }

private:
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

}  // namespace

int main(int argc, char** argv) {
    const std::optional<suma::simd::Implementation> implementation =
        implementation_named(argc == 2 ? argv[1] : "");
    if (!implementation) {
        static_cast<void>(
            std::fputs("usage: exhaustive_check IMPLEMENTATION (avx512, avx2, ...)\n", stderr));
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
    Checker checker(*implementation);
    std::atomic<std::int64_t> next_chunk{first};
    const unsigned thread_count = suma::tools::usable_cpu_count();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            ChunkSieve sieve(primes);
            for (std::int64_t low; (low = next_chunk.fetch_add(chunk_size)) <= last;)
                checker.check_chunk(low, sieve);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf(
        "checked %lld values, %lld to %lld, %sin runs of %zu with %s, on %u threads in %.1f s\n",
        static_cast<long long>(last) - first + 1, static_cast<long long>(first),
        static_cast<long long>(last), checker.one_by_one() ? "one by one and " : "", run_length,
        argv[1], thread_count, seconds);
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
