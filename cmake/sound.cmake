# The chirp on the sound card. queltcfg itself needs no sound library: it
# starts queltcfg-sound, which loads libasound at run time and is found
# beside queltcfg or in ../libexec/queltcfg from it.
target_sources(queltcfg PRIVATE
  platform/posix/sound_card.cpp)

add_executable(queltcfg-sound platform/posix/sound_player.cpp)
target_include_directories(queltcfg-sound PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(queltcfg-sound PRIVATE ${QUELT_PORTABLE_FLAGS})
target_link_libraries(queltcfg-sound PRIVATE ${CMAKE_DL_LIBS})
