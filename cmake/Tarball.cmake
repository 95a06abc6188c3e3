# Run by cpack's External generator (Packaging.cmake) once it has staged the
# files in a folder named CPACK_PACKAGE_FILE_NAME: packs that folder into
# CPACK_PACKAGE_FILE_NAME.tar.gz, the same bytes from every build of one
# commit, as GNU tar and gzip make it: the entries in the order of their
# names, owned by 0:0 without user or group names, each one's mode from
# whether it is a folder or a program alone, every one dated
# SOURCE_DATE_EPOCH, and a gzip header without a file name or a time.
find_program(SUMA_TAR tar REQUIRED)
find_program(SUMA_GZIP gzip REQUIRED)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(date $ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP date "%s" UTC)
endif()

set(tarball ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
execute_process(
  COMMAND ${SUMA_TAR} --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
          --mode=u=rwX,go=rX --mtime=@${date} --file=- ${CPACK_PACKAGE_FILE_NAME}
  COMMAND ${SUMA_GZIP} -9n
  WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}
  OUTPUT_FILE ${tarball}
  COMMAND_ERROR_IS_FATAL ANY)
# cpack copies it beside the build, as it does its own packages.
set(CPACK_EXTERNAL_BUILT_PACKAGES ${tarball})
