# Installs the build into a scratch folder as a packager would (DESTDIR and a
# prefix of /usr) and fails unless exactly the expected files arrive: the
# engine, its manual page and its documentation.
#   cmake -DBUILD=<build dir> -DSTAGE=<scratch dir> -DEXPECTED=<paths under /usr> -P install_check.cmake
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(status)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${STAGE}/usr" "${STAGE}/*")
list(SORT installed)
list(SORT EXPECTED)
file(REMOVE_RECURSE "${STAGE}")
if(NOT installed STREQUAL EXPECTED)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${EXPECTED}")
endif()
