# 32-bit x86 Linux, which an x86-64 kernel runs as it is.
set(SUMA_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
