// The number reader and the whole dialogue on the benchmark inputs, from
// memory, so that only parsing and classifying are timed. Each benchmark
// first checks what it reads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "inputs.hpp"
#include "suma/console/console_input.hpp"
#include "suma/console/console_output.hpp"
#include "suma/factor/divisor_rule.hpp"
#include "suma/program/dialogue.hpp"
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
    for (std::uint32_t n : drawn)
        total += suma::smallest_prime_factor_or_zero(static_cast<std::int32_t>(n));
    const std::string ending = "nr=suma=" + std::to_string(total);
    const suma::test::TailSink checked = run();
    if (checked.bytes != 2 + 3 * count + ending.size() - 3 || !checked.tail.ends_with(ending))
        state.SkipWithError("wrong output");
    for (auto _ : state) benchmark::DoNotOptimize(run().bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Inputs of one kind of token each, for the reader's fast path and what it
// leaves to the exact path: a token is an optional sign, leading zeros, then
// digits, the first not 0 (1 where there are int32_digits, to stay below
// 2^31).
constexpr int int32_digits = 10;

struct TokenKind {
    std::string name;
    int length;              // digits, the zeros too; 0 for 1 to int32_digits, drawn for each token
    int zeros;               // the leading zeros among them
    std::string_view signs;  // one drawn before each token, or none
};

// Numbers of every length from 1 to 10 digits and a mix of those lengths;
// zero-padded ones of every length from 11 to 20 (9 digits after the zeros,
// which any value of fits) and a few short ones; signed ones, '-' or '+'
// drawn for each, and ones that all start with '+', short, long and padded.
std::vector<TokenKind> make_token_kinds() {
    constexpr int digits_after_padding = int32_digits - 1;
    constexpr int longest_padded = 20;
    std::vector<TokenKind> kinds;
    const auto add = [&kinds](std::string_view family, int length, int zeros,
                              std::string_view signs) {
        kinds.push_back({std::string(family) + ":" + std::to_string(length), length, zeros, signs});
    };
    const auto zeros_of = [](int length) {
        return length > int32_digits ? length - digits_after_padding : 0;
    };
    for (int length = 1; length <= int32_digits; ++length) add("digits", length, 0, "");
    kinds.push_back({"digits:1-10", 0, 0, ""});
    for (int length : {2, 4, 8}) add("zero_padded", length, length / 2, "");
    for (int length = int32_digits + 1; length <= longest_padded; ++length)
        add("zero_padded", length, zeros_of(length), "");
    for (int length : {1, 6, int32_digits, 12, longest_padded}) {
        add("signed", length, zeros_of(length), "-+");
        add("plus", length, zeros_of(length), "+");
    }
    return kinds;
}

const std::vector<TokenKind> token_kinds = make_token_kinds();

std::string token_of(const TokenKind& kind, std::mt19937_64& generator) {
    std::string token;
    if (!kind.signs.empty()) token += kind.signs[generator() % kind.signs.size()];
    const int length =
        kind.length != 0 ? kind.length : 1 + static_cast<int>(generator() % int32_digits);
    const int digits = length - kind.zeros;
    token.append(static_cast<std::size_t>(kind.zeros), '0');
    token += digits == int32_digits ? '1' : static_cast<char>('1' + generator() % 9);
    for (int i = 1; i < digits; ++i) token += static_cast<char>('0' + generator() % 10);
    return token;
}

void read_tokens(benchmark::State& state, const TokenKind& kind,
                 suma::simd::Implementation implementation) {
    std::mt19937_64 generator(7);
    std::string text = std::to_string(count) + "\n";
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string token = token_of(kind, generator);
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
