#pragma once

// Obviously right, slow versions of what the program computes, for the tests
// to compare with.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <string_view>

namespace suma::test {

// Returns the smallest prime factor of n >= 2 by plain trial division.
inline std::uint32_t reference_smallest_prime_factor(std::uint32_t n) {
    if (n % 2 == 0) return 2;
    for (std::uint64_t d = 3; d * d <= n; d += 2)
        if (n % d == 0) return static_cast<std::uint32_t>(d);
    return n;
}

inline std::int32_t reference_smallest_prime_factor_or_zero(std::int32_t nr) {
    if (nr < 2) return 0;
    return static_cast<std::int32_t>(
        reference_smallest_prime_factor(static_cast<std::uint32_t>(nr)));
}

// Runs the dialogue on in, with the standard library's own extraction doing
// the reading, and returns the program's whole output; every failed read
// leaves nr as it is and the loop still runs n times.
inline std::string reference_dialogue(std::istream& in) {
    std::string out = "n=";
    std::int32_t n = 0;
    in >> n;
    std::int32_t nr = 0;
    std::int64_t suma = 0;
    for (std::int64_t i = 1; i <= n; ++i) {
        out += "nr=";
        in >> nr;
        suma += reference_smallest_prime_factor_or_zero(nr);
    }
    return out + "suma=" + std::to_string(suma);
}

inline std::string reference_dialogue(std::string_view input) {
    std::istringstream in{std::string(input)};
    return reference_dialogue(in);
}

// Returns how many bytes of input the reference dialogue consumes: where its
// stream stands after the last read, failed or not. A program that reads with
// the standard streams leaves a file on its standard input there when it
// exits.
inline std::size_t reference_consumed(std::string_view input) {
    std::istringstream in{std::string(input)};
    reference_dialogue(in);
    // The buffer tells where it stands whatever the state of the stream,
    // where tellg() fails once a read has.
    return static_cast<std::size_t>(
        in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
}

}  // namespace suma::test
