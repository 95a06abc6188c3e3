// suma: asks for a count and that many whole numbers, and prints the sum of
// their smallest prime factors.

#include <cstdio>
#include <string>

#include "console_input.hpp"
#include "console_output.hpp"
#include "dialogue.hpp"
#include "standard_streams.hpp"

namespace {

int report(const char* what, const std::system_error& error) {
    const std::string line = "suma: " + std::string(what) + ": " + error.code().message() + "\n";
    static_cast<void>(std::fputs(line.c_str(), stderr));  // nowhere left to report a failure
    return 1;
}

}  // namespace

int main() {
    suma::StandardInput standard_input;
    suma::StandardOutput standard_output;
    suma::ConsoleOutput output(standard_output);
    suma::ConsoleInput input(standard_input, &output);
    try {
        try {
            suma::run_dialogue(input, output);
        } catch (const suma::ReadError& error) {
            output.flush();
            return report("read error", error);
        }
        output.flush();
        return 0;
    } catch (const suma::WriteError& error) {
        return report("write error", error);
    }
}
