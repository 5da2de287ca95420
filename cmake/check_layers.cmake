# The layers of the sources, lowest first:
#
#   platform  ->  splinekit, rastkit  ->  model  ->
#   display, shading, gridding, analysis, exchange  ->  app
#
# A folder never includes a header of a higher layer: the model is the
# ground floor of the main program and knows nothing of display/, shading/
# or app/. Qt stays inside platform/. The model reaches the operating
# system through platform/sys, so it includes no POSIX header itself.
#
# quandor_check_layers(<source root> <result variable>) sets the variable to
# the list of violations ("file: the include line: why"), empty when the
# tree keeps the layers. The configure step runs it (a violation stops
# CMake), and the CTest test "layering" runs this file as a script so a
# violation added after configuring fails the tests too:
#
#   cmake -DQUANDOR_SOURCE_DIR=<root> [-DQUANDOR_REPORT_ONLY=ON] -P cmake/check_layers.cmake

set(_layer_platform platform)
set(_layer_kits splinekit rastkit)
set(_layer_model model)
set(_layer_peers display shading gridding analysis exchange)
set(_layer_app app)

# What each folder may not include.
set(_forbidden_platform ${_layer_kits} ${_layer_model} ${_layer_peers} ${_layer_app})
set(_forbidden_splinekit ${_layer_model} ${_layer_peers} ${_layer_app})
set(_forbidden_rastkit ${_layer_model} ${_layer_peers} ${_layer_app})
set(_forbidden_model ${_layer_peers} ${_layer_app})
foreach(_peer ${_layer_peers})
  set(_forbidden_${_peer} ${_layer_app})
endforeach()
set(_forbidden_app "")

# System headers the model must leave to platform/sys.
set(_posix_headers "unistd\\.h|strings\\.h|langinfo\\.h|fcntl\\.h|dirent\\.h|dlfcn\\.h|pthread\\.h|sys/[a-z_]+\\.h")

function(quandor_check_layers root result)
  set(violations "")
  foreach(folder platform splinekit rastkit model ${_layer_peers} app)
    if(NOT IS_DIRECTORY "${root}/${folder}")
      continue()
    endif()
    file(GLOB_RECURSE sources LIST_DIRECTORIES false
      "${root}/${folder}/*.h" "${root}/${folder}/*.hpp" "${root}/${folder}/*.c"
      "${root}/${folder}/*.cc" "${root}/${folder}/*.cpp")
    list(SORT sources)
    set(upward "${_forbidden_${folder}}")
    list(JOIN upward "|" upward_alternatives)
    foreach(source ${sources})
      file(RELATIVE_PATH shown "${root}" "${source}")
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line ${includes})
        string(STRIP "${line}" line)
        if(upward_alternatives AND line MATCHES "include[ \t]*[<\"](${upward_alternatives})/")
          list(APPEND violations "${shown}: ${line}: ${folder}/ may not include a header of ${CMAKE_MATCH_1}/ (a higher layer)")
        endif()
        if(NOT folder STREQUAL "platform" AND line MATCHES "include[ \t]*<Q[A-Za-z]*>")
          list(APPEND violations "${shown}: ${line}: Qt is included only inside platform/")
        endif()
        if(folder STREQUAL "model" AND line MATCHES "include[ \t]*<(${_posix_headers})>")
          list(APPEND violations "${shown}: ${line}: the model reaches the system through platform/sys")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${result} "${violations}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT QUANDOR_SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DQUANDOR_SOURCE_DIR=<source root> -P check_layers.cmake")
  endif()
  get_filename_component(root "${QUANDOR_SOURCE_DIR}" ABSOLUTE)
  quandor_check_layers("${root}" violations)
  if(violations)
    list(JOIN violations "\n  " text)
    # QUANDOR_REPORT_ONLY lists them without failing (the checker's own tests).
    if(QUANDOR_REPORT_ONLY)
      message(STATUS "layering violations:\n  ${text}")
    else()
      message(FATAL_ERROR "layering violations:\n  ${text}")
    endif()
  else()
    message(STATUS "layers kept")
  endif()
endif()
