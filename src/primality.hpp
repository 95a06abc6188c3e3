#pragma once

#include <cstdint>

namespace suma {

// Returns whether n is prime; the caller must pass an n > 256 with no prime
// factor below 256. Exact for every such 32-bit n: n is tested by Miller-Rabin
// to base 2, and the composites that pass that test are all listed.
bool is_prime(std::uint32_t n);

}  // namespace suma
