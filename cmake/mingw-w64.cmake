# Cross-compiles for Windows with one of Debian's mingw-w64 compilers
# (g++-mingw-w64-<processor>). The toolchain file of each target sets
# SUMA_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR, and then includes this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER ${SUMA_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${SUMA_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SUMA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# One self-contained .exe: no libstdc++ or libgcc DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
