# 64-bit Windows (g++-mingw-w64-x86-64), with every x86-64 implementation of
# the fast paths (AVX-512, AVX2, SSE2 and the fallback), picked at start as on
# Linux.
set(SUMA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
