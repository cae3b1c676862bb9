/* The words and types of the shared code (dialogue/, settings/ and
   platform.h) as both of its compilers read them. g++ compiles it as
   C++17; bcc compiles it as C89 for QUELTCFG.COM, and has no <stdint.h>,
   no bool and no [[noreturn]], and gets const wrong, so there these stand
   in and const is left out: the program never writes what it declares
   const. bcc's int is 16 bits and its long 32. */
#ifndef PLATFORM_PORTABLE_H
#define PLATFORM_PORTABLE_H

#ifdef __cplusplus

#include <stdint.h>

#define NO_RETURN [[noreturn]]

#else

typedef unsigned char uint8_t;
typedef unsigned int uint16_t;
typedef unsigned long uint32_t;

typedef unsigned char bool;
#define false 0
#define true 1

#define const
#define NO_RETURN

#endif

#endif
