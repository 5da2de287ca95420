# The floors of the sources, lowest first (docs/architecture.md draws them):
#
#   platform
#   splinekit, rastkit                      (peers)
#   model
#   shading                                 (shader records, lists, colour tables)
#   display
#   gridding, analysis, exchange            (peers; each may use display)
#   views                                   (views/views.h is what the floors above call)
#   dialog_kit                              (the helpers every dialog uses)
#   shading/ui
#   display/ui
#   gridding/ui, analysis/ui, exchange/ui   (peers)
#   views/tools
#   app
#
# A source may include a header of its own folder and of any lower floor,
# never of a higher floor and never of a peer on its own floor (a ui/
# folder is a floor of its own above its area, so an area never includes
# its own dialogs). Qt stays inside platform/. The model reaches the
# operating system through platform/sys, so it includes no POSIX header
# itself. The survey-file library (exchange/survey/survey_*) includes only
# platform/ and its own headers. The views include nothing of exchange/. The one port upward is platform/hooks
# (status text, message box, dataset box), which the program fills in at
# start-up.
#
# quandor_check_layers(<source root> <result variable>) sets the variable to
# the list of violations ("file: the include line: why"), empty when the
# tree keeps the layers. The configure step runs it (a violation stops
# CMake), and the CTest test "layering" runs this file as a script so a
# violation added after configuring fails the tests too:
#
#   cmake -DQUANDOR_SOURCE_DIR=<root> [-DQUANDOR_REPORT_ONLY=ON] -P cmake/check_layers.cmake

# if(... IN_LIST ...) in script mode too.
cmake_policy(SET CMP0057 NEW)

# Each folder with its floor; folders of one floor are peers. A folder that
# does not exist yet (analysis/, analysis/ui/) keeps its place.
set(_layer_floors
  "platform=0"
  "splinekit=1" "rastkit=1"
  "model=2"
  "shading=3"
  "display=4"
  "gridding=5" "analysis=5" "exchange=5"
  "views=6"
  "dialog_kit=7"
  "shading/ui=8"
  "display/ui=9"
  "gridding/ui=10" "analysis/ui=10" "exchange/ui=10"
  "views/tools=11"
  "app=12")

set(_layer_folders "")
foreach(_entry ${_layer_floors})
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _folder)
  list(GET _pair 1 _floor)
  list(APPEND _layer_folders "${_folder}")
  set(_layer_floor_of_${_folder} ${_floor})
endforeach()

# System headers the model must leave to platform/sys.
set(_posix_headers "unistd\\.h|strings\\.h|langinfo\\.h|fcntl\\.h|dirent\\.h|dlfcn\\.h|pthread\\.h|sys/[a-z_]+\\.h")

# The folder of the floors a path (relative to the root, or as an include
# writes it) belongs to: its first two components when they name one (a
# ui/ folder, views/tools), else its first; empty for any other path.
function(_layer_folder_of path result)
  set(folder "")
  if(path MATCHES "^([a-z_]+/[a-z_]+)/")
    if(CMAKE_MATCH_1 IN_LIST _layer_folders)
      set(folder "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT folder AND path MATCHES "^([a-z_]+)/")
    if(CMAKE_MATCH_1 IN_LIST _layer_folders)
      set(folder "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${result} "${folder}" PARENT_SCOPE)
endfunction()

function(quandor_check_layers root result)
  set(violations "")
  set(tops "")
  foreach(folder ${_layer_folders})
    string(REGEX REPLACE "/.*" "" top "${folder}")
    list(APPEND tops "${top}")
  endforeach()
  list(REMOVE_DUPLICATES tops)
  foreach(top ${tops})
    if(NOT IS_DIRECTORY "${root}/${top}")
      continue()
    endif()
    file(GLOB_RECURSE sources LIST_DIRECTORIES false
      "${root}/${top}/*.h" "${root}/${top}/*.hpp" "${root}/${top}/*.c"
      "${root}/${top}/*.cc" "${root}/${top}/*.cpp")
    list(SORT sources)
    foreach(source ${sources})
      file(RELATIVE_PATH shown "${root}" "${source}")
      _layer_folder_of("${shown}" folder)
      set(floor ${_layer_floor_of_${folder}})
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line ${includes})
        string(STRIP "${line}" line)
        if(line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
          _layer_folder_of("${CMAKE_MATCH_1}" included)
          if(included AND NOT included STREQUAL folder)
            set(included_floor ${_layer_floor_of_${included}})
            if(included_floor GREATER floor)
              list(APPEND violations "${shown}: ${line}: ${folder}/ may not include a header of ${included}/ (a higher layer)")
            elseif(included_floor EQUAL floor)
              list(APPEND violations "${shown}: ${line}: ${folder}/ may not include a header of ${included}/ (a peer on its floor)")
            endif()
          endif()
        endif()
        if(NOT folder STREQUAL "platform" AND line MATCHES "include[ \t]*<Q[A-Za-z]*>")
          list(APPEND violations "${shown}: ${line}: Qt is included only inside platform/")
        endif()
        # The survey-file library stands on platform/ alone, so other
        # programs can read and write survey files without the model.
        if(shown MATCHES "^exchange/survey/survey_" AND line MATCHES "include[ \t]*\"([^\"]+)\""
           AND NOT CMAKE_MATCH_1 MATCHES "^(platform/|exchange/survey/survey_)")
          list(APPEND violations "${shown}: ${line}: the survey-file library includes only platform/ and its own headers")
        endif()
        # The views know nothing of the exchange formats: attached design
        # files reach them as the reference geometry registered through
        # views/views.h.
        if(folder STREQUAL "views" AND line MATCHES "include[ \t]*\"exchange/")
          list(APPEND violations "${shown}: ${line}: views/ includes nothing of exchange/ (reference geometry is registered through views/views.h)")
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
