// The base-2 primality test, per number: primes near 2^31, the worst case
// for its exponent, and composites without a small factor, in full batches
// and one by one. Each benchmark first checks its answers against trial
// division.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "factor/primality.hpp"
#include "factor/small_primes.hpp"
#include "factor/trial_division.hpp"
#include "inputs.hpp"
#include "reference.hpp"

namespace {

// Keeps only the drawn numbers that are odd, above small_prime_bound and without a small prime
// factor, so the list is usually shorter than the 20,000 drawn and its length depends on the kind.
std::vector<std::uint32_t> numbers_without_small_factors(std::string_view kind) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n : suma::bench::generate(kind, 20'000))
        if (n > suma::small_prime_bound && n % 2 == 1 && suma::small_prime_factor(n) == 0)
            numbers.push_back(n);
    // Integer division drops the last partial batch: with batches of 16, 1003 numbers would become
    // 992. The callers take subspans of exactly prime_batch_size, which would run past the end
    // without this. Fewer numbers than one batch leave an empty list.
    numbers.resize(numbers.size() / suma::prime_batch_size * suma::prime_batch_size);
    return numbers;
}

// Needs a length that is a multiple of prime_batch_size. Bit i of a batch's mask answers for
// numbers[start + i], and its sum must be that of the primes alone: if only the first and third
// are prime, the mask is 0b101 and the sum adds those two.
bool answers_are_right(const std::vector<std::uint32_t>& numbers,
                       suma::simd::Implementation implementation) {
    for (std::size_t start = 0; start < numbers.size(); start += suma::prime_batch_size) {
        const suma::BatchPrimes primes = suma::primes_among(
            std::span(numbers).subspan(start, suma::prime_batch_size), implementation);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < suma::prime_batch_size; ++i) {
            const std::uint32_t n = numbers[start + i];
            const bool prime = suma::test::reference_smallest_prime_factor(n) == n;
            if ((primes.mask >> i & 1) != std::uint64_t{prime}) return false;
            sum += prime ? n : 0;
        }
        if (primes.sum != sum) return false;
    }
    return true;
}

void batched(benchmark::State& state, std::string_view kind,
             suma::simd::Implementation implementation) {
    const std::vector<std::uint32_t> numbers = numbers_without_small_factors(kind);
    // An empty list would pass answers_are_right, whose loop then never runs, so it is rejected
    // separately. After SkipWithError the timing loop runs no iterations, so no return is needed.
    if (numbers.empty() || !answers_are_right(numbers, implementation))
        state.SkipWithError("wrong answers");
    for (auto _ : state) {
        for (std::size_t start = 0; start < numbers.size(); start += suma::prime_batch_size)
            benchmark::DoNotOptimize(suma::primes_among(
                std::span(numbers).subspan(start, suma::prime_batch_size), implementation));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

void one_by_one(benchmark::State& state, std::string_view kind) {
    const std::vector<std::uint32_t> numbers = numbers_without_small_factors(kind);
    if (numbers.empty() || !answers_are_right(numbers, suma::simd::active_implementation()))
        state.SkipWithError("wrong answers");
    for (auto _ : state)
        for (std::uint32_t n : numbers)
            benchmark::DoNotOptimize(suma::is_prime(n, suma::simd::active_implementation()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

// The initializer runs the lambda for its side effect. Each kind views a string literal, so it is
// still valid when the benchmark runs later.
const bool registered = [] {
    for (std::string_view kind : {"primes", "products", "random"}) {
        const std::string name(kind);
        for (suma::simd::Implementation implementation : suma::bench::runnable_implementations())
            benchmark::RegisterBenchmark(
                suma::bench::benchmark_name("Base2Test/batched", name, implementation).c_str(),
                batched, kind, implementation);
        // Registered once per kind, outside the inner loop, because one_by_one uses the active
        // implementation.
        benchmark::RegisterBenchmark(("Base2Test/one_by_one/" + name).c_str(), one_by_one, kind);
    }
    return true;
}();

}  // namespace
