# The large test ROM (tests/guest/bigbios) and units the generator makes of it, for the tests
# that compare its native and interpreted runs and for the benchmark that times them.
#
# corvane_bigbios_rom(): builds ${CORVANE_GUEST_DIR}/bigbios.elf and .bin (target guest_bigbios)
# the first time it is called; later calls only reuse it, so every user may ask for it.
#
# corvane_bigbios_unit(<library> [PARTS <n>] [PIECE_LIMIT <insns>] [COMPILE_OPTIONS <options...>]):
# generates the ROM's unit, with no seeds, into the calling directory's build folder and makes a
# static library of it (corvane_rom_unit). The unit carries its own registry: link it with
# corvane_link_runtime_with_unit.
#
# CORVANE_BIGBIOS_MACHINE: the host code that boots the ROM through its unit and calls its LCG
# loop on each path, for the programs that link a unit of it.
set(CORVANE_BIGBIOS_DIR ${CMAKE_SOURCE_DIR}/tests/guest/bigbios)
set(CORVANE_BIGBIOS_MACHINE ${CMAKE_SOURCE_DIR}/tests/generated/bigbios/bigbios_machine.cpp)

function(corvane_bigbios_rom)
  if(TARGET guest_bigbios)
    return()
  endif()
  set(dir ${CORVANE_BIGBIOS_DIR})
  set(bigbios_c ${CORVANE_GUEST_DIR}/bigbios.c)
  add_custom_command(
    OUTPUT ${bigbios_c}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GUEST_DIR}
    COMMAND ${Python3_EXECUTABLE} ${dir}/make_bigbios_c.py ${bigbios_c}
    DEPENDS ${dir}/make_bigbios_c.py
    VERBATIM)
  # Objects reset copies to RAM, built as the console's compilers are used: the shapes compiled
  # C reaches through registers once at -O2 and once at -Os, each with its own entry and
  # results, and the LCG compute loop at -O2 with its buffer among the data.
  set(shapes ${dir}/shapes.c)
  set(lcg ${CMAKE_SOURCE_DIR}/tests/guest/interp/lcg.c)
  set(objects "")
  foreach(level O2 Os)
    string(TOLOWER ${level} suffix)
    set(obj ${CORVANE_GUEST_DIR}/shapes_${suffix}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GUEST_DIR}
      COMMAND ${CORVANE_MIPS_GCC} ${CORVANE_GUEST_CFLAGS} -${level}
              -DSHAPES_MAIN=shapes_main_${suffix} -DSHAPES_RESULTS=shapes_results_${suffix}
              -c -o ${obj} ${shapes}
      DEPENDS ${shapes}
      COMMENT "Guest shapes at -${level}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(lcg_obj ${CORVANE_GUEST_DIR}/bigbios_lcg.o)
  add_custom_command(
    OUTPUT ${lcg_obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GUEST_DIR}
    COMMAND ${CORVANE_MIPS_GCC} ${CORVANE_GUEST_CFLAGS} -DLCG_MAIN=lcg_main -DLCG_BUFFER_IN_DATA
            -c -o ${lcg_obj} ${lcg}
    DEPENDS ${lcg}
    COMMENT "Guest LCG loop for the large test ROM"
    VERBATIM)
  list(APPEND objects ${lcg_obj})
  corvane_guest_rom(bigbios LINKER_SCRIPT ${dir}/bigbios.ld
    SOURCES ${dir}/reset.S ${dir}/literal.S ${bigbios_c} ${objects}
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/guest/common/copy_to_ram.inc)
endfunction()

function(corvane_bigbios_unit library)
  corvane_bigbios_rom()
  corvane_rom_unit(${library} bigbios ${CORVANE_BIGBIOS_DIR}/describe_bigbios.py
                   "the large test ROM" ${ARGN})
endfunction()
