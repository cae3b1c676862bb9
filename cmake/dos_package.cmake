# QUELTCFG.ZIP, the package for FreeDOS: `make dos-package`, never part of
# the ordinary build, which needs no Python; only where QUELTCFG.COM is
# built.
find_package(Python3 QUIET COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND TARGET queltcfg_com)
  add_custom_target(dos_package
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/dos_package.py
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/QUELTCFG.COM ${CMAKE_BINARY_DIR}/QUELTCFG.ZIP
    BYPRODUCTS ${CMAKE_BINARY_DIR}/QUELTCFG.ZIP
    DEPENDS queltcfg_com
    COMMENT "Packing QUELTCFG.ZIP for FreeDOS"
    VERBATIM)
endif()
