# Interrupt handlers. They run with whatever DS the interrupted code had, so
# they reach the program's data through CS (in a .COM program CS = DS).
    .code16
    .text
    .globl OnBreakInterrupt, OnCriticalError

# Int 1Bh (BIOS Ctrl-Break) and int 23h (DOS Ctrl-C): only note the break.
# The program acts on it at its next key read or text write, so DOS never
# ends it in the middle of a write; IRET from 23h tells DOS to carry on.
OnBreakInterrupt:
    movb    $1, %cs:BreakRaised
    iret

# Int 24h (critical error, e.g. drive not ready): never ask the user "Abort,
# Retry, Fail?". Note the error number and fail the call at once.
OnCriticalError:
    movw    %di, %cs:CriticalCode
    movb    $3, %al
    iret

    .bss
    .globl BreakRaised, CriticalCode
BreakRaised:    .byte 0
    .balign 2
CriticalCode:   .word 0

    .section .note.GNU-stack, "", @progbits
