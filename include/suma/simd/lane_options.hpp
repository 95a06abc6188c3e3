#pragma once

namespace suma::simd {

// The optional members that a lane layer may have (simd/lanes.hpp), each
// declared in its options.
struct LaneOptions {
    bool nibble_lookup = false;
    bool montgomery_square = false;
    bool mask_any = false;
};

// Returns whether any lane of the mask is in it: by the mask's own test where
// its layer has one (options.mask_any), else by its bits.
template <class Mask>
[[gnu::always_inline]] inline bool any_lane(Mask mask) {
    if constexpr (requires { mask.any(); })
        return mask.any();
    else
        return mask.bits() != 0;
}

}  // namespace suma::simd
