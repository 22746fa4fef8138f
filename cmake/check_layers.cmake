# The include rule of the layers, checked on every build and by the test suite:
#   cmake -DSOURCE_DIR=<top of the checkout> -P cmake/check_layers.cmake
# A file of src/LAYER may include the headers of LAYER and of the layers listed for it below:
# dependencies point downward only, and nothing includes a layer above it or beside it. select
# and convert reach the system only through support; the built-in tools and the codec serve
# support alone.
#
# A layer whose folders stand in an order of their own (folders_LAYER, from the top down) keeps
# the same rule inside: a file of one folder may include the headers of its own folder and of the
# folders below it, never of one above it, and every file lies in one of the folders listed.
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

set(folders_support runtime files console text errors)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

set(include_pattern "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
set(violations "")
foreach(layer IN LISTS KETRA_LAYERS)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cc")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    # The file's place among its layer's folders, when the layer orders them.
    set(folder_index -1)
    if(DEFINED folders_${layer})
      string(REGEX REPLACE "^src/${layer}/([a-z_]+)/.*$" "\\1" folder "${shown}")
      list(FIND folders_${layer} "${folder}" folder_index)
      if(folder_index LESS 0)
        string(REPLACE ";" ", " listed "${folders_${layer}}")
        string(APPEND violations "  ${shown}: in no folder of ${layer} (its folders: ${listed})\n")
      endif()
    endif()
    file(STRINGS "${file}" includes REGEX "${include_pattern}")
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      string(REGEX REPLACE "^#[ \t]*include[ \t]*\"([a-z_]+)/.*$" "\\1" target "${line}")
      list(FIND KETRA_LAYERS "${target}" known)
      list(FIND allowed_${layer} "${target}" permitted)
      if(known GREATER_EQUAL 0 AND permitted LESS 0)
        string(REPLACE ";" ", " permitted_layers "${allowed_${layer}}")
        string(APPEND violations "  ${shown}: ${line} (${layer} may include: ${permitted_layers})\n")
      elseif(target STREQUAL layer AND folder_index GREATER_EQUAL 0)
        string(REGEX REPLACE "^#[ \t]*include[ \t]*\"${layer}/([a-z_]+)/.*$" "\\1" target_folder
                             "${line}")
        list(FIND folders_${layer} "${target_folder}" target_index)
        if(target_index LESS folder_index)
          list(SUBLIST folders_${layer} ${folder_index} -1 below)
          string(REPLACE ";" ", " permitted_folders "${below}")
          string(APPEND violations
                 "  ${shown}: ${line} (${layer}/${folder} may include ${layer}/: ${permitted_folders})\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR
          "A file includes a header of a layer, or of a folder, above it or beside it:\n${violations}")
endif()
