// suma: asks for a count and that many whole numbers, and prints the sum of
// their smallest prime factors.

#include <cstdio>
#include <string>

#include "suma/console/console_input.hpp"
#include "suma/console/console_output.hpp"
#include "suma/console/standard_streams.hpp"
#include "suma/program/dialogue.hpp"
#include "suma/simd/implementation.hpp"

namespace {

int report(const std::string& message) {
    const std::string line = "suma: " + message + "\n";
    static_cast<void>(std::fputs(line.c_str(), stderr));  // nowhere left to report a failure
    return 1;
}

int report(const char* what, const std::system_error& error) {
    return report(std::string(what) + ": " + error.code().message());
}

// Returns a message naming the CPU extensions that this build needs and the
// CPU lacks, or an empty one if it runs one of the build's implementations.
std::string missing_extensions() {
    const suma::simd::FeatureSet missing = suma::simd::missing_features();
    std::string names;
    for (suma::simd::Feature feature : suma::simd::all_features)
        if (missing.has(feature))
            names += std::string(names.empty() ? "" : ", ") + name_of(feature);
    return names.empty() ? names : "this CPU lacks " + names + ", which this build needs";
}

// Runs the dialogue and flushes its output; returns the exit status, after
// reporting a read or write error.
int converse(suma::ConsoleInput& input, suma::ConsoleOutput& output) {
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

}  // namespace

int main() {
    if (const std::string missing = missing_extensions(); !missing.empty()) return report(missing);
    suma::StandardInput standard_input;
    suma::StandardOutput standard_output;
    suma::ConsoleOutput output(standard_output);
    suma::ConsoleInput input(standard_input, &output);
    const int status = converse(input, output);
    // However the dialogue ended, a file on standard input is left just after
    // the last byte it consumed, as the standard streams leave it, for the
    // next command that reads the same file: `{ suma; suma; } < numbers`.
    standard_input.put_back(input.unconsumed());
    return status;
}
