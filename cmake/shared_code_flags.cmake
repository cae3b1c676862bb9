# The C++ standard and the compiler flags of every hosted build of the
# shared code (queltcfg and its platform here, queltcfg.exe in its own
# build, platform/windows/CMakeLists.txt), set here once and included by
# both. QUELTCFG.COM takes neither: its build sets every flag of the image
# itself (platform/dos/CMakeLists.txt).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# The dialogue and the settings file are shared with the 16-bit DOS build,
# so they stay free of exceptions, RTTI and the hosted library.
set(QUELT_PORTABLE_FLAGS -Wall -Wextra -fno-exceptions -fno-rtti)

# The shared code (dialogue/, settings/) is written in what C++17 and C89
# have in common, in files named .c, as bcc compiles them for QUELTCFG.COM
# (platform/dos/CMakeLists.txt); these builds compile them as C++. A
# source's language is a property of the folder that lists it, so each
# folder that compiles one of them calls this on the files it lists. The
# compiler is told so too (-x c++): clang++ takes a .c file as C++ only
# with a warning otherwise, and CMake before 3.20 does not say it.
function(quelt_shared_code_as_cxx)
  set_source_files_properties(${ARGN} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-x;c++")
endfunction()
