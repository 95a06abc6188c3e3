#include "suma/program/dialogue.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "suma/factor/divisor_rule.hpp"

namespace suma {

void run_dialogue(ConsoleInput& input, ConsoleOutput& output, simd::Implementation implementation) {
    SmallestPrimeFactorSum sum_so_far(implementation);
    std::int32_t n = 0;
    output.write("n=");
    input.read(n);

    std::int32_t nr = 0;
    std::int32_t i = 0;  // iterations done; it stops at n, so never overflows
    // The numbers read and not yet added, a few batches at a time; those
    // without a small factor wait in sum_so_far for the next ones, to fill the
    // primality test's lanes. The numbers already buffered are read without
    // waiting, so their prompts can follow them out with the same bytes; what
    // they leave, the reader takes one number at a time, waiting for it if it
    // must, and it joins them.
    std::array<std::int32_t, 1024> numbers;
    std::size_t count = 0;
    while (i < n && input.good()) {
        if (count == numbers.size()) {
            sum_so_far.add(numbers);
            count = 0;
        }
        const auto room = std::min(numbers.size() - count, static_cast<std::size_t>(n - i));
        if (const std::size_t read = input.read_buffered(std::span(numbers).subspan(count, room))) {
            output.write_repeated("nr=", read);
            count += read;
            i += static_cast<std::int32_t>(read);
            nr = numbers[count - 1];
            continue;
        }
        output.write("nr=");
        input.read(nr);
        numbers[count++] = nr;
        ++i;
    }
    sum_so_far.add(std::span(numbers).first(count));
    // Once the input has failed or ended, every read stores nothing, so each
    // remaining iteration writes the prompt and adds what nr adds again.
    const std::int32_t remaining = n > i ? n - i : 0;
    output.write_repeated("nr=", static_cast<std::uint64_t>(remaining));
    // Exact: even n factors of 2^31 - 1 cannot overflow it.
    const std::int64_t suma =
        sum_so_far.total() +
        std::int64_t{remaining} * smallest_prime_factor_or_zero(nr, implementation);

    output.write("suma=");
    output.write_number(suma);
}

}  // namespace suma
