# Generated units: the unit tools/gen_bios_unit.py makes of a ROM built here, and the sources of
# a unit made elsewhere.
#
# corvane_rom_unit(<library> <rom> <describe script> <what> [UNIT <name>] [PARTS <n>]
#                  [PIECE_LIMIT <insns>] [COMPILE_OPTIONS <options...>]): the unit the generator
# makes of ${CORVANE_GUEST_DIR}/<rom>.bin (target guest_<rom>) from the description the script
# writes of its ELF, as <name>.cpp (the library's name otherwise) in the calling directory's build
# folder, and a static library of it. With PARTS, the functions go to n units of about equal
# size beside it, so that no one compile holds the whole ROM's code; PIECE_LIMIT cuts functions
# longer than that many instructions into pieces (the generator's own limit otherwise).
function(corvane_rom_unit library rom describe what)
  cmake_parse_arguments(ARG "" "UNIT;PARTS;PIECE_LIMIT" "COMPILE_OPTIONS" ${ARGN})
  if(NOT ARG_UNIT)
    set(ARG_UNIT ${library})
  endif()
  set(json ${CMAKE_CURRENT_BINARY_DIR}/${ARG_UNIT}.json)
  set(unit ${CMAKE_CURRENT_BINARY_DIR}/${ARG_UNIT}.cpp)
  set(sources ${unit})
  set(unit_options)
  if(ARG_PARTS GREATER 1)
    set(unit_options --parts ${ARG_PARTS})
    foreach(n RANGE 1 ${ARG_PARTS})
      list(APPEND sources ${CMAKE_CURRENT_BINARY_DIR}/${ARG_UNIT}_part${n}.cpp)
    endforeach()
  endif()
  if(DEFINED ARG_PIECE_LIMIT)
    list(APPEND unit_options --piece-limit ${ARG_PIECE_LIMIT})
  endif()
  add_custom_command(
    OUTPUT ${sources} ${json}
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${ARG_UNIT}.register_jumps.txt
    COMMAND ${Python3_EXECUTABLE} ${describe} ${CORVANE_GUEST_DIR}/${rom}.elf ${json}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_bios_unit.py
            ${CORVANE_GUEST_DIR}/${rom}.bin ${json} ${unit} ${unit_options}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_bios_unit.py ${CMAKE_SOURCE_DIR}/tools/gen_pieces.py
            ${describe} ${CORVANE_GUEST_DIR}/${rom}.bin guest_${rom}
    COMMENT "Generating ${what}'s unit (${library})"
    VERBATIM)
  if(ARG_COMPILE_OPTIONS)
    set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "${ARG_COMPILE_OPTIONS}")
  endif()
  add_library(${library} STATIC ${sources})
  target_link_libraries(${library} PUBLIC corvane_deps)
endfunction()

# corvane_unit_sources(<unit.cpp> <variable>): the sources of a unit the generator made, for a
# build that is handed only its main file: the file itself and, when it was made with --parts,
# the parts its first lines declare, which lie beside it. A part that is missing stops the
# configure step (the link would fail later, on names only the parts define); part files left
# beside it by an earlier, wider split are not compiled. Changing the unit configures again, so
# a new split is followed.
function(corvane_unit_sources unit variable)
  if(NOT EXISTS "${unit}" OR IS_DIRECTORY "${unit}")
    message(FATAL_ERROR "generated unit ${unit}: no such file")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${unit})
  set(sources ${unit})
  file(STRINGS "${unit}" declared LIMIT_COUNT 1
       REGEX "^// Functions in [0-9]+ parts beside this unit")
  if(declared)
    string(REGEX MATCH "[0-9]+" parts "${declared}")
    get_filename_component(dir "${unit}" DIRECTORY)
    get_filename_component(stem "${unit}" NAME_WLE)
    get_filename_component(ext "${unit}" LAST_EXT)
    foreach(n RANGE 1 ${parts})
      set(part ${dir}/${stem}_part${n}${ext})
      if(NOT EXISTS "${part}")
        message(FATAL_ERROR "generated unit ${unit} holds its functions in ${parts} parts, "
                            "but part ${n} (${part}) is missing: generate the unit again")
      endif()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${part})
      list(APPEND sources ${part})
    endforeach()
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
