#include "program/dialogue.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "factor/divisor_rule.hpp"

namespace suma {

void run_dialogue(ConsoleInput& input, ConsoleOutput& output, simd::Implementation implementation) {
    std::int64_t suma = 0;  // exact: even n shares of 2^31 - 1 cannot overflow it
    std::int32_t n = 0;
    output.write("n=");
    input.read(n);

    std::int32_t nr = 0;
    std::int32_t i = 0;  // iterations done; it stops at n, so never overflows
    // A few batches at a time, whose numbers without a small factor fill the
    // primality test's lanes.
    std::array<std::int32_t, 1024> buffered;
    while (i < n && input.good()) {
        // The numbers already buffered are read without waiting, so their
        // prompts can follow them out with the same bytes and their shares
        // can be worked out together. What they leave, the reader takes one
        // number at a time, waiting for it if it must.
        const auto room = std::min(buffered.size(), static_cast<std::size_t>(n - i));
        if (const std::size_t count = input.read_buffered(std::span(buffered).first(room))) {
            output.write_repeated("nr=", count);
            suma += total_share(std::span(buffered).first(count), implementation);
            nr = buffered[count - 1];
            i += static_cast<std::int32_t>(count);
            continue;
        }
        output.write("nr=");
        input.read(nr);
        suma += divisor_share(nr);
        ++i;
    }
    // Once the input has failed or ended, every read stores nothing, so each
    // remaining iteration writes the prompt and adds the share of nr again.
    const std::int32_t remaining = n > i ? n - i : 0;
    output.write_repeated("nr=", static_cast<std::uint64_t>(remaining));
    suma += std::int64_t{remaining} * divisor_share(nr);

    output.write("suma=");
    output.write_number(suma);
}

}  // namespace suma
