# QUELTCFG.COM, the program for DOS: the dialogue and settings sources of
# `queltcfg`, compiled by bcc as C89 into 8086 code, with the DOS layer of
# platform/dos in 8086 assembly (nasm), linked by ld86, in a build of its
# own (platform/dos/CMakeLists.txt, through cmake/dos-8086.cmake) in dos/
# of this build, and put beside queltcfg.
#
# The tools are Debian's bcc, bin86 (as86, which bcc runs, and ld86) and
# nasm, on every architecture alike, and they give the same image
# wherever they run. Where one is missing the image is not built here; the
# Debian package queltcfg-dos, the same on every architecture, holds it.
#
# QUELT_DOS_IMAGE=OFF leaves the image out even where the tools are there,
# as a build of queltcfg alone may want; the first configure takes it from
# the environment too, as CMake takes CC.
if(DEFINED ENV{QUELT_DOS_IMAGE})
  set(dos_image_default "$ENV{QUELT_DOS_IMAGE}")
else()
  set(dos_image_default ON)
endif()
option(QUELT_DOS_IMAGE "Build QUELTCFG.COM where bcc, bin86 and nasm are here" ${dos_image_default})
if(NOT QUELT_DOS_IMAGE)
  set(quelt_dos_not_built "QUELT_DOS_IMAGE is off")
  message(NOTICE "QUELTCFG.COM is not built: ${quelt_dos_not_built}; the Debian package "
                 "queltcfg-dos holds it.")
  return()
endif()
find_program(QUELT_BCC bcc)
find_program(QUELT_AS86 as86)
find_program(QUELT_LD86 ld86)
find_program(QUELT_NASM nasm)
set(dos_missing "")
foreach(tool BCC AS86 LD86 NASM)
  if(NOT QUELT_${tool})
    string(TOLOWER ${tool} name)
    list(APPEND dos_missing ${name})
  endif()
endforeach()
if(dos_missing)
  list(JOIN dos_missing ", " dos_missing)
  set(quelt_dos_not_built "no ${dos_missing} here")
  message(NOTICE "QUELTCFG.COM is not built: ${quelt_dos_not_built} (Debian's bcc, bin86 and "
                 "nasm bring them); the Debian package queltcfg-dos holds it.")
  return()
endif()

set(quelt_dos_build ${CMAKE_BINARY_DIR}/dos)
set(quelt_dos_toolchain ${PROJECT_SOURCE_DIR}/cmake/dos-8086.cmake)
# A build of the image configured with another toolchain (an older tree's
# g++ -m16 build) starts again from nothing: CMake keeps a cache's
# toolchain, and a removed one fails the configure.
if(EXISTS ${quelt_dos_build}/CMakeCache.txt)
  file(STRINGS ${quelt_dos_build}/CMakeCache.txt dos_cached_toolchain
       REGEX "^CMAKE_TOOLCHAIN_FILE:")
  string(REGEX REPLACE "^[^=]*=" "" dos_cached_toolchain "${dos_cached_toolchain}")
  if(NOT dos_cached_toolchain STREQUAL quelt_dos_toolchain)
    file(REMOVE_RECURSE ${quelt_dos_build})
  endif()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/platform/dos -B ${quelt_dos_build}
          -G ${CMAKE_GENERATOR} -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
          -DCMAKE_TOOLCHAIN_FILE=${quelt_dos_toolchain}
          -DCMAKE_C_COMPILER=${QUELT_BCC}
          -DCMAKE_ASM_NASM_COMPILER=${QUELT_NASM}
          -DCMAKE_LINKER=${QUELT_LD86}
          -DQUELT_SOURCE_DIR=${PROJECT_SOURCE_DIR}
          "-Dquelt_core_sources=${quelt_core_sources}"
          -DQUELT_PROGRAM_DIR=${CMAKE_BINARY_DIR}
  RESULT_VARIABLE configure_failed
  OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
if(configure_failed)
  message(FATAL_ERROR "The build of QUELTCFG.COM does not configure:\n${configure_output}")
endif()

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
