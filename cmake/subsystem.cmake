# Shared settings of every subsystem library.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)

# Third-party and system libraries every subsystem may use.
add_library(corvane_deps INTERFACE)
target_include_directories(corvane_deps INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(corvane_deps INTERFACE fmt::fmt ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})

# SDL's headers without its library: platform/sdl_library.cpp loads it when a window, sound or
# gamepad is first asked for, so a headless run never maps the window system's libraries.
find_package(SDL2 REQUIRED)
add_library(corvane_sdl INTERFACE)
target_include_directories(corvane_sdl SYSTEM INTERFACE
                           $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)

# corvane_subsystem(<folder> [USES folder...] [LIBS ...]): one static library of every .c/.cpp in
# the folder (and its subfolders).
#   USES    the subsystem folders whose headers it includes and whose functions it calls; they
#           become its link dependencies. A lower layer reaches a higher one only through a table
#           the lower one declares and the higher one fills, so these edges never close a cycle.
#   LIBS    outside libraries.
# Including a header of any other subsystem fails the configure step: a lower layer cannot
# quietly reach a higher one.
function(corvane_subsystem folder)
  cmake_parse_arguments(ARG "" "" "LIBS;USES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A folder's main.cpp belongs to an executable, never to the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(corvane_${folder} STATIC ${sources})
  set(uses "")
  foreach(used IN LISTS ARG_USES)
    list(APPEND uses corvane_${used})
  endforeach()
  target_link_libraries(corvane_${folder} PUBLIC corvane_deps ${ARG_LIBS} ${uses})
  corvane_check_includes(${folder} ${ARG_USES})
  corvane_check_env_reads(${folder})
  corvane_check_sdl_includes(${folder})
endfunction()

# <out>: the sources of the current folder (subfolders included) with a line matching <regex>,
# relative to the top of the tree.
function(corvane_files_with_line out regex)
  file(GLOB_RECURSE files ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(found "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "${regex}")
    if(lines)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
      list(APPEND found "${rel}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Fails when a file of <folder> reads the environment itself. Only config/ (the table of
# switches) and platform/ (the one raw reader, platform::env_read) may: a switch read elsewhere
# would bypass the table, its cache and `corvane --help-switches`. Everything else reads through
# config/env_switch.h or platform/process_env.h.
function(corvane_check_env_reads folder)
  if(folder STREQUAL "config" OR folder STREQUAL "platform")
    return()
  endif()
  corvane_files_with_line(wrong "(^|[^A-Za-z0-9])[A-Za-z_]*getenv[ \t]*\\(")
  if(wrong)
    list(JOIN wrong "\n  " text)
    message(FATAL_ERROR "${folder}/ reads the environment with getenv; read switches through "
                        "config/env_switch.h (each needs a row in config/switch_list.h) and "
                        "other variables through platform/process_env.h:\n  ${text}")
  endif()
endfunction()

# Fails when a file of <folder> includes an SDL header. Host code lives behind plain functions:
# frontend/, launcher/ and platform/ (the gamepads, keys, clocks and message box the other layers
# call) may talk to SDL, and of the rest only the OpenGL back end's context file,
# render/gl_context.cpp. An SDL include anywhere else would tie that layer to the window system
# again. Tests and benchmarks are not subsystems and are not checked.
function(corvane_check_sdl_includes folder)
  if(folder STREQUAL "frontend" OR folder STREQUAL "launcher" OR folder STREQUAL "platform")
    return()
  endif()
  corvane_files_with_line(wrong
    "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL2/)?SDL[A-Za-z0-9_]*\\.h[>\"]")
  list(REMOVE_ITEM wrong "render/gl_context.cpp")
  if(wrong)
    list(JOIN wrong "\n  " text)
    message(FATAL_ERROR "${folder}/ includes SDL; only frontend/, launcher/, platform/ and "
                        "render/gl_context.cpp may. Call the host layer's functions "
                        "(platform/host_*.h) instead:\n  ${text}")
  endif()
endfunction()

# Fails when a file of <folder> includes a header of a subsystem folder not in the allowed list.
function(corvane_check_includes folder)
  set(allowed ${folder} ${ARGN})
  file(GLOB_RECURSE files ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(wrong "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([a-z_]+)/.*$" "\\1" target "${line}")
      if(target IN_LIST CORVANE_SUBSYSTEMS AND NOT target IN_LIST allowed)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
        list(APPEND wrong "${rel} includes ${target}/")
      endif()
    endforeach()
  endforeach()
  if(wrong)
    list(JOIN wrong "\n  " text)
    message(FATAL_ERROR "${folder}/ reaches subsystems its CMakeLists.txt does not name in USES "
                        ":\n  ${text}")
  endif()
endfunction()

# corvane_link_runtime_with_unit(<target> <library...>): links every runtime library but the
# generated one, with the given libraries (a generated unit, which lists its own records, or
# another registry) in its place, as one rescanned group.
function(corvane_link_runtime_with_unit target)
  set(libraries ${CORVANE_LIBRARIES})
  list(REMOVE_ITEM libraries corvane_generated)
  list(APPEND libraries ${ARGN})
  list(JOIN libraries "," group)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${group}>" corvane_deps)
endfunction()

# Fails when the subsystems' USES lists close a cycle: the layers only call down, and a cycle
# would tie two of them into one again. tools/uses_graph.py prints the graph.
function(corvane_check_uses_cycles)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/uses_graph.py
            --root ${CMAKE_SOURCE_DIR} --check
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(out)
    message(STATUS "${out}")
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The subsystems' USES lists make a cycle:\n${err}"
                        "Call down instead (a hook the lower folder declares and the higher one "
                        "fills), or move the function to the folder that owns its state.")
  endif()
endfunction()
