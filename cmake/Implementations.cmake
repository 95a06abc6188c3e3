# The implementations of the fast paths that the build has (src/simd/
# implementation.hpp), in SUMA_IMPLEMENTATIONS: by default every one that the
# target processor and the compiler can have. The program picks at start the
# best of them that the CPU runs; a build limited to some of them checks at
# start that the CPU runs one, and names what it lacks if not.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#if !defined(__x86_64__)
#error not x86-64
#endif
#include <cpuid.h>
__attribute__((target("sse2,avx512f,avx512bw"))) int twice(int x) { return 2 * x; }
int main() { unsigned a, b, c, d; return __get_cpuid(1, &a, &b, &c, &d) ? twice(0) : 0; }
]] SUMA_HAVE_X86_TARGETS)
check_cxx_source_compiles([[
#if !defined(__aarch64__) || !defined(__ARM_NEON)
#error not 64-bit Arm
#endif
#include <arm_neon.h>
int main() { return vgetq_lane_u32(vdupq_n_u32(0), 0); }
]] SUMA_HAVE_NEON)

set(suma_all_implementations avx512 avx2 neon sse2 fallback)
if(SUMA_HAVE_X86_TARGETS)
  set(suma_default_implementations avx512 avx2 sse2 fallback)
elseif(SUMA_HAVE_NEON)
  set(suma_default_implementations neon fallback)
else()
  set(suma_default_implementations fallback)
endif()
set(SUMA_IMPLEMENTATIONS "${suma_default_implementations}" CACHE STRING
    "The implementations of the fast paths to build, of: ${suma_default_implementations}")
if(NOT SUMA_IMPLEMENTATIONS)
  message(FATAL_ERROR "SUMA_IMPLEMENTATIONS names no implementation")
endif()

set(suma_implementation_definitions)
foreach(implementation IN LISTS suma_all_implementations)
  string(TOUPPER ${implementation} name)
  if(implementation IN_LIST SUMA_IMPLEMENTATIONS)
    if(NOT implementation IN_LIST suma_default_implementations)
      message(FATAL_ERROR "${implementation} cannot be built here: only ${suma_default_implementations}")
    endif()
    list(APPEND suma_implementation_definitions SUMA_WITH_${name}=1)
  else()
    list(APPEND suma_implementation_definitions SUMA_WITH_${name}=0)
  endif()
endforeach()
foreach(implementation IN LISTS SUMA_IMPLEMENTATIONS)
  if(NOT implementation IN_LIST suma_all_implementations)
    message(FATAL_ERROR "unknown implementation ${implementation}: ${suma_all_implementations}")
  endif()
endforeach()
message(STATUS "suma: implementations ${SUMA_IMPLEMENTATIONS}")
