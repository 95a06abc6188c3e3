#include "dialogue.hpp"

#include <cstdint>

#include "divisor_rule.hpp"

namespace suma {

void run_dialogue(ConsoleInput& input, ConsoleOutput& output) {
    std::int64_t suma = 0;  // exact: even n shares of 2^31 - 1 cannot overflow it
    std::int32_t n = 0;
    output.write("n=");
    input.read(n);

    std::int32_t nr = 0;
    std::int32_t i = 0;  // iterations done; it stops at n, so never overflows
    for (; i < n && input.good(); ++i) {
        output.write("nr=");
        input.read(nr);
        suma += divisor_share(nr);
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
