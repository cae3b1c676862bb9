# The Windows-side programs of the tests, built with queltcfg.exe
# (platform/windows/CMakeLists.txt) into windows/tests/ of the build.
set(windows_tests_dir ${QUELT_SOURCE_DIR}/tests/windows)
set(windows_tests_output ${CMAKE_BINARY_DIR}/tests)
