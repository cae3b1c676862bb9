# queltcfg linked statically against musl by the toolchain file TOOLCHAIN,
# built by the target NAME in a tree of its own, TREE, with the benchmark's
# floor, and laid out in PREFIX as the release archive has it: the program
# and, copied from PLAYER, a glibc build's player, which the target DEPENDS
# makes, each in its installed place (QUELT_PROGRAM_DESTINATION and
# QUELT_PLAYER_DESTINATION). The tree is configured again before each
# build, as the arm64 tree is (tests/arm64/CMakeLists.txt).
include_guard(GLOBAL)
include(ExternalProject)

function(quelt_static_prefix name toolchain tree prefix player depends)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${tree}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release
               -DBUILD_TESTING=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} <BINARY_DIR>
          COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target queltcfg bench_floor
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/queltcfg
                    ${prefix}/${QUELT_PROGRAM_DESTINATION}/queltcfg
            COMMAND ${CMAKE_COMMAND} -E copy ${player}
                    ${prefix}/${QUELT_PLAYER_DESTINATION}/queltcfg-sound
    BUILD_ALWAYS TRUE
    DEPENDS ${depends}
    EXCLUDE_FROM_ALL TRUE)
endfunction()
