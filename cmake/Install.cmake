# Installation: the program and its manual page; as Debian lays them out
# with SUMA_DEBIAN_LAYOUT, with the copyright file and the change log; as the
# Linux downloads lay them out with SUMA_DOWNLOAD_LAYOUT.
include(GNUInstallDirs)

# On Windows, a folder to unpack anywhere: the program, its licence and how to
# use it.
if(WIN32)
  install(TARGETS suma RUNTIME DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES doc/windows-readme.txt DESTINATION . RENAME README.txt)
  return()
endif()

option(SUMA_DEBIAN_LAYOUT
       "Install as Debian packages do: a compressed manual page, and a copyright file and change log"
       OFF)
option(SUMA_DOWNLOAD_LAYOUT
       "Install as the Linux downloads are laid out: the program, its manual page, LICENSE and README in one folder"
       OFF)
if(SUMA_DEBIAN_LAYOUT AND SUMA_DOWNLOAD_LAYOUT)
  message(FATAL_ERROR "SUMA_DEBIAN_LAYOUT and SUMA_DOWNLOAD_LAYOUT are two layouts: choose one")
endif()

# The manual page carries the project's version and the date of the source
# (SourceDate.cmake).
string(TIMESTAMP SUMA_MANUAL_DATE "%Y-%m-%d" UTC)
configure_file(doc/suma.1.in ${PROJECT_BINARY_DIR}/suma.1 @ONLY)

# The version is the project's; the change log's newest entry must be of it.
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog suma_changelog_head LIMIT_COUNT 1)
if(NOT suma_changelog_head MATCHES "^suma \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog begins with \"${suma_changelog_head}\": "
                      "give version ${PROJECT_VERSION} an entry")
endif()

# On Linux, a folder to unpack anywhere, as on Windows: the program, its
# manual page as it is, its licence and how to use and check it.
if(SUMA_DOWNLOAD_LAYOUT)
  # The README names the implementations that the program holds, best first.
  set(spelling_avx512 "AVX-512 (with VBMI2)")
  set(spelling_avx2 AVX2)
  set(spelling_sse2 SSE2)
  set(spelling_sve SVE)
  set(spelling_neon NEON)
  set(spelling_fallback "plain C++ (the fallback)")
  set(spellings)
  foreach(implementation IN LISTS suma_built_implementations)
    if(DEFINED spelling_${implementation})
      list(APPEND spellings "${spelling_${implementation}}")
    else()
      list(APPEND spellings ${implementation})
    endif()
  endforeach()
  list(POP_BACK spellings last)
  list(JOIN spellings ", " suma_readme_implementations)
  if(suma_readme_implementations)
    string(APPEND suma_readme_implementations " and ")
  endif()
  string(APPEND suma_readme_implementations "${last}")
  configure_file(doc/linux-readme.txt.in ${PROJECT_BINARY_DIR}/README @ONLY)

  install(TARGETS suma RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/suma.1 ${PROJECT_BINARY_DIR}/README LICENSE DESTINATION .)
  return()
endif()

install(TARGETS suma RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(SUMA_DEBIAN_LAYOUT)
  find_program(GZIP gzip REQUIRED)
  set(documents ${PROJECT_BINARY_DIR}/suma.1 ${PROJECT_SOURCE_DIR}/doc/changelog)
  set(compressed)
  foreach(document IN LISTS documents)
    get_filename_component(name ${document} NAME)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
      COMMAND ${GZIP} -9nc ${document} > ${PROJECT_BINARY_DIR}/${name}.gz
      DEPENDS ${document}
      COMMENT "Compressing ${name}")
    list(APPEND compressed ${PROJECT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(suma_documents ALL DEPENDS ${compressed})
  install(FILES ${PROJECT_BINARY_DIR}/suma.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES doc/suma.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME suma)
else()
  install(FILES ${PROJECT_BINARY_DIR}/suma.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
