#pragma once

#include "suma/console/console_input.hpp"
#include "suma/console/console_output.hpp"
#include "suma/simd/implementation.hpp"

namespace suma {

// Runs the whole conversation: prompts "n=" and reads the count, prompts
// "nr=" and reads each number, then writes "suma=" and the sum of what they
// add (smallest_prime_factor_or_zero()), with the fast paths of the
// implementation, which must run here. The caller must flush the output
// afterwards; the streams' read and write errors pass through.
void run_dialogue(ConsoleInput& input, ConsoleOutput& output,
                  simd::Implementation implementation = simd::active_implementation());

}  // namespace suma
