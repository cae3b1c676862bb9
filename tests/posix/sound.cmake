# The chirp's sound card and PC-speaker routes, on stand-in devices.

# The program with its speaker devices and its controlling terminal
# (/dev/tty) replaced by paths in the current directory, with stand-in
# virtual consoles (vts) that write down each tone they are asked for, and with
# SIGURG to silence the speaker at once. It is built from queltcfg's own
# entry and libraries, so it is the same program in all else.
quelt_shared_code_as_cxx(${PROJECT_SOURCE_DIR}/dialogue/main.c)
add_executable(queltcfg-stand-in-speaker
  ${PROJECT_SOURCE_DIR}/dialogue/main.c
  ${PROJECT_SOURCE_DIR}/platform/posix/linux/sound/speaker_devices.cpp
  stand_in/vt_ioctl.cpp
  stand_in/stop_signal.cpp)
target_link_libraries(queltcfg-stand-in-speaker PRIVATE quelt_core quelt_posix)
target_compile_definitions(queltcfg-stand-in-speaker PRIVATE
  QUELT_OWN_TERMINAL_PATH="stand-in-tty"
  QUELT_EVDEV_SPEAKER_PATH="stand-in-pcspkr")
set_target_properties(queltcfg-stand-in-speaker PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stand_in)

# The player on a machine without libasound: its library is never found.
add_executable(queltcfg-sound-without-alsa
  ${PROJECT_SOURCE_DIR}/platform/posix/linux/sound/queltcfg-sound.cpp
  ${PROJECT_SOURCE_DIR}/platform/posix/linux/sound/older_glibc.cpp
  ${PROJECT_SOURCE_DIR}/platform/pc/square_wave.cpp)
target_include_directories(queltcfg-sound-without-alsa PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(queltcfg-sound-without-alsa PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(queltcfg-sound-without-alsa PRIVATE
  QUELT_ALSA_LIBRARY="libasound-not-installed.so.2")
set_target_properties(queltcfg-sound-without-alsa PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stand_in)

foreach(suite sound speaker_routes)
  quelt_python_suite(${suite} MODULE tests.posix.test_${suite} TOOLS ${QUELT_TOOLS_${suite}}
    ENVIRONMENT ${QUELT_SOUND_TEST_ENVIRONMENT})
endforeach()
