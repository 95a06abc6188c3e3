#pragma once

#include <cstdint>

namespace suma {

// Returns whether n is prime; the caller must pass an odd n of at least 3.
// Deterministic for every 32-bit n: Miller-Rabin to the bases 2, 7 and 61 has
// no strong pseudoprime below 4,759,123,141.
bool is_prime(std::uint32_t n);

}  // namespace suma
