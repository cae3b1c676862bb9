# QUELTCFG.ZIP, the package for FreeDOS: `make dos-package`, never part of
# the ordinary build, which needs no Python; only where QUELTCFG.COM is
# built. The packer runs from the tree, as the tests import it, and writes
# nothing into it.
find_package(Python3 QUIET COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND TARGET queltcfg_com)
  add_custom_target(dos_package
    COMMAND ${Python3_EXECUTABLE} -B -m scripts.dos_package
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/QUELTCFG.COM ${CMAKE_BINARY_DIR}/QUELTCFG.ZIP
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/QUELTCFG.ZIP
    DEPENDS queltcfg_com
    COMMENT "Packing QUELTCFG.ZIP for FreeDOS"
    VERBATIM)
endif()
