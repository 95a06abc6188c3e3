// The number reader and the whole dialogue on the benchmark inputs, from
// memory, so that only parsing and classifying are timed. Each benchmark
// first checks what it reads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/console_input.hpp"
#include "console/console_output.hpp"
#include "factor/divisor_rule.hpp"
#include "inputs.hpp"
#include "program/dialogue.hpp"
#include "test_streams.hpp"

namespace {

constexpr std::size_t count = 200'000;

// Reads every number of the input, one by one with read() or, as the
// dialogue does, as many as are buffered at a time.
std::vector<std::int32_t> read_all(const std::string& text, bool buffered,
                                   suma::simd::Implementation implementation) {
    suma::test::PieceSource source(text);
    suma::ConsoleInput input(source, nullptr, implementation);
    std::int32_t n = 0;
    input.read(n);
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(n));
    std::size_t i = 0;
    while (i < numbers.size() && input.good()) {
        input.read(numbers[i++]);
        if (buffered) i += input.read_buffered(std::span(numbers).subspan(i));
    }
    numbers.resize(i);
    return numbers;
}

void read_numbers(benchmark::State& state, std::string_view kind, bool buffered,
                  suma::simd::Implementation implementation) {
    const auto drawn = suma::bench::generate(kind, count);
    const std::string text = suma::bench::as_input(drawn);
    if (read_all(text, buffered, implementation) !=
        std::vector<std::int32_t>(drawn.begin(), drawn.end()))
        state.SkipWithError("misread the input");
    for (auto _ : state) benchmark::DoNotOptimize(read_all(text, buffered, implementation));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void whole_dialogue(benchmark::State& state, std::string_view kind,
                    suma::simd::Implementation implementation) {
    const auto drawn = suma::bench::generate(kind, count);
    const std::string text = suma::bench::as_input(drawn);
    auto run = [&] {
        suma::test::PieceSource source(text);
        suma::test::TailSink sink;
        suma::ConsoleOutput output(sink);
        suma::ConsoleInput input(source, &output, implementation);
        suma::run_dialogue(input, output, implementation);
        output.flush();
        return sink;
    };
    std::int64_t total = 0;
    for (std::uint32_t n : drawn) total += suma::divisor_share(static_cast<std::int32_t>(n));
    const std::string ending = "nr=suma=" + std::to_string(total);
    const suma::test::TailSink checked = run();
    if (checked.bytes != 2 + 3 * count + ending.size() - 3 || !checked.tail.ends_with(ending))
        state.SkipWithError("wrong output");
    for (auto _ : state) benchmark::DoNotOptimize(run().bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Inputs of one kind of token each, for the reader's fast path and what it
// leaves to the exact path: numbers of 1 to 10 digits (those of 10 start with
// 1, to stay below 2^31), a mix of all those lengths, numbers padded with
// zeros to 12 digits and, beyond the fast path, to 17, and signed numbers.
struct TokenKind {
    const char* name;
    std::string (*token)(std::mt19937_64&);
};

// Returns prefix followed by length random digits, the first not 0.
std::string digits(std::mt19937_64& generator, int length, std::string prefix = {}) {
    prefix += static_cast<char>('1' + generator() % 9);
    for (int i = 1; i < length; ++i) prefix += static_cast<char>('0' + generator() % 10);
    return prefix;
}

const TokenKind token_kinds[] = {
    {"digits:1", [](std::mt19937_64& g) { return digits(g, 1); }},
    {"digits:3", [](std::mt19937_64& g) { return digits(g, 3); }},
    {"digits:5", [](std::mt19937_64& g) { return digits(g, 5); }},
    {"digits:8", [](std::mt19937_64& g) { return digits(g, 8); }},
    {"digits:10", [](std::mt19937_64& g) { return digits(g, 9, "1"); }},
    {"digits:1-10",
     [](std::mt19937_64& g) {
         const int length = 1 + static_cast<int>(g() % 10);
         return length == 10 ? digits(g, 9, "1") : digits(g, length);
     }},
    {"zero_padded:12", [](std::mt19937_64& g) { return digits(g, 9, "000"); }},
    {"zero_padded:17", [](std::mt19937_64& g) { return digits(g, 9, "00000000"); }},
    {"signed", [](std::mt19937_64& g) { return digits(g, 6, g() % 2 == 0 ? "-" : "+"); }},
};

void read_tokens(benchmark::State& state, const TokenKind& kind,
                 suma::simd::Implementation implementation) {
    std::mt19937_64 generator(7);
    std::string text = std::to_string(count) + "\n";
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string token = kind.token(generator);
        text += token + "\n";
        expected.push_back(static_cast<std::int32_t>(std::stol(token)));
    }
    if (read_all(text, true, implementation) != expected) state.SkipWithError("misread the input");
    for (auto _ : state) benchmark::DoNotOptimize(read_all(text, true, implementation));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const bool registered = [] {
    for (suma::simd::Implementation implementation : suma::bench::runnable_implementations()) {
        using suma::bench::benchmark_name;
        for (const TokenKind& kind : token_kinds)
            benchmark::RegisterBenchmark(
                benchmark_name("ReadBuffered", kind.name, implementation).c_str(), read_tokens,
                kind, implementation);
        for (std::string_view kind : suma::bench::kinds) {
            benchmark::RegisterBenchmark(benchmark_name("Read", kind, implementation).c_str(),
                                         read_numbers, kind, false, implementation);
            benchmark::RegisterBenchmark(
                benchmark_name("ReadBuffered", kind, implementation).c_str(), read_numbers, kind,
                true, implementation);
            benchmark::RegisterBenchmark(benchmark_name("Dialogue", kind, implementation).c_str(),
                                         whole_dialogue, kind, implementation);
        }
    }
    return true;
}();

}  // namespace
