# Shared settings of every subsystem library.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)

# Third-party and system libraries every subsystem may use.
add_library(corvane_deps INTERFACE)
target_include_directories(corvane_deps INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(corvane_deps INTERFACE fmt::fmt ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})

# corvane_subsystem(<folder> [LIBS ...]): one static library of every .c/.cpp in the folder
# (and its subfolders).
function(corvane_subsystem folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A folder's main.cpp belongs to an executable, never to the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(corvane_${folder} STATIC ${sources})
  target_link_libraries(corvane_${folder} PUBLIC corvane_deps ${ARG_LIBS})
endfunction()
