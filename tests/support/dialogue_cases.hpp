#pragma once

// The table of whole conversations, input to output, that the dialogue's own
// tests and the tests of the built program both go through.

#include <string>

namespace suma::test {

using namespace std::string_literals;

struct DialogueCase {
    std::string input;
    std::string output;
};

inline const DialogueCase dialogue_cases[] = {
    // Worked examples, in every layout of whitespace.
    {"3 2 4 9", "n=nr=nr=nr=suma=7"},
    {"3\n2\n4\n9\n", "n=nr=nr=nr=suma=7"},
    {"3\t2\t4\t9", "n=nr=nr=nr=suma=7"},
    {"3\r\n2\r\n4\r\n9\r\n", "n=nr=nr=nr=suma=7"},
    {"3\t2 \v4\f\f9", "n=nr=nr=nr=suma=7"},
    {"1 7", "n=nr=suma=7"},
    {"1\n7\n", "n=nr=suma=7"},
    {"5 7 8 15 1 25", "n=nr=nr=nr=nr=nr=suma=17"},
    {"5\n7\n8\n15\n1\n25\n", "n=nr=nr=nr=nr=nr=suma=17"},
    // No numbers to read.
    {"0 5", "n=suma=0"},
    {"0\n", "n=suma=0"},
    {"-3 5", "n=suma=0"},
    {"-4 2 2", "n=suma=0"},
    {"", "n=suma=0"},
    {"\n\n", "n=suma=0"},
    {"x", "n=suma=0"},
    {"three 2 4 9", "n=suma=0"},
    // A bad number: it and every later read count as 0.
    {"3 5 x 7", "n=nr=nr=nr=suma=5"},
    {"3 5 \0 7"s, "n=nr=nr=nr=suma=5"},
    {"2 4.5 9", "n=nr=nr=suma=2"},
    {"2 - 9", "n=nr=nr=suma=0"},
    // The input ends early: the last number read counts again.
    {"3", "n=nr=nr=nr=suma=0"},
    {"4", "n=nr=nr=nr=nr=suma=0"},
    {"3 5", "n=nr=nr=nr=suma=15"},
    {"3 5\n", "n=nr=nr=nr=suma=15"},
    // Out of range: the nearer bound, then as above.
    {"2 3 -99999999999", "n=nr=nr=suma=3"},
    {"2 3 -99999999999999999999", "n=nr=nr=suma=3"},
    {"1 99999999999", "n=nr=suma=2147483647"},
    {"1 2147483648", "n=nr=suma=2147483647"},
    {"2 99999999999 5", "n=nr=nr=suma=4294967294"},
    {"3 99999999999 2", "n=nr=nr=nr=suma=6442450941"},
    // Exact totals beyond 32 bits.
    {"2 2147483647 2147483647", "n=nr=nr=suma=4294967294"},
    {"3 2147483629 2147483587 2147117569", "n=nr=nr=nr=suma=4295013553"},
    // Signs and leading zeros.
    {"00003 +2 -4 0000000000000000000000000000000000000009", "n=nr=nr=nr=suma=5"},
    {"2 12-5", "n=nr=nr=suma=2"},
};

}  // namespace suma::test
