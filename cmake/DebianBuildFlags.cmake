# Debian's build flags, from dpkg-buildflags with every hardening feature on
# (bindnow too, which is off by default): the program in the package is
# built as the distribution's own programs are. The flags come before the
# build type's, so that Release keeps its -O3; dpkg-buildflags runs in the
# source tree, whose path -ffile-prefix-map then leaves out of the program.
find_program(SUMA_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

# Returns in output the flags dpkg-buildflags gives for kind (CPPFLAGS,
# CXXFLAGS, LDFLAGS), as one string.
function(suma_debian_flags kind output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
            ${SUMA_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE complaints  # it warns when it runs as root
    COMMAND_ERROR_IS_FATAL ANY)
  set(${output} "${flags}" PARENT_SCOPE)
endfunction()

suma_debian_flags(CPPFLAGS preprocessor_flags)
suma_debian_flags(CXXFLAGS compiler_flags)
suma_debian_flags(LDFLAGS linker_flags)
string(PREPEND CMAKE_CXX_FLAGS "${preprocessor_flags} ${compiler_flags} ")
string(PREPEND CMAKE_EXE_LINKER_FLAGS "${linker_flags} ")
message(STATUS "Debian's build flags: ${preprocessor_flags} ${compiler_flags}; linker: ${linker_flags}")
