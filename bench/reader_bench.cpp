// The number reader and the whole dialogue on the benchmark inputs, from
// memory, so that only parsing and classifying are timed. Each benchmark
// first checks what it reads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console_input.hpp"
#include "console_output.hpp"
#include "dialogue.hpp"
#include "divisor_rule.hpp"
#include "inputs.hpp"
#include "test_streams.hpp"

namespace {

constexpr std::size_t count = 200'000;

// Counts the bytes written and keeps the last of them.
class TailSink : public suma::ByteSink {
public:
    void write(const char* data, std::size_t size) override {
        bytes += size;
        tail.append(data, size);
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
    std::size_t bytes = 0;
    std::string tail;
};

// Reads every number of the input, one by one with read() or, as the
// dialogue does, as many as are buffered at a time.
std::vector<std::int32_t> read_all(const std::string& text, bool buffered) {
    suma::test::PieceSource source(text);
    suma::ConsoleInput input(source);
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

void read_numbers(benchmark::State& state, std::string_view kind, bool buffered) {
    const auto drawn = suma::bench::generate(kind, count);
    const std::string text = suma::bench::as_input(drawn);
    if (read_all(text, buffered) != std::vector<std::int32_t>(drawn.begin(), drawn.end()))
        state.SkipWithError("misread the input");
    for (auto _ : state) benchmark::DoNotOptimize(read_all(text, buffered));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void whole_dialogue(benchmark::State& state, std::string_view kind) {
    const auto drawn = suma::bench::generate(kind, count);
    const std::string text = suma::bench::as_input(drawn);
    auto run = [&] {
        suma::test::PieceSource source(text);
        TailSink sink;
        suma::ConsoleOutput output(sink);
        suma::ConsoleInput input(source, &output);
        suma::run_dialogue(input, output);
        output.flush();
        return sink;
    };
    std::int64_t total = 0;
    for (std::uint32_t n : drawn) total += suma::divisor_share(static_cast<std::int32_t>(n));
    const std::string ending = "nr=suma=" + std::to_string(total);
    const TailSink checked = run();
    if (checked.bytes != 2 + 3 * count + ending.size() - 3 || !checked.tail.ends_with(ending))
        state.SkipWithError("wrong output");
    for (auto _ : state) benchmark::DoNotOptimize(run().bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const bool registered = [] {
    for (std::string_view kind : suma::bench::kinds) {
        const std::string name(kind);
        benchmark::RegisterBenchmark(("Read/" + name).c_str(), read_numbers, kind, false);
        benchmark::RegisterBenchmark(("ReadBuffered/" + name).c_str(), read_numbers, kind, true);
        benchmark::RegisterBenchmark(("Dialogue/" + name).c_str(), whole_dialogue, kind);
    }
    return true;
}();

}  // namespace
