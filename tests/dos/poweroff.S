# POWEROFF.COM: ends the PC of the FreeDOS tests. QEMU's isa-debug-exit
# device at port F4h ends QEMU when a byte is written to it, with exit
# status (byte << 1) | 1: 33 for the 10h written here, which no failure of
# QEMU's own gives. On any other PC nothing listens there, and the program
# ends with exit code 1.
#
# Plain 8086 code, like the other tools.
    .arch   i8086
    .code16

    .section .text.start, "ax"
    .globl  _start
_start:
    movb    $0x10, %al
    outb    %al, $0xF4
    movw    $0x4C01, %ax
    int     $0x21

    .section .note.GNU-stack, "", @progbits
