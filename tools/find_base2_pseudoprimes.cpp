// Prints, as a C++ header, every number that the primality test takes (below
// 2^31, without a small prime factor) and that is nevertheless composite and
// an Euler-Jacobi probable prime to base 2. The primality test tests by base 2
// alone and looks its answer up in this list.
//
//   find_base2_pseudoprimes > src/factor/base2_pseudoprimes.hpp

#include <cstdint>
#include <cstdio>
#include <string>

#include "base2_pseudoprime_search.hpp"
#include "factor/small_primes.hpp"

int main() {
    constexpr std::uint64_t limit = std::uint64_t{suma::largest_factored} + 1;
    const std::string header = suma::tools::pseudoprime_header(
        suma::tools::find_base2_pseudoprimes(limit, suma::small_prime_bound), limit,
        suma::small_prime_bound);
    return std::fputs(header.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
