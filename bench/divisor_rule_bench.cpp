// The divisor rule on the benchmark distributions, one number at a time and
// in batches. Each benchmark first checks its first answers against plain
// trial division, and the batched total against the sum one by one.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "edge_cases.hpp"
#include "inputs.hpp"
#include "reference.hpp"
#include "suma/factor/divisor_rule.hpp"

namespace {

constexpr std::size_t count = 100'000;
constexpr std::size_t checked = 2'000;  // trial division is slow on the hard kinds

std::vector<std::int32_t> numbers_of(std::string_view kind) {
    const auto drawn = suma::bench::generate(kind, count);
    return {drawn.begin(), drawn.end()};
}

// Returns an error message if the shares of the first numbers disagree with
// trial division, or if the batched total disagrees with the one-by-one sum.
std::string check(const std::vector<std::int32_t>& numbers,
                  suma::simd::Implementation implementation) {
    std::int64_t one_by_one = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::int32_t share = suma::smallest_prime_factor_or_zero(numbers[i]);
        if (i < checked && share != suma::test::reference_smallest_prime_factor_or_zero(numbers[i]))
            return "wrong share of " + std::to_string(numbers[i]);
        one_by_one += share;
    }
    if (suma::sum_of_smallest_prime_factors(numbers, implementation) != one_by_one)
        return "wrong batched total";
    return {};
}

void one_by_one(benchmark::State& state, const std::vector<std::int32_t>& numbers) {
    if (const std::string error = check(numbers, suma::simd::active_implementation());
        !error.empty())
        state.SkipWithError(error.c_str());
    for (auto _ : state) {
        std::int64_t total = 0;
        for (std::int32_t nr : numbers) total += suma::smallest_prime_factor_or_zero(nr);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

void batched(benchmark::State& state, const std::vector<std::int32_t>& numbers,
             suma::simd::Implementation implementation) {
    if (const std::string error = check(numbers, implementation); !error.empty())
        state.SkipWithError(error.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(suma::sum_of_smallest_prime_factors(numbers, implementation));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
}

const bool registered = [] {
    for (std::string_view kind : suma::bench::kinds) {
        const std::string name(kind);
        benchmark::RegisterBenchmark(("SmallestPrimeFactorOrZero/" + name).c_str(), one_by_one,
                                     numbers_of(kind));
        for (suma::simd::Implementation implementation : suma::bench::runnable_implementations())
            benchmark::RegisterBenchmark(
                suma::bench::benchmark_name("SumOfSmallestPrimeFactors", name, implementation)
                    .c_str(),
                batched, numbers_of(kind), implementation);
    }
    const std::vector<std::int32_t> edges(std::begin(suma::test::edge_numbers),
                                          std::end(suma::test::edge_numbers));
    benchmark::RegisterBenchmark("SmallestPrimeFactorOrZero/edge_numbers", one_by_one, edges);
    return true;
}();

}  // namespace
