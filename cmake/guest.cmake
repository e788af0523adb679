# MIPS R3000 guest programs built with Debian's cross compiler.
#
# corvane_guest_program(<name> SOURCES <files...> [LOAD_ADDRESS <addr>])
# produces ${CORVANE_GUEST_DIR}/<name>.elf, <name>.bin (raw image) and <name>.exe (PS-X EXE)
# and adds them to the target `guest_programs`.
find_program(CORVANE_MIPS_GCC mipsel-linux-gnu-gcc REQUIRED)
find_program(CORVANE_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# A version manager's shim in front of python3 costs a few hundred milliseconds a start (seconds
# on a loaded machine), and the build and the tests start Python hundreds of times: use the
# interpreter the shim resolves to.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE corvane_python_real OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE corvane_python_rc)
if(corvane_python_rc EQUAL 0 AND EXISTS "${corvane_python_real}")
  set(Python3_EXECUTABLE "${corvane_python_real}")
endif()

set(CORVANE_GUEST_DIR ${CMAKE_BINARY_DIR}/guest)
set(CORVANE_GUEST_CFLAGS
    -march=r3000 -mno-abicalls -fno-pic -G0 -msoft-float -nostdlib -static -ffreestanding
    -fno-builtin -O2 -Wall -Wl,--build-id=none)
if(NOT TARGET guest_programs)
  add_custom_target(guest_programs ALL)
endif()

function(corvane_guest_program name)
  cmake_parse_arguments(ARG "" "LOAD_ADDRESS;LINKER_SCRIPT" "SOURCES" ${ARGN})
  if(NOT ARG_LOAD_ADDRESS)
    set(ARG_LOAD_ADDRESS 0x80010000)
  endif()
  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/tests/guest/common/guest.ld)
  endif()
  set(out ${CORVANE_GUEST_DIR}/${name})
  set(srcs "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND srcs ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out}.elf ${out}.bin ${out}.exe
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GUEST_DIR}
    COMMAND ${CORVANE_MIPS_GCC} ${CORVANE_GUEST_CFLAGS}
            -I${CMAKE_SOURCE_DIR}/tests/guest/common
            -Wl,-T,${ARG_LINKER_SCRIPT} -Wl,--defsym,__load_address=${ARG_LOAD_ADDRESS}
            -o ${out}.elf ${srcs} -lgcc
    COMMAND ${CORVANE_MIPS_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/mkpsexe.py ${out}.elf ${out}.exe
    DEPENDS ${srcs} ${ARG_LINKER_SCRIPT} ${CMAKE_SOURCE_DIR}/tools/mkpsexe.py
    COMMENT "Guest program ${name}"
    VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${out}.elf ${out}.bin ${out}.exe)
  add_dependencies(guest_programs guest_${name})
endfunction()

# corvane_guest_words(<name> <source.S>): assembles one file of instructions into the raw words
# ${CORVANE_GUEST_DIR}/<name>.bin (its .text section), for tests that need real encodings.
find_program(CORVANE_MIPS_AS mipsel-linux-gnu-as REQUIRED)
function(corvane_guest_words name source)
  get_filename_component(src ${source} ABSOLUTE)
  set(obj ${CORVANE_GUEST_DIR}/${name}.o)
  set(bin ${CORVANE_GUEST_DIR}/${name}.bin)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GUEST_DIR}
    COMMAND ${CORVANE_MIPS_AS} -march=r3000 -EL -o ${obj} ${src}
    COMMAND ${CORVANE_MIPS_OBJCOPY} -O binary -j .text ${obj} ${bin}
    DEPENDS ${src}
    COMMENT "Instruction words ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${bin})
  add_dependencies(guest_programs ${name})
endfunction()

# corvane_guest_rom(<name> LINKER_SCRIPT <ld> SOURCES <files...>): ROM images for the BIOS unit
# generator, laid out as a 512 KiB ROM at 0xBFC00000 (no PS-X EXE step).
function(corvane_guest_rom name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES;DEPENDS" ${ARGN})
  set(out ${CORVANE_GUEST_DIR}/${name})
  add_custom_command(
    OUTPUT ${out}.elf ${out}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GUEST_DIR}
    COMMAND ${CORVANE_MIPS_GCC} ${CORVANE_GUEST_CFLAGS} -Wl,-T,${ARG_LINKER_SCRIPT}
            -o ${out}.elf ${ARG_SOURCES} -lgcc
    COMMAND ${CORVANE_MIPS_OBJCOPY} -O binary ${out}.elf ${out}.bin
    DEPENDS ${ARG_SOURCES} ${ARG_LINKER_SCRIPT} ${ARG_DEPENDS}
    COMMENT "Guest ROM ${name}"
    VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${out}.elf ${out}.bin)
  add_dependencies(guest_programs guest_${name})
endfunction()
