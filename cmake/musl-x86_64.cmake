# queltcfg linked statically against musl, for x86_64 Linux: the static
# program of the release archive, which needs no C library on the machine
# it runs on.
#
#   cmake -S . -B build/static-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake \
#         -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
#   cmake --build build/static-x86_64 --target queltcfg
#
# gives build/static-x86_64/queltcfg, and
#
#   cmake --install build/static-x86_64 --component queltcfg --strip --prefix DIR
#
# puts it, stripped, in DIR/bin with the manual page in DIR/share/man/man1.
# Such a tree builds no sound card player: that one loads libasound, so it
# stays a dynamic program of the machine's C library, and the one for
# DIR/libexec/queltcfg is a glibc build's queltcfg-sound (`make build`
# leaves it in build/; for arm64, a tree of tests/arm64/toolchain.cmake),
# which starts on glibc 2.17 and later (platform/posix/linux/sound/older_glibc.cpp).
#
# Debian's musl-tools brings musl's headers, libraries and the gcc specs
# that put them in place of glibc's. Its musl-gcc is a C compiler alone,
# and Debian ships no C++ library built for musl; none is needed, as the
# POSIX code and the shared code include only C headers and use no C++
# library part (no exceptions, no RTTI, no iostreams), and queltcfg is
# linked by the C compiler (platform/posix/CMakeLists.txt). So g++ compiles
# against musl's headers with the same specs.
set(QUELT_MUSL_TRIPLET x86_64-linux-musl)
set(QUELT_MUSL_CC x86_64-linux-gnu-gcc)
if(NOT QUELT_MUSL_CXX)
  set(QUELT_MUSL_CXX x86_64-linux-gnu-g++)
endif()
set(QUELT_KERNEL_HEADERS /usr/include /usr/include/x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
