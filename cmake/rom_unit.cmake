# Generated units: the unit tools/gen_bios_unit.py makes of a ROM built here, and the sources of
# a unit made elsewhere.
#
# The instruction list the generators read, with its reader: a change regenerates every unit.
set(corvane_generator_insn_list ${CMAKE_SOURCE_DIR}/tools/mips_insn_list.py
    ${CMAKE_SOURCE_DIR}/core/cpu/mips_insn_list.h ${CMAKE_SOURCE_DIR}/platform/mips_isa.h)

# corvane_unit_outputs(<stem> <parts> <piece limit> <sources var> <options var>): the files a
# generator writes for <stem> in the calling directory's build folder (the unit and, with more
# than one part, its parts) and the generator options that ask for them.
function(corvane_unit_outputs stem parts piece_limit sources_var options_var)
  set(sources ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
  set(options)
  if(parts GREATER 1)
    set(options --parts ${parts})
    foreach(n RANGE 1 ${parts})
      list(APPEND sources ${CMAKE_CURRENT_BINARY_DIR}/${stem}_part${n}.cpp)
    endforeach()
  endif()
  if(NOT piece_limit STREQUAL "")
    list(APPEND options --piece-limit ${piece_limit})
  endif()
  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${options_var} ${options} PARENT_SCOPE)
endfunction()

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
  corvane_unit_outputs(${ARG_UNIT} "${ARG_PARTS}" "${ARG_PIECE_LIMIT}" sources unit_options)
  add_custom_command(
    OUTPUT ${sources} ${json}
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${ARG_UNIT}.register_jumps.txt
    COMMAND ${Python3_EXECUTABLE} ${describe} ${CORVANE_GUEST_DIR}/${rom}.elf ${json}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_bios_unit.py
            ${CORVANE_GUEST_DIR}/${rom}.bin ${json} ${unit} ${unit_options}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_bios_unit.py ${CMAKE_SOURCE_DIR}/tools/gen_pieces.py
            ${corvane_generator_insn_list} ${describe} ${CORVANE_GUEST_DIR}/${rom}.bin guest_${rom}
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

# corvane_game_unit(<variable> <program> <game.toml> <stem> <what> [PARTS <n>]
#                   [PIECE_LIMIT <insns>] [COMPILE_OPTIONS <options...>] [DEPENDS <files...>]):
# the unit tools/gen_game_unit.py makes of the PS-X EXE ${CORVANE_GUEST_DIR}/<program>.exe
# (target guest_<program>) as the project file says (its out_stem <stem>), in the calling
# directory's build folder; <variable> receives its sources, which a program compiles among its
# own (the unit offers itself to the runtime from a static initialiser, so it is never left in
# an archive).
function(corvane_game_unit variable program project stem what)
  cmake_parse_arguments(ARG "" "PARTS;PIECE_LIMIT" "COMPILE_OPTIONS;DEPENDS" ${ARGN})
  corvane_unit_outputs(${stem} "${ARG_PARTS}" "${ARG_PIECE_LIMIT}" sources unit_options)
  add_custom_command(
    OUTPUT ${sources}
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${stem}.register_jumps.txt
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_game_unit.py ${project}
            --exe ${CORVANE_GUEST_DIR}/${program}.exe --out-dir ${CMAKE_CURRENT_BINARY_DIR}
            ${unit_options}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_game_unit.py ${CMAKE_SOURCE_DIR}/tools/game_hooks.py
            ${CMAKE_SOURCE_DIR}/tools/gen_bios_unit.py ${CMAKE_SOURCE_DIR}/tools/gen_pieces.py
            ${corvane_generator_insn_list} ${project} ${CORVANE_GUEST_DIR}/${program}.exe guest_${program} ${ARG_DEPENDS}
    COMMENT "Generating ${what}'s unit (${stem})"
    VERBATIM)
  if(ARG_COMPILE_OPTIONS)
    set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "${ARG_COMPILE_OPTIONS}")
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
