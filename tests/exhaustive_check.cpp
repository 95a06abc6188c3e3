// Checks the divisor rule on every 32-bit input: 0 for every value up to 1,
// and for every value from 2 up the smallest prime factor that a segmented
// sieve finds. Runs on every core; prints what it checked, the first
// mismatch if there is one, and the time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "divisor_rule.hpp"

namespace {

constexpr std::int64_t first = INT32_MIN;
constexpr std::int64_t last = INT32_MAX;
constexpr std::int64_t chunk_size = std::int64_t{1} << 22;  // a sieve segment
constexpr std::uint32_t sieving_limit = 46341;              // 46341^2 > 2^31

struct Mismatch {
    std::int32_t nr;
    std::int32_t expected;
    std::int32_t actual;
};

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

class Checker {
public:
    explicit Checker(std::vector<std::uint32_t> primes) : primes_(std::move(primes)) {}

    // Checks [low, low + chunk_size) ∩ [first, last]; keeps the lowest mismatch.
    void check_chunk(std::int64_t low, std::vector<std::uint16_t>& factors) {
        const std::int64_t high = std::min(low + chunk_size - 1, last);
        std::int64_t nr = low;
        for (; nr <= std::min<std::int64_t>(high, 1); ++nr)
            if (suma::divisor_share(static_cast<std::int32_t>(nr)) != 0) record(nr, 0);
        if (nr > high) return;
        sieve(low, nr, high, factors);
        for (; nr <= high; ++nr) {
            const std::uint16_t factor = factors[static_cast<std::size_t>(nr - low)];
            const std::int64_t expected = factor == 0 ? nr : factor;
            if (suma::divisor_share(static_cast<std::int32_t>(nr)) != expected) record(nr, expected);
        }
    }

    std::optional<Mismatch> first_mismatch() const { return mismatch_; }

private:
    // Leaves in factors[n - low] the smallest prime factor of each composite n
    // in [from, high], from >= 2, and 0 for each prime: the primes are taken
    // in rising order, so the first mark is the smallest.
    void sieve(std::int64_t low, std::int64_t from, std::int64_t high,
               std::vector<std::uint16_t>& factors) const {
        std::fill(factors.begin(), factors.end(), 0);
        for (std::uint32_t p : primes_) {
            const std::int64_t square = std::int64_t{p} * p;
            if (square > high) break;
            std::int64_t multiple = std::max(square, (from + p - 1) / p * p);
            for (; multiple <= high; multiple += p) {
                std::uint16_t& factor = factors[static_cast<std::size_t>(multiple - low)];
                if (factor == 0) factor = static_cast<std::uint16_t>(p);
            }
        }
    }

    void record(std::int64_t nr, std::int64_t expected) {
        const auto actual = suma::divisor_share(static_cast<std::int32_t>(nr));
        const std::lock_guard lock(mutex_);
        if (!mismatch_ || nr < mismatch_->nr)
            mismatch_ = Mismatch{static_cast<std::int32_t>(nr), static_cast<std::int32_t>(expected),
                                 actual};
    }

    std::vector<std::uint32_t> primes_;
    std::mutex mutex_;
    std::optional<Mismatch> mismatch_;
};

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    Checker checker(sieving_primes());
    std::atomic<std::int64_t> next_chunk{first};
    const unsigned thread_count = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            std::vector<std::uint16_t> factors(chunk_size);
            for (std::int64_t low; (low = next_chunk.fetch_add(chunk_size)) <= last;)
                checker.check_chunk(low, factors);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("checked %lld values, %lld to %lld, on %u threads in %.1f s\n",
                static_cast<long long>(last - first + 1), static_cast<long long>(first),
                static_cast<long long>(last), thread_count, seconds);
    if (const auto mismatch = checker.first_mismatch()) {
        std::printf("first mismatch: nr = %d, expected %d, got %d\n", mismatch->nr,
                    mismatch->expected, mismatch->actual);
        return 1;
    }
    std::printf("no mismatch\n");
    return 0;
}
