# Where `make install` puts the program, its manual page and, when it is
# built, the helper that plays the chirp on a sound card. Included last, so
# that every target of the project is known here.
install(TARGETS queltcfg RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/doc/queltcfg.1 DESTINATION share/man/man1)
if(TARGET queltcfg-sound)
  install(TARGETS queltcfg-sound RUNTIME DESTINATION libexec/queltcfg)
endif()
