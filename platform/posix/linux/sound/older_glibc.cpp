// The sound card player runs with the glibc of the machine it is on, as
// libasound does, and built here against a newer glibc it still starts on
// glibc 2.17 and later (x86_64 and arm64 alike): the calls to which glibc
// 2.34 gave a new version are bound to their oldest one, which glibc keeps
// beside the new one, and no call needs a version after 2.17.
// - dlopen and dlsym, which came from libdl into glibc itself in 2.34.
// - __libc_start_main: glibc 2.34's start-up code (crt1.o) calls it by its
//   new version and leaves the program's constructors to it. Here the
//   start-up code's call comes to this program's own __libc_start_main,
//   which calls the oldest version with the constructors run as the older
//   start-up code ran them (its __libc_csu_init): _init, then the init
//   array. A newer glibc takes that as a program of an older one, and runs
//   them the same way.
// - clock_gettime and clock_nanosleep are in glibc itself since 2.17.
// test_sound checks the versions the built player needs.
#include "platform/posix/linux/sound/older_glibc.h"

#include <dlfcn.h>

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))

using Main = int (*)(int, char **, char **);
using Constructor = void (*)(int, char **, char **);

extern "C" {
void *oldest_dlopen(const char *name, int flags);
void *oldest_dlsym(void *library, const char *name);
int oldest_libc_start_main(Main main, int argc, char **argv, Constructor init, void (*fini)(),
                           void (*rtld_fini)(), void *stack_end);
#if defined(__x86_64__)
__asm__(".symver oldest_dlopen,dlopen@GLIBC_2.2.5");
__asm__(".symver oldest_dlsym,dlsym@GLIBC_2.2.5");
__asm__(".symver oldest_libc_start_main,__libc_start_main@GLIBC_2.2.5");
#else
__asm__(".symver oldest_dlopen,dlopen@GLIBC_2.17");
__asm__(".symver oldest_dlsym,dlsym@GLIBC_2.17");
__asm__(".symver oldest_libc_start_main,__libc_start_main@GLIBC_2.17");
#endif

// From crti.o and the linker.
void _init();
extern const Constructor __init_array_start[] __attribute__((visibility("hidden")));
extern const Constructor __init_array_end[] __attribute__((visibility("hidden")));
}

namespace {

void run_constructors(int argc, char **argv, char **envp)
{
    _init();
    for (const Constructor *constructor = __init_array_start; constructor < __init_array_end;
         ++constructor)
        (*constructor)(argc, argv, envp);
}

}  // namespace

// The destructors need nothing: the dynamic loader runs them, with every
// glibc, from the program's own fini array. Hidden, so that it is the
// start-up code's alone, and no lookup of the dynamic loader finds it.
extern "C" __attribute__((visibility("hidden"))) int
__libc_start_main(Main main, int argc, char **argv, Constructor, void (*)(), void (*rtld_fini)(),
                  void *stack_end)
{
    return oldest_libc_start_main(main, argc, argv, run_constructors, nullptr, rtld_fini,
                                  stack_end);
}

void *open_library(const char *name, int flags)
{
    return oldest_dlopen(name, flags);
}

void *library_entry(void *library, const char *name)
{
    return oldest_dlsym(library, name);
}

#else

void *open_library(const char *name, int flags)
{
    return dlopen(name, flags);
}

void *library_entry(void *library, const char *name)
{
    return dlsym(library, name);
}

#endif
