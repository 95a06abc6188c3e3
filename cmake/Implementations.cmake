# The implementations of the fast paths that the build has, in
# SUMA_IMPLEMENTATIONS: by default every one that the target processor and
# the compiler can have. Their list, best first, is the one of
# include/suma/simd/implementation.hpp (SUMA_IMPLEMENTATIONS), read here; an
# implementation can be built where its processor family is the target's and
# the compiler takes the target attribute of its extensions
# (include/suma/simd/features.hpp). The program picks at start the best of
# those built that the CPU runs; a build limited to some of them checks at
# start that the CPU runs one, and names what it lacks if not. The build's
# choice reaches the code as suma/simd/built_implementations.hpp, made here.
include(CheckCXXSourceCompiles)

set(suma_implementation_list ${PROJECT_SOURCE_DIR}/include/suma/simd/implementation.hpp)
file(READ ${suma_implementation_list} suma_implementation_header)
string(REGEX MATCHALL "X\\([a-z0-9_]+, [a-z0-9_]+, [A-Z0-9_]+, y\\)" suma_implementation_lines
       "${suma_implementation_header}")
set(suma_all_implementations)
set(suma_default_implementations)
foreach(line IN LISTS suma_implementation_lines)
  string(REGEX MATCH "X\\(([a-z0-9_]+), ([a-z0-9_]+), ([A-Z0-9_]+), y\\)" entry "${line}")
  set(name ${CMAKE_MATCH_1})
  set(family ${CMAKE_MATCH_2})
  set(features ${CMAKE_MATCH_3})
  list(APPEND suma_all_implementations ${name})
  set(CMAKE_REQUIRED_INCLUDES ${PROJECT_SOURCE_DIR}/include)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_CXX_STANDARD 20)
  # SVE's units fix the vector length (suma_add_per_length_units).
  if(family STREQUAL "sve")
    set(CMAKE_REQUIRED_FLAGS "-msve-vector-bits=256")
  endif()
  check_cxx_source_compiles("
#include \"suma/simd/features.hpp\"
#if !SUMA_FAMILY_${family}
#error not the target's processor family
#endif
SUMA_TARGET_FOR_${family}(${features}) int twice(int x) { return 2 * x; }
int main() { return twice(0); }
" SUMA_CAN_BUILD_${name})
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_QUIET)
  unset(CMAKE_CXX_STANDARD)
  unset(CMAKE_REQUIRED_FLAGS)
  if(SUMA_CAN_BUILD_${name})
    list(APPEND suma_default_implementations ${name})
  endif()
endforeach()
if(NOT suma_all_implementations)
  message(FATAL_ERROR "no implementations read from ${suma_implementation_list}")
endif()

set(SUMA_IMPLEMENTATIONS "${suma_default_implementations}" CACHE STRING
    "The implementations of the fast paths to build, of: ${suma_default_implementations}")
if(NOT SUMA_IMPLEMENTATIONS)
  message(FATAL_ERROR "SUMA_IMPLEMENTATIONS names no implementation")
endif()
foreach(implementation IN LISTS SUMA_IMPLEMENTATIONS)
  if(NOT implementation IN_LIST suma_all_implementations)
    message(FATAL_ERROR "unknown implementation ${implementation}: ${suma_all_implementations}")
  endif()
  if(NOT implementation IN_LIST suma_default_implementations)
    message(FATAL_ERROR "${implementation} cannot be built here: only ${suma_default_implementations}")
  endif()
endforeach()

# SUMA_BUILT_<name>, 1 or 0, for every implementation of the list; and the
# built ones in the list's order, for the exhaustive check's tests.
set(suma_built_definitions)
set(suma_built_implementations)
foreach(implementation IN LISTS suma_all_implementations)
  if(implementation IN_LIST SUMA_IMPLEMENTATIONS)
    string(APPEND suma_built_definitions "#define SUMA_BUILT_${implementation} 1\n")
    list(APPEND suma_built_implementations ${implementation})
  else()
    string(APPEND suma_built_definitions "#define SUMA_BUILT_${implementation} 0\n")
  endif()
endforeach()
# The vector lengths that SVE's lanes are built for: a unit of each for every
# length. A CPU of another length runs the longest of them below its own, or
# NEON where none is.
set(SUMA_SVE_LENGTHS "128;256;512" CACHE STRING "The SVE vector lengths, in bits, to build for")
set(suma_sve_length_items)
if("sve" IN_LIST SUMA_IMPLEMENTATIONS)
  list(SORT SUMA_SVE_LENGTHS COMPARE NATURAL)
  foreach(bits IN LISTS SUMA_SVE_LENGTHS)
    # The lanes hold a block of 64 bytes in whole vectors, and a mask of
    # 32-bit lanes in an unsigned: no more than 512 bits.
    if(NOT bits MATCHES "^(128|256|512)$")
      message(FATAL_ERROR "SUMA_SVE_LENGTHS: ${bits} is not 128, 256 or 512, the lengths SVE's lanes are built for")
    endif()
    string(APPEND suma_sve_length_items " X(${bits})")
  endforeach()
endif()

set(suma_generated_include ${PROJECT_BINARY_DIR}/generated/include)
file(CONFIGURE OUTPUT ${suma_generated_include}/suma/simd/built_implementations.hpp CONTENT
"#pragma once

// Made by the build (cmake/Implementations.cmake): which implementations of
// the list in suma/simd/implementation.hpp this build has, and the vector
// lengths of SVE's units.

@suma_built_definitions@
#define SUMA_SVE_LENGTHS(X)@suma_sve_length_items@
")
message(STATUS "suma: implementations ${suma_built_implementations}")
if("sve" IN_LIST SUMA_IMPLEMENTATIONS)
  message(STATUS "suma: SVE vector lengths ${SUMA_SVE_LENGTHS}")
endif()

# Adds to the target the units that instantiate code for the implementations
# once more for each SVE vector length, with SUMA_SVE_BITS set: there they
# hold SVE's lanes of that length (SUMA_FOR_EACH_LANE_LAYER in
# suma/simd/implementation.hpp). The rest of the target's settings come from
# the libraries that the units use, passed after the sources.
function(suma_add_per_length_units target)
  cmake_parse_arguments(PARSE_ARGV 1 units "" "" "SOURCES;LIBRARIES")
  if(NOT "sve" IN_LIST SUMA_IMPLEMENTATIONS)
    return()
  endif()
  foreach(bits IN LISTS SUMA_SVE_LENGTHS)
    set(unit ${target}_sve${bits})
    add_library(${unit} OBJECT ${units_SOURCES})
    target_compile_definitions(${unit} PRIVATE SUMA_SVE_BITS=${bits})
    target_compile_options(${unit} PRIVATE -msve-vector-bits=${bits}
                           -include ${PROJECT_SOURCE_DIR}/include/suma/simd/sve_unit.hpp)
    target_compile_features(${unit} PRIVATE cxx_std_20)
    target_link_libraries(${unit} PRIVATE ${units_LIBRARIES})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${unit}>)
  endforeach()
endfunction()
