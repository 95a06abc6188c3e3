# Cross-compiles for another Linux with one of Debian's cross compilers
# (g++-<triplet>), statically linked, so that qemu-user runs what it builds
# without a sysroot. The toolchain file of each target sets
# SUMA_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR and, where the host cannot run
# the target's programs itself, SUMA_CROSS_QEMU, and then includes this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${SUMA_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${SUMA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
if(SUMA_CROSS_QEMU)
  find_program(SUMA_QEMU ${SUMA_CROSS_QEMU} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUMA_QEMU})
endif()
