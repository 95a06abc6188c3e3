# The instruction sets the vector code is built for, through the target
# suma_vector_target (src/simd/instruction_set.hpp):
# - by default, on x86-64 where the compiler takes per-function targets
#   (SUMA_MULTIARCH), for AVX-512, AVX2 and plain x86-64 at once, and the
#   program picks at run time the best that the CPU runs; elsewhere for the
#   compiler's own target only;
# - with SUMA_VECTOR_TARGET set, for that one only, so that each can be tested
#   on a CPU that would pick another.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#if !defined(__x86_64__)
#error not x86-64
#endif
__attribute__((target("avx512f,avx512bw"))) int twice(int x) { return 2 * x; }
int main() { return __builtin_cpu_supports("avx512bw") ? twice(0) : 0; }
]] SUMA_HAVE_X86_TARGETS)
option(SUMA_MULTIARCH "Build the vector code for several x86-64 instruction sets, picked at run time"
       ${SUMA_HAVE_X86_TARGETS})
set(SUMA_VECTOR_TARGET "" CACHE STRING
    "Build the vector code for this instruction set only: avx512, avx2 or x86-64")
set_property(CACHE SUMA_VECTOR_TARGET PROPERTY STRINGS "" avx512 avx2 x86-64)

add_library(suma_vector_target INTERFACE)
if(SUMA_VECTOR_TARGET AND NOT SUMA_VECTOR_TARGET MATCHES "^(avx512|avx2|x86-64)$")
  message(FATAL_ERROR "SUMA_VECTOR_TARGET is avx512, avx2, x86-64 or empty, not ${SUMA_VECTOR_TARGET}")
endif()
if((SUMA_MULTIARCH OR SUMA_VECTOR_TARGET MATCHES "^avx") AND NOT SUMA_HAVE_X86_TARGETS)
  message(FATAL_ERROR "AVX2 and AVX-512 code needs an x86-64 compiler that takes per-function targets")
endif()
if(SUMA_VECTOR_TARGET STREQUAL "avx512")
  target_compile_definitions(suma_vector_target INTERFACE SUMA_VECTORS_AVX512)
elseif(SUMA_VECTOR_TARGET STREQUAL "avx2")
  target_compile_definitions(suma_vector_target INTERFACE SUMA_VECTORS_AVX2)
elseif(SUMA_MULTIARCH AND NOT SUMA_VECTOR_TARGET)
  target_compile_definitions(suma_vector_target INTERFACE SUMA_MULTIARCH)
endif()
# x86-64 alone needs no definition: without one only the plain versions exist.
