#pragma once

#include "console_input.hpp"
#include "console_output.hpp"

namespace suma {

// Runs the whole conversation: prompts "n=" and reads the count, prompts
// "nr=" and reads each number, then writes "suma=" and the total of their
// shares. The caller must flush the output afterwards; the streams' read and
// write errors pass through.
void run_dialogue(ConsoleInput& input, ConsoleOutput& output);

}  // namespace suma
