#pragma once

// The x86 intrinsics, for the AVX2 and AVX-512 lane layers. GCC 12 warns,
// wrongly, that its own AVX-512 intrinsics use an uninitialized value (GCC
// bug 105593): not in this code.

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
