# Packages of the program, made by `cpack` in a build tree laid out for them:
# a Debian package (the package preset), a ZIP for Windows (the windows64
# and windows presets) and a tarball of the static Linux program (the
# linux-x86_64 and linux-aarch64 presets).
set(SUMA_PACKAGE_MAINTAINER "suma developers <maintainers@users.noreply.c-seed-511fc729.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME suma)
set(CPACK_PACKAGE_VENDOR "suma developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sum the smallest prime factors of numbers")
set(CPACK_PACKAGE_DESCRIPTION
    "suma asks for a count, then for that many whole numbers, and prints the sum\n"
    "of their smallest prime factors. It works at a terminal and through pipes,\n"
    "is exact for every 32-bit input and streams large inputs quickly.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(SUMA_DOWNLOAD_LAYOUT)
  # suma-<version>-linux-<processor>.tar.gz, which unpacks into a folder of
  # the same name. cpack stages the files and Tarball.cmake packs them: its
  # own TGZ takes the files in the order the file system lists them, and
  # their owner, and so differs from one build to the next.
  set(CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Tarball.cmake)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SUMA_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
endif()

# cpack reads this as it starts: unless its own environment says otherwise,
# the files in the packages, and the packages themselves, carry the date of
# the source however much later cpack runs.
if(SUMA_SOURCE_DATE_EPOCH)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackSourceDate.cmake)
  file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} @SUMA_SOURCE_DATE_EPOCH@)
endif()
]])
endif()

include(CPack)
