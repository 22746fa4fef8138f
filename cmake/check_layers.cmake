# The include rule of the layers, checked on every build and by the test suite:
#   cmake -DSOURCE_DIR=<top of the checkout> -P cmake/check_layers.cmake
# A file of src/LAYER may include the headers of LAYER and of the layers listed for it below:
# dependencies point downward only, and nothing includes a layer above it or beside it. select
# and convert reach the system only through support; the built-in tools and the codec serve
# support alone.
cmake_minimum_required(VERSION 3.25)

set(KETRA_LAYERS app record convert select support tools codec platform)
set(allowed_app app record convert select support platform)
set(allowed_record record select support platform)
set(allowed_convert convert support)
set(allowed_select select support)
set(allowed_support support tools codec platform)
set(allowed_tools tools codec platform)
set(allowed_codec codec platform)
set(allowed_platform platform)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

set(violations "")
foreach(layer IN LISTS KETRA_LAYERS)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cc")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*$" "\\1" target "${line}")
      list(FIND KETRA_LAYERS "${target}" known)
      list(FIND allowed_${layer} "${target}" permitted)
      if(known GREATER_EQUAL 0 AND permitted LESS 0)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        string(REPLACE ";" ", " permitted_layers "${allowed_${layer}}")
        string(APPEND violations "  ${shown}: ${line} (${layer} may include: ${permitted_layers})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A layer includes a header of a layer above it or beside it:\n${violations}")
endif()
