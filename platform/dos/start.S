# Start-up of a .COM program: DOS loads the file at offset 100h of one 64 KB
# segment with CS = DS = ES = SS and SP near the top. The C++ code is 16-bit
# code with 32-bit addressing (.code16gcc), so the high half of ESP must be
# zero before the first call.
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    movzwl  %sp, %esp
    cld
    # DOS does not clear memory: zero .bss ourselves.
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb
    calll   DosMain
    # The exit code is in AL.
    movb    $0x4C, %ah
    int     $0x21

    .section .note.GNU-stack, "", @progbits
