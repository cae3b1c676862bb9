# The toolchain of QUELTCFG.COM, for a machine with no operating system
# that CMake knows: bcc (Debian's bcc, elsewhere dev86 or linux86), which
# compiles the shared code as C89 into 8086 code and assembles it with
# as86, nasm for the DOS layer (8086 assembly, as86 objects), and ld86,
# which links them into a flat image. cmake/dos.cmake names the three in
# CMAKE_C_COMPILER, CMAKE_ASM_NASM_COMPILER and CMAKE_LINKER;
# platform/dos/CMakeLists.txt holds the flags.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR 8086)

# bcc is no compiler CMake knows, and there is no C library to link a test
# program against: CMake neither identifies nor tries it.
set(CMAKE_C_COMPILER_ID_RUN TRUE)
set(CMAKE_C_COMPILER_WORKS TRUE)
set(CMAKE_C_COMPILER_ID bcc)

set(CMAKE_ASM_NASM_OBJECT_FORMAT as86)
