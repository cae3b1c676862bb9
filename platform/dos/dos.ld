/* QUELTCFG.COM: one flat image that DOS loads at offset 100h of a segment of
   its own, start-up code first. The zero-initialised data and the stack
   follow the image in the same 64 KiB. size_budget, the most the image may
   take, comes from the build. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

stack_room = 0x1000;

SECTIONS
{
    . = 0x100;
    .text : {
        *(.text.start)
        *(.text.startup .text.startup.*)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;
    /DISCARD/ : { *(.eh_frame) *(.comment) *(.note*) }
}

ASSERT(__image_end - 0x100 <= size_budget,
       "QUELTCFG.COM is larger than its size budget")
ASSERT(__bss_end <= 0x10000 - stack_room,
       "QUELTCFG.COM leaves no room for its stack in the 64 KiB of a .COM program")
