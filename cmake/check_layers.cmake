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
# its own dialogs). Any other folder inside an area is on the area's floor
# (display/kinds/ on the display's, exchange/design/reference/ on the
# exchange's). Qt stays inside platform/. The model reaches the operating
# system through platform/sys, so it includes no POSIX header itself. The one
# port upward is platform/hooks (status text, message box, dataset box),
# which the program fills in at start-up.
#
# Besides the floors (each rule below is one row of data):
#   - narrow libraries: a library inside an area that stands on fewer floors
#     than its area (the survey-file library, the design-file library);
#   - refused includes: sources that may not include some lower headers
#     all the same (the views reach the design-file reference geometry only
#     through views/views.h; rastkit's core reaches its codecs and formats
#     only through their registration tables);
#   - globals written in one place: the draw state (g_draw*) is set only
#     where the draw context is set up.
#
# quandor_check_layers(<source root> <result variable>) sets the variable to
# the list of violations ("file: the include line: why", or for a write
# "file: the line: the global: why"), empty when the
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
  "app=12" "companion=12")

set(_layer_folders "")
foreach(_entry ${_layer_floors})
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _folder)
  list(GET _pair 1 _floor)
  list(APPEND _layer_folders "${_folder}")
  set(_layer_floor_of_${_folder} ${_floor})
endforeach()

# Folders inside an area named here only to show where they belong: each is
# on the floor of the folder after "=" (a folder not named stays on its
# area's floor all the same).
set(_layer_members
  "display/kinds=display"
  "exchange/design/reference=exchange")

# Narrow libraries: name, then for each name its sources (a regular
# expression over the path from the root), the quoted includes it may use
# and the text of a violation.
set(_layer_narrow_libraries survey design)
set(_layer_narrow_survey_sources "^exchange/survey/survey_")
set(_layer_narrow_survey_allowed "^(platform/|exchange/survey/survey_)")
set(_layer_narrow_survey_text "the survey-file library includes only platform/ and its own headers")
# The design-file library (quandor_design: exchange/design/, dgn/ and dxf/)
# stands on platform/ and the colour-word type; the reference geometry
# (exchange/design/reference/) builds with the exchange library above it.
set(_layer_narrow_design_sources "^exchange/design/(dgn/|dxf/)?[^/]+$")
set(_layer_narrow_design_allowed "^(platform/|shading/color_word\\.h$|exchange/design/(dgn/|dxf/)?[^/]+$)")
set(_layer_narrow_design_text
  "the design-file library includes only platform/, shading/color_word.h and its own codecs")

# Refused includes: "<sources>=<quoted includes they may not use>=<why>",
# the first two regular expressions over paths from the root.
set(_layer_refused
  "^views/[^/]+$=^exchange/=views/ may not include a header of exchange/ (the views get the design-file reference geometry through views/views.h)"
  "^rastkit/src/core/=^rastkit/src/(codecs/|formats/[^/]+/)=rastkit's core includes no codec or format header (they register through codecs/codec_table.cpp and formats/format_table.cpp)")

# Globals written in one place: name, then for each name the globals (a
# regular expression), the ones it leaves out, the one file that may write
# them and the text of a violation.
set(_layer_written_once draw_state)
set(_layer_written_draw_state_names "g_draw[A-Za-z0-9_]*")
# The views' redraw-request counter and the boundary drawing's row cursor
# are not draw state.
set(_layer_written_draw_state_except "^(g_drawRequests|g_drawRow)$")
set(_layer_written_draw_state_owner "display/draw_context.cpp")
set(_layer_written_draw_state_text "the draw state is set only in display/draw_context.cpp")

# System headers the model must leave to platform/sys.
set(_posix_headers "unistd\\.h|strings\\.h|langinfo\\.h|fcntl\\.h|dirent\\.h|dlfcn\\.h|pthread\\.h|sys/[a-z_]+\\.h")

# The folder of the floors a path (relative to the root, or as an include
# writes it) belongs to: its first two components when they name one (a
# ui/ folder, views/tools), else its first; empty for any other path.
function(_layer_folder_of path result)
  set(folder "")
  foreach(entry ${_layer_members})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 member)
    list(GET pair 1 owner)
    string(LENGTH "${member}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${member}/")
      set(${result} "${owner}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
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

# Appends to `violations_var` the lines of `source` (shown as `shown`) that
# write a global of a "written once" row outside that row's one file.  A
# declaration or definition (a type before the name) is no write.
function(_layer_check_writes source shown violations_var)
  set(violations "${${violations_var}}")
  foreach(rule ${_layer_written_once})
    if(shown STREQUAL "${_layer_written_${rule}_owner}")
      continue()
    endif()
    set(names "${_layer_written_${rule}_names}")
    file(STRINGS "${source}" lines REGEX "${names}")
    foreach(line ${lines})
      string(REGEX REPLACE "//.*" "" code "${line}")
      # A ";" would split the line (and the violation) as a CMake list.
      string(REGEX REPLACE "[ \t]*;[ \t]*" " " code "${code}")
      string(STRIP "${code}" code)
      set(written "")
      string(REGEX MATCHALL "(${names})[ \t]*(\\[[^]]*\\])?[ \t]*([-+*/%|&^]?=([^=]|$)|\\+\\+|--)" stores "${code}")
      string(REGEX MATCHALL "(\\+\\+|--)[ \t]*(${names})" steps "${code}")
      foreach(store ${stores} ${steps})
        string(REGEX MATCH "${names}" name "${store}")
        if(name MATCHES "${_layer_written_${rule}_except}")
          continue()
        endif()
        # A declaration: a type (and qualifiers) before the name.
        if(code MATCHES "^((static|extern|inline|constinit|thread_local|const|volatile)[ \t]+)*[A-Za-z_][A-Za-z0-9_:<>]*[ \t*&]+${name}[ \t]*(\\[[^]]*\\])?[ \t]*(=|{|;)"
           AND NOT code MATCHES "^(return|else|do|case|if|while|for)[^A-Za-z0-9_]")
          continue()
        endif()
        set(written "${name}")
        break()
      endforeach()
      if(written)
        list(APPEND violations "${shown}: ${code}: ${written}: ${_layer_written_${rule}_text}")
      endif()
    endforeach()
  endforeach()
  set(${violations_var} "${violations}" PARENT_SCOPE)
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
        foreach(entry ${_layer_refused})
          string(REPLACE "=" ";" fields "${entry}")
          list(GET fields 0 from)
          list(GET fields 1 to)
          list(GET fields 2 why)
          if(shown MATCHES "${from}" AND line MATCHES "include[ \t]*\"([^\"]+)\"" AND CMAKE_MATCH_1 MATCHES "${to}")
            list(APPEND violations "${shown}: ${line}: ${why}")
          endif()
        endforeach()
        # The narrow libraries: the survey-file library stands on platform/
        # alone, so other programs can read and write survey files without
        # the model; the design-file codecs stand below the model too.
        foreach(narrow ${_layer_narrow_libraries})
          if(shown MATCHES "${_layer_narrow_${narrow}_sources}" AND line MATCHES "include[ \t]*\"([^\"]+)\""
             AND NOT CMAKE_MATCH_1 MATCHES "${_layer_narrow_${narrow}_allowed}")
            list(APPEND violations "${shown}: ${line}: ${_layer_narrow_${narrow}_text}")
          endif()
        endforeach()
        if(folder STREQUAL "model" AND line MATCHES "include[ \t]*<(${_posix_headers})>")
          list(APPEND violations "${shown}: ${line}: the model reaches the system through platform/sys")
        endif()
      endforeach()
      _layer_check_writes("${source}" "${shown}" violations)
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
