#include "primality.hpp"

#include <bit>

namespace suma {
namespace {

// Arithmetic modulo an odd n in Montgomery form, with R = 2^32.
class Montgomery {
public:
    explicit Montgomery(std::uint32_t n) : n_(n), n_inverse_(inverse(n)) {}

    std::uint32_t to_form(std::uint32_t a) const {
        return static_cast<std::uint32_t>((std::uint64_t{a} << 32) % n_);
    }

    std::uint32_t multiply(std::uint32_t a, std::uint32_t b) const {
        return reduce(std::uint64_t{a} * b);
    }

private:
    // Returns n^-1 mod 2^32: each Newton step doubles the correct low bits,
    // and n itself is already right to 3 bits because n*n = 1 mod 8.
    static std::uint32_t inverse(std::uint32_t n) {
        std::uint32_t x = n;
        for (int step = 0; step < 4; ++step) x *= 2 - n * x;
        return x;
    }

    // Returns t / R mod n for t < n * R. With q = t * n^-1 mod R, q * n has
    // the same low half as t, so t - q * n = (high(t) - high(q * n)) * R
    // exactly, and that difference lies in (-n, n).
    std::uint32_t reduce(std::uint64_t t) const {
        const std::uint32_t q = static_cast<std::uint32_t>(t) * n_inverse_;
        const auto t_high = static_cast<std::uint32_t>(t >> 32);
        const auto qn_high = static_cast<std::uint32_t>((std::uint64_t{q} * n_) >> 32);
        return t_high >= qn_high ? t_high - qn_high : t_high - qn_high + n_;
    }

    std::uint32_t n_;
    std::uint32_t n_inverse_;
};

// Returns whether n is a strong probable prime to the base, where
// n - 1 = odd_part * 2^twos.
bool is_strong_probable_prime(const Montgomery& mod, std::uint32_t n, std::uint32_t base,
                              std::uint32_t odd_part, int twos) {
    const std::uint32_t one = mod.to_form(1);
    const std::uint32_t minus_one = n - one;
    std::uint32_t x = one;
    const std::uint32_t b = mod.to_form(base);
    for (int bit = std::bit_width(odd_part) - 1; bit >= 0; --bit) {
        x = mod.multiply(x, x);
        if ((odd_part >> bit) & 1) x = mod.multiply(x, b);
    }
    if (x == one || x == minus_one) return true;
    for (int i = 1; i < twos; ++i) {
        x = mod.multiply(x, x);
        if (x == minus_one) return true;
    }
    return false;
}

}  // namespace

bool is_prime(std::uint32_t n) {
    // Below 62 a base could be a multiple of n; 7^2 < 62 < 11^2, so trial
    // division by 3, 5 and 7 settles those n.
    if (n < 62) return n <= 7 ? n != 1 : n % 3 != 0 && n % 5 != 0 && n % 7 != 0;
    std::uint32_t odd_part = n - 1;
    int twos = 0;
    while (odd_part % 2 == 0) {
        odd_part /= 2;
        ++twos;
    }
    const Montgomery mod(n);
    constexpr std::uint32_t bases[] = {2, 7, 61};
    for (std::uint32_t base : bases)
        if (!is_strong_probable_prime(mod, n, base, odd_part, twos)) return false;
    return true;
}

}  // namespace suma
