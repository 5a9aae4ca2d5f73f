# Start-up of a .COM program: DOS loads the file at offset 100h of one 64 KB
# segment with CS = DS = ES = SS and SP near the top. The C++ code is 16-bit
# code with 32-bit registers and addressing (.code16gcc), which an 8086 or a
# 286 cannot run: until the processor is known to be a 386 or later, only
# 8086 instructions may be used.
    .code16
# The memory the program needs, in KB: DOS gives a .COM program its largest
# free block, and when that is under 64 KB the stack pointer starts at the
# block's end instead of FFFEh. Below it go the image, its data and the
# stack; the image check (check_image.cpp) takes LowestStackStart as the
# stack's start and fails the build when the deepest stack would not fit
# there, so the figure is raised here, where the refusal names it.
#define MEMORY_KB 10
#define TEXT(x) #x
#define NUMBER_TEXT(x) TEXT(x)
    .globl LowestStackStart
    .set    LowestStackStart, MEMORY_KB * 1024 - 2
    .section .text.start, "ax"
    .globl _start, RefuseToRun, CpuCheckBranch
_start:
    # The flag bits 12-15 tell the processors apart: an 8086, 8088 or 80186
    # cannot clear them (all read back as 1), a 286 in real mode cannot set
    # bits 12-14 (they read back as 0); a 386 can do both. Interrupts stay
    # off while the trial values are loaded.
    pushf
    xorw    %ax, %ax
    pushw   %ax
    popf
    pushf
    popw    %ax
    movw    $0x7000, %cx
    pushw   %cx
    popf
    pushf
    popw    %cx
    popf
    notw    %ax
    andw    %cx, %ax
    testb   $0x70, %ah
    .size   _start, . - _start
CpuCheckBranch:
    jnz     1f
    movw    $CpuRefusedText, %ax
    .size   CpuCheckBranch, . - CpuCheckBranch
# Ends the program with exit code 2 after one line on the DOS console,
# "INSTALL needs " and what AX points to (ending in '$'). 8086 code,
# reached from the check above and from the DOS version and display checks
# (bios.S).
RefuseToRun:
    pushw   %ax
    movw    $NeedsText, %dx
    movb    $0x09, %ah
    int     $0x21
    popw    %dx
    movb    $0x09, %ah
    int     $0x21
    movw    $0x4C02, %ax
    int     $0x21
1:
    # Before anything is hooked or drawn: the stack must start inside the
    # memory block DOS gave, and leave room below it for the program's data
    # and the stack it needs. The block's size, in paragraphs, is in its
    # memory control block, the paragraph before the program (PSP:0002,
    # which some DOSes set to the top of memory instead, cannot tell).
    # DOSBox starts SP at FFFEh whatever the block's size, over memory the
    # program does not own, so SP goes no higher than the block's end.
    movzwl  %sp, %esp
    movw    %cs, %ax
    decw    %ax
    movw    %ax, %fs
    movzwl  %fs:3, %ecx
    shll    $4, %ecx
    subl    $2, %ecx
    cmpl    %ecx, %esp
    jbe     2f
    movl    %ecx, %esp
2:  movw    $MemoryRefusedText, %ax
    cmpw    $LowestStackStart, %sp
    jb      RefuseToRun
    cld
    # GS: the BIOS data area, for good (the compiler never uses GS).
    movw    $0x40, %ax
    movw    %ax, %gs
    # DOS does not clear memory: zero .bss ourselves.
    movw    $__bss_start, %di
    movw    $__bss_size, %cx
    xorb    %al, %al
    rep stosb
    # DosMain never returns: it ends the program with ProgramExit. The
    # image check (check_image.cpp) refuses a DosMain that can return, as
    # its return would run on into whatever the linker put next.
    call    DosMain
    .size   RefuseToRun, . - RefuseToRun

    .section .rodata.start, "a"
NeedsText:
    .ascii  "INSTALL needs $"
CpuRefusedText:
    .ascii  "an 80386 or later processor.\r\n$"
MemoryRefusedText:
    .ascii  NUMBER_TEXT(MEMORY_KB) " KB of free memory.\r\n$"

    .section .note.GNU-stack, "", @progbits
