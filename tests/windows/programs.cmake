# The Windows-side programs of the tests, built with queltcfg.exe
# (platform/windows/CMakeLists.txt) into windows/tests/ of the build.
set(windows_tests_dir ${QUELT_SOURCE_DIR}/tests/windows)
set(windows_tests_output ${CMAKE_BINARY_DIR}/tests)

# queltcfg.exe with the store's file calls written down and failed on
# request (store_with_fault_shim.cpp), the chirps described instead of
# played, and its console described (own_window_with_stub.cpp).
add_executable(queltcfg-test
  ${QUELT_SOURCE_DIR}/dialogue/main.c
  ${windows_tests_dir}/store_with_fault_shim.cpp
  ${windows_tests_dir}/fault_shim.cpp
  ${windows_tests_dir}/stand_in_sound.cpp
  ${windows_tests_dir}/own_window_with_stub.cpp
  ${windows_tests_dir}/console_stub.cpp)
target_link_libraries(queltcfg-test PRIVATE quelt_windows queltcfg_resources ${quelt_windows_libraries})
target_link_options(queltcfg-test PRIVATE ${quelt_windows_link_options})

# The console's keys, read as the program reads them, written out as codes.
add_executable(key_probe
  ${windows_tests_dir}/key_probe.cpp
  ${windows_platform_dir}/own_window.cpp
  ${windows_platform_dir}/settings_storage.cpp
  ${windows_tests_dir}/stand_in_sound.cpp)
target_link_libraries(key_probe PRIVATE quelt_windows ${quelt_windows_libraries})
target_link_options(key_probe PRIVATE ${quelt_windows_link_options})

# Types at a windowless console and reads it back.
add_executable(console_driver ${windows_tests_dir}/console_driver.cpp)
target_link_options(console_driver PRIVATE ${quelt_windows_link_options})

# Holds a file open for a while, as other programs do.
add_executable(file_holder ${windows_tests_dir}/file_holder.cpp)
target_link_options(file_holder PRIVATE ${quelt_windows_link_options} -municode)

set_target_properties(queltcfg-test key_probe console_driver file_holder PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${windows_tests_output})
