# The date of the source, which the manual page and the files in the packages
# carry, so that what is built from one commit is the same whenever it is
# built: SOURCE_DATE_EPOCH when it is set, else the time of the last commit of
# the git checkout (and, outside one, the time of the configure). Leaves it
# in SOURCE_DATE_EPOCH in the environment of the configure, for
# string(TIMESTAMP), and in SUMA_SOURCE_DATE_EPOCH.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE commit_time
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status
      ERROR_QUIET)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    endif()
  endif()
endif()
set(SUMA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
