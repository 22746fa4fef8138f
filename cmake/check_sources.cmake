# Whether every source file of the tree is one that CMakeLists.txt lists, so that a file added to
# src/, tests/ or bench/ is never left out of the build, nor a test out of the suite, unnoticed:
#   cmake -DSOURCE_DIR=<top of the checkout> -DLISTED=<file of listed paths> -P cmake/check_sources.cmake
# LISTED holds one path from the top of the checkout a line. The fixtures of the layer check
# (tests/layers/) are no sources: they are never built.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT LISTED)
  message(FATAL_ERROR "check_sources: SOURCE_DIR and LISTED must be set")
endif()

file(STRINGS "${LISTED}" listed)
file(GLOB_RECURSE present RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/src/*.cc" "${SOURCE_DIR}/tests/*.cc" "${SOURCE_DIR}/bench/*.cc")
list(FILTER present EXCLUDE REGEX "^tests/layers/")
set(missing "")
foreach(file IN LISTS present)
  if(NOT file IN_LIST listed)
    string(APPEND missing "  ${file}\n")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "Source files that CMakeLists.txt does not list, and so never builds:\n${missing}")
endif()
