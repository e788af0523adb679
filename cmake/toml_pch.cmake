# The TOML library is headers only, and parsing them was a second or more of every library file
# that reads or writes a settings document, some thirty of them in each of the test and fuzz
# builds. The files of the folders named here share one precompiled copy of it. GCC's copy is
# slow to load: a file that includes the headers neither itself nor through one of its folder's
# headers compiles without it there (a mods file: 2.3 s of CPU plain, 2.6 s with it). Clang
# loads only what a file uses, and the standard headers in the copy make every file of these
# folders cheaper (the forty others of the fuzz build: 51.7 s -> 39.0 s).
#
# corvane_toml_precompiled(<library> [<library>...]): the first library builds the copy and the
# others reuse it, so they must be compiled with the same options.
function(corvane_toml_precompiled owner)
  set(toml_include "#include <toml.hpp>")
  foreach(target IN ITEMS ${owner} ${ARGN})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      file(READ ${source} text)
      string(FIND "${text}" "${toml_include}" found)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(found 0)
      endif()
      if(found EQUAL -1)
        string(REGEX MATCHALL "#include \"[^\"]+\\.h\"" includes "${text}")
        foreach(include IN LISTS includes)
          string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" header "${include}")
          if(found EQUAL -1 AND EXISTS ${CMAKE_SOURCE_DIR}/${header})
            file(READ ${CMAKE_SOURCE_DIR}/${header} header_text)
            string(FIND "${header_text}" "${toml_include}" found)
          endif()
        endforeach()
      endif()
      # A file compiled with other optimisation options than its library cannot use the copy
      # (clang refuses it outright).
      get_source_file_property(own_options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      if(found EQUAL -1 OR own_options)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    if(target STREQUAL owner)
      target_precompile_headers(${target} PRIVATE <toml.hpp>)
    else()
      target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
    # ccache caches a file that uses a precompiled header only when told that definitions and
    # time macros cannot reach it differently; these files use no time macros.
    if(CCACHE_PROGRAM)
      set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                   env "CCACHE_SLOPPINESS=pch_defines,time_macros" ${CCACHE_PROGRAM})
    endif()
  endforeach()
endfunction()
