#pragma once

#include <cstdint>

namespace suma {

// Returns u if Fermat's method, in at most the given number of steps, writes
// n as u * v with u <= v < 257^2; otherwise 0. The caller must pass a
// composite n with no prime factor below 256: then u and v, which have no
// such factor either and lie below 257^2, are both prime, so u is the
// smallest prime factor of n.
std::uint32_t fermat_factor(std::uint32_t n, int steps);

}  // namespace suma
