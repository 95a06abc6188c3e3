#pragma once

#include <cstdint>

namespace suma {

// Returns u if Fermat's method, in at most the given number of steps, writes
// n as u * v with u <= v < first_large_prime_squared; otherwise 0. The caller
// must pass an odd composite n with no small prime factor: then u and v, which
// have no such factor either and lie below first_large_prime_squared, are
// both prime, so u is the smallest prime factor of n.
std::uint32_t fermat_factor(std::uint32_t n, int steps);

}  // namespace suma
