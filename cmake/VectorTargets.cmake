# The instruction sets the vector loops of the factoring library are built
# for, through the target suma_vector_target:
# - by default, where the toolchain can clone functions (GNU ifunc, so glibc
#   on x86-64, SUMA_MULTIARCH), for AVX-512, AVX2 and plain x86-64 at once,
#   and the loader picks the best that the CPU runs; elsewhere for the
#   compiler's own target;
# - with SUMA_VECTOR_TARGET set, for that one only, so that each can be tested
#   on a CPU that would pick another.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
__attribute__((target_clones("avx512f", "avx2", "default"))) int twice(int x) { return 2 * x; }
int main() { return twice(0); }
]] SUMA_HAVE_TARGET_CLONES)
option(SUMA_MULTIARCH "Build the vector loops for several x86-64 instruction sets, picked at load time"
       ${SUMA_HAVE_TARGET_CLONES})
set(SUMA_VECTOR_TARGET "" CACHE STRING
    "Build the vector loops for this instruction set only: avx512, avx2 or x86-64")
set_property(CACHE SUMA_VECTOR_TARGET PROPERTY STRINGS "" avx512 avx2 x86-64)

add_library(suma_vector_target INTERFACE)
if(SUMA_VECTOR_TARGET STREQUAL "avx512")
  target_compile_definitions(suma_vector_target INTERFACE SUMA_VECTORS_AVX512)
elseif(SUMA_VECTOR_TARGET STREQUAL "avx2")
  target_compile_definitions(suma_vector_target INTERFACE SUMA_VECTORS_AVX2)
elseif(SUMA_VECTOR_TARGET STREQUAL "x86-64")
  target_compile_definitions(suma_vector_target INTERFACE SUMA_VECTORS_BASELINE)
elseif(SUMA_VECTOR_TARGET)
  message(FATAL_ERROR "SUMA_VECTOR_TARGET is avx512, avx2, x86-64 or empty, not ${SUMA_VECTOR_TARGET}")
elseif(SUMA_MULTIARCH)
  if(NOT SUMA_HAVE_TARGET_CLONES)
    message(FATAL_ERROR "SUMA_MULTIARCH needs a toolchain that clones functions for x86-64 (ifunc)")
  endif()
  target_compile_definitions(suma_vector_target INTERFACE SUMA_MULTIARCH)
endif()
