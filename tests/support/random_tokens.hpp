#pragma once

// Inputs made of tokens drawn at random, for the tests that compare the
// program's reading with the standard library's on many inputs.

#include <random>
#include <span>
#include <string>
#include <string_view>

namespace suma::test {

// Returns up to max_tokens tokens drawn from the alphabet, one after another.
inline std::string random_tokens(std::mt19937& generator,
                                 std::span<const std::string_view> alphabet, int max_tokens) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string input;
    for (int token = std::uniform_int_distribution<int>(0, max_tokens)(generator); token > 0;
         --token)
        input += alphabet[pick(generator)];
    return input;
}

// Returns a dialogue's input: a count from -1 to 8, then random tokens.
inline std::string random_dialogue(std::mt19937& generator,
                                   std::span<const std::string_view> alphabet, int max_tokens) {
    // The count first: the operands of + may be evaluated in either order.
    const int count = std::uniform_int_distribution<int>(-1, 8)(generator);
    return std::to_string(count) + " " + random_tokens(generator, alphabet, max_tokens);
}

}  // namespace suma::test
