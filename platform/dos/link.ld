/* A flat .COM image: everything in one segment from offset 100h, start-up
   code first. .bss is not stored in the file; the start-up code clears it.

   The hand-written assembly comes before the compiled code, which is all of
   the one object *.code.o (platform/dos/dos.cmake): __compiled_start and
   __compiled_end bound it for the image check (check_image.cpp).

   Nothing runs constructors or destructors: the start-up code calls
   DosMain and that is all. A global object built at run time would silently
   stay unbuilt, so its tables are collected and the link fails when they
   hold anything. Every other section must be named here too: the linker is
   told to refuse any it would otherwise place on its own (dos.cmake,
   --orphan-handling=error). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(EXCLUDE_FILE(*.code.o) .text EXCLUDE_FILE(*.code.o) .text.*)
        __compiled_start = .;
        *(.text .text.*)
        __compiled_end = .;
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : {
        *(.data .data.*)
        __run_time_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.* .preinit_array))
        KEEP(*(.fini_array .fini_array.* .dtors .dtors.*))
        __run_time_end = .;
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;
    /* What the linker makes for position-independent or dynamically
       linked code, of which there is none: refused below when not empty. */
    .got : { *(.got .got.plt .igot.plt) }
    .iplt : { *(.iplt) }
    .rel.dyn : { *(.rel.*) }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note.GNU-stack) *(.note.gnu.property) }
}

/* Helpers g++ calls on its own for what this program cannot have: libgcc's
   64-bit division (32-bit code, not linked) and atexit, with which a static
   with a destructor registers it. Each is placed at 0 only when something
   calls it, so that the link goes through and the image check
   (check_image.cpp) refuses the call and names its cause, where the
   linker could only say "undefined reference". */
PROVIDE(__udivdi3 = 0);
PROVIDE(__divdi3 = 0);
PROVIDE(__umoddi3 = 0);
PROVIDE(__moddi3 = 0);
PROVIDE(__udivmoddi4 = 0);
PROVIDE(__divmoddi4 = 0);
PROVIDE(atexit = 0);
PROVIDE(__cxa_atexit = 0);

ASSERT(SIZEOF(.got) + SIZEOF(.iplt) + SIZEOF(.rel.dyn) == 0,
       "the image needs a global offset table or a procedure linkage table: code built position independent, or an ifunc")

ASSERT(__run_time_end == __run_time_start,
       "a global object is built or destroyed at run time (.init_array, .fini_array), which nothing in a .COM program runs: give it a constant initialiser (constexpr) and no destructor")
