#pragma once

#include <bit>
#include <concepts>
#include <cstdint>

namespace suma::simd {

// The optional members that a lane layer may have (simd/lanes.hpp), each
// declared in its options.
struct LaneOptions {
    bool nibble_lookup = false;
    bool montgomery_square = false;
    bool mask_any = false;
};

// A mask with a test of its own for whether any lane is in it, which its
// layer declares (options.mask_any).
template <class Mask>
concept MaskWithAny = requires(Mask mask) {
    { mask.any() } -> std::same_as<bool>;
};

// Returns whether any lane of the mask is in it: by the mask's own test where
// it has one, else by its bits.
template <class Mask>
[[gnu::always_inline]] inline bool any_lane(Mask mask) {
    if constexpr (MaskWithAny<Mask>)
        return mask.any();
    else
        return mask.bits() != 0;
}

// The bits of 2^32 in double precision, from which the layers' vectors make
// 2^(32 + k), k added to the exponent field at bit 52 (two_to_32_plus_mod()).
inline constexpr std::uint64_t two_to_32_bits = std::bit_cast<std::uint64_t>(4294967296.0);
static_assert(two_to_32_bits + (std::uint64_t{15} << 52) ==
              std::bit_cast<std::uint64_t>(4294967296.0 * 32768.0));

}  // namespace suma::simd
