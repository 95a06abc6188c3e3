# 32-bit Windows (g++-mingw-w64-i686): the fallback implementation of the
# fast paths only, plain C++.
set(SUMA_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
