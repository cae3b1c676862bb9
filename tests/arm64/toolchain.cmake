# The POSIX programs for 64-bit ARM Linux, from Debian's cross compiler
# (g++-aarch64-linux-gnu), which links against the C library it brings.
# The project looks for no library of the target but GoogleTest, which the
# tree is given by its own folder (GTest_DIR); the tools that run during
# the build (Python) are the host's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
