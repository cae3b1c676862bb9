# QUELTCFG.COM, the program for DOS: the dialogue and settings sources of
# `queltcfg` with platform/dos, compiled by g++ as 16-bit real-mode code in
# a build of its own (platform/dos/CMakeLists.txt, through
# cmake/dos-i386.cmake) in dos/ of this build, and put beside queltcfg.
#
# The compiler: the host's own where it makes 16-bit i386 code (on an x86
# host), else the i686 cross compiler where it is installed, or the one
# named by QUELT_DOS_CXX (the first configure takes it from the environment
# too, as CMake takes CXX). Any of them gives the same image byte for byte.
# That build is configured here, for each of them in turn until its
# configure passes: it fails for a compiler that makes no 16-bit code. Where
# none can, the image is not built here; the Debian package queltcfg-dos,
# the same on every architecture, holds it.
set(QUELT_DOS_CXX "$ENV{QUELT_DOS_CXX}" CACHE STRING
    "The C++ compiler of QUELTCFG.COM (empty: the host's where it makes 16-bit i386 code, else i686-linux-gnu-g++)")
find_program(QUELT_I686_CXX i686-linux-gnu-g++)
if(NOT QUELT_DOS_CXX STREQUAL "")
  set(dos_cxx_candidates ${QUELT_DOS_CXX})
else()
  set(dos_cxx_candidates ${CMAKE_CXX_COMPILER})
  if(QUELT_I686_CXX)
    list(APPEND dos_cxx_candidates ${QUELT_I686_CXX})
  endif()
endif()

set(quelt_dos_build ${CMAKE_BINARY_DIR}/dos)
# What each compiler's configure said, for when none passes.
set(quelt_dos_log ${CMAKE_BINARY_DIR}/CMakeFiles/dos-compilers.log)
file(WRITE ${quelt_dos_log} "")
set(dos_cxx "")
foreach(candidate IN LISTS dos_cxx_candidates)
  # A build configured with another compiler starts again from nothing.
  if(NOT candidate STREQUAL quelt_dos_configured_cxx)
    file(REMOVE_RECURSE ${quelt_dos_build})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/platform/dos -B ${quelt_dos_build}
            -G ${CMAKE_GENERATOR} -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos-i386.cmake
            -DCMAKE_CXX_COMPILER=${candidate}
            -DQUELT_SOURCE_DIR=${PROJECT_SOURCE_DIR}
            "-Dquelt_core_sources=${quelt_core_sources}"
            -DQUELT_PROGRAM_DIR=${CMAKE_BINARY_DIR}
    RESULT_VARIABLE configure_failed
    OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
  file(APPEND ${quelt_dos_log} "${candidate}:\n${configure_output}\n")
  if(NOT configure_failed)
    set(dos_cxx ${candidate})
    break()
  endif()
  set(quelt_dos_configured_cxx "" CACHE INTERNAL "")
endforeach()
if(NOT dos_cxx)
  file(REMOVE_RECURSE ${quelt_dos_build})
  message(NOTICE "QUELTCFG.COM is not built: no compiler here makes 16-bit i386 code "
                 "(g++-i686-linux-gnu would); the Debian package queltcfg-dos holds it. "
                 "What each one's configure said: ${quelt_dos_log}")
  return()
endif()
set(quelt_dos_configured_cxx ${dos_cxx} CACHE INTERNAL "The compiler that dos/ is configured with")

# Built each time, as queltcfg.exe is: that build knows what is new. Under
# make, by make itself, which then shares this build's jobs with it.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(dos_build_command $(MAKE) -C ${quelt_dos_build})
else()
  set(dos_build_command ${CMAKE_COMMAND} --build ${quelt_dos_build})
endif()
add_custom_target(queltcfg_com ALL
  COMMAND ${dos_build_command}
  BYPRODUCTS ${CMAKE_BINARY_DIR}/QUELTCFG.COM
  COMMENT "Building QUELTCFG.COM"
  VERBATIM)
