# Where `make install` puts the program, its manual page, when it is built
# the helper that plays the chirp on a sound card, and QUELTCFG.COM for a
# DOS emulator. Included last, so that every target of the project is known
# here. queltcfg looks for its player in ../libexec/queltcfg from itself, so
# these places are fixed relative to the prefix.
install(TARGETS queltcfg RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/doc/queltcfg.1 DESTINATION share/man/man1)
if(TARGET queltcfg-sound)
  install(TARGETS queltcfg-sound RUNTIME DESTINATION libexec/queltcfg)
endif()
install(FILES ${CMAKE_BINARY_DIR}/QUELTCFG.COM DESTINATION share/queltcfg)
