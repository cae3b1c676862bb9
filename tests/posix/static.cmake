# The suites against queltcfg linked statically against musl
# (cmake/musl-x86_64.cmake), so that a difference between the two C
# libraries shows: the run table and the pipes, the terminal, the signals,
# the process's start, the store's faults and the sound card; and the
# static program in an empty root (test_empty_root); and that the
# benchmark still gives its static rows. The static tree is
# built in static-x86_64/ of this folder by the first test here, and laid
# out in static-prefix/ as the release archive has it: bin/queltcfg, and
# beside it in libexec/queltcfg/ this build's own sound card player, which
# stays a glibc program.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  return()
endif()
set(musl_specs /usr/lib/x86_64-linux-musl/musl-gcc.specs)
if(NOT EXISTS ${musl_specs})
  quelt_missing_suite(static "${musl_specs} (musl-tools)")
  return()
endif()

include(${PROJECT_SOURCE_DIR}/tests/static_prefix.cmake)
set(static_prefix ${CMAKE_CURRENT_BINARY_DIR}/static-prefix)
quelt_static_prefix(static_programs ${PROJECT_SOURCE_DIR}/cmake/musl-x86_64.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/static-x86_64 ${static_prefix} $<TARGET_FILE:queltcfg-sound>
  queltcfg-sound)

add_test(NAME static_build
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target static_programs)
set_tests_properties(static_build PROPERTIES FIXTURES_SETUP static_programs)

foreach(suite piped terminal signals process_start store_faults sound empty_root)
  quelt_python_suite(static_${suite} MODULE tests.posix.test_${suite}
    TOOLS ${QUELT_TOOLS_${suite}}
    ENVIRONMENT ${QUELT_SOUND_TEST_ENVIRONMENT} "QUELTCFG=${static_prefix}/${QUELT_PROGRAM_DESTINATION}/queltcfg"
                "QUELTCFG_C_LIBRARY=musl" "QUELTCFG_PREFIX=${static_prefix}"
                "ALSA_CONFIG_PATH=${CMAKE_CURRENT_SOURCE_DIR}/silent-alsa.conf"
    PROPERTIES FIXTURES_REQUIRED static_programs)
endforeach()

# Not a test of speed: only that the benchmark's static rows still come.
add_test(NAME static_bench_quick
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/bench/run --quick --build ${CMAKE_BINARY_DIR}
          --static-build ${CMAKE_CURRENT_BINARY_DIR}/static-x86_64)
set_tests_properties(static_bench_quick PROPERTIES FIXTURES_REQUIRED static_programs)

# One POSIX source for both C libraries: built with Debian's build flags,
# warning-free, by g++ and by clang against each (build_flags.cmake).
find_program(QUELT_CLANG clang++)
if(QUELT_CLANG)
  add_test(NAME build_flags
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBINARY=${CMAKE_CURRENT_BINARY_DIR}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/build_flags.cmake)
else()
  quelt_missing_suite(build_flags clang++)
endif()
