#pragma once

// The lane layer of each implementation that the build has, by its name:
// Lanes<Implementation::avx2>::U32s and so on.

#include "suma/simd/implementation.hpp"
#include "suma/simd/lanes_fallback.hpp"
#if SUMA_WITH_SSE2
#include "suma/simd/lanes_sse2.hpp"
#endif
#if SUMA_WITH_AVX2
#include "suma/simd/lanes_avx2.hpp"
#endif
#if SUMA_WITH_AVX512
#include "suma/simd/lanes_avx512.hpp"
#endif
#if SUMA_WITH_NEON
#include "suma/simd/lanes_neon.hpp"
#endif

namespace suma::simd {

template <Implementation>
struct Lanes;

#define SUMA_LANES_OF(name)              \
    template <>                          \
    struct Lanes<Implementation::name> { \
        using Bytes64 = name::Bytes64;   \
        using U32s = name::U32s;         \
        using U64s = name::U64s;         \
    };
SUMA_FOR_EACH_IMPLEMENTATION(SUMA_LANES_OF)
#undef SUMA_LANES_OF

}  // namespace suma::simd
