# cmake -DUNIT=<unit.cpp> -P unit_sources.cmake: prints, one a line, the sources a build handed
# that unit compiles (what -DCORVANE_BIOS_UNIT does with it).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/rom_unit.cmake)
corvane_unit_sources(${UNIT} sources)
foreach(source IN LISTS sources)
  message(NOTICE "${source}")
endforeach()
