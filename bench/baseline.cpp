// The program as a competent programmer would first write it: iostream with
// a flushed prompt before every read, and trial division up to the square
// root. The benchmarks time it beside suma.

#include <cstdint>
#include <iostream>

namespace {

std::int64_t smallest_prime_factor(std::int64_t n) {
    for (std::int64_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return d;
    return n;
}

}  // namespace

int main() {
    std::int32_t n = 0;
    std::cout << "n=" << std::flush;
    std::cin >> n;
    std::int32_t nr = 0;
    std::int64_t suma = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        std::cout << "nr=" << std::flush;
        std::cin >> nr;
        if (nr > 1) suma += smallest_prime_factor(nr);
    }
    std::cout << "suma=" << suma;
}
