# The CRC test ROM (tests/guest/crcrom): a bitwise CRC-32 loop its reset copies to low RAM, and a
# unit the generator makes of it, for the test that compares its native and interpreted runs and
# for the benchmark that times them beside the large test ROM's loop.
#
# corvane_crcrom_rom(): builds ${CORVANE_GUEST_DIR}/crcrom.elf and .bin (target guest_crcrom) the
# first time it is called; later calls only reuse it.
#
# corvane_crcrom_unit(<library> [COMPILE_OPTIONS <options...>]): generates the ROM's unit into
# the calling directory's build folder and makes a static library of it. The unit lists no
# registry: it is linked beside another unit (corvane_link_runtime_with_unit) and activated by its
# record, CrcROM_psx_bios_backend.
set(CORVANE_CRCROM_DIR ${CMAKE_SOURCE_DIR}/tests/guest/crcrom)

function(corvane_crcrom_rom)
  if(TARGET guest_crcrom)
    return()
  endif()
  set(dir ${CORVANE_CRCROM_DIR})
  set(obj ${CORVANE_GUEST_DIR}/crc_bits.o)
  add_custom_command(
    OUTPUT ${obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GUEST_DIR}
    COMMAND ${CORVANE_MIPS_GCC} ${CORVANE_GUEST_CFLAGS} -c -o ${obj} ${dir}/crc_bits.c
    DEPENDS ${dir}/crc_bits.c
    COMMENT "Guest bitwise CRC-32 for the CRC test ROM"
    VERBATIM)
  corvane_guest_rom(crcrom LINKER_SCRIPT ${dir}/crcrom.ld SOURCES ${dir}/reset.S ${obj}
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/guest/common/copy_to_ram.inc)
endfunction()

function(corvane_crcrom_unit library)
  corvane_crcrom_rom()
  corvane_rom_unit(${library} crcrom ${CORVANE_CRCROM_DIR}/describe_crcrom.py "the CRC test ROM"
                   ${ARGN})
endfunction()
