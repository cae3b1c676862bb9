# The toolchain of QUELTCFG.COM: a GNU g++, the host's or Debian's i686
# cross compiler (g++-i686-linux-gnu), which cmake/dos.cmake names in
# CMAKE_CXX_COMPILER, making 16-bit real-mode code for a 386 or later
# (platform/dos/CMakeLists.txt holds the flags) for a machine with no
# operating system that CMake knows.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

# The same driver assembles the start-up code and the interrupt call: it
# runs the C preprocessor on a .S file first.
set(CMAKE_ASM_COMPILER ${CMAKE_CXX_COMPILER})

# There is no C library to link a test program against: CMake's own checks
# of the compiler compile alone.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
