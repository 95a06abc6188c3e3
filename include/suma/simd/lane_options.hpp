#pragma once

namespace suma::simd {

// The optional members that a lane layer may have (simd/lanes.hpp), each
// declared in its options.
struct LaneOptions {
    bool nibble_lookup = false;
    bool montgomery_square = false;
};

}  // namespace suma::simd
