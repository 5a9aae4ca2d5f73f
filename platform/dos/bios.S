# The console backend on the PC BIOS (platform/backend.h), the display check
# and the break and critical-error handlers, as plain 16-bit code: written
# in C++ (.code16gcc) every instruction carries 32-bit prefixes, and these
# routines are mostly register loads around an interrupt.
#
# Called from C++ with a 16-bit call (platform/dos/near-calls.sh) and
# -mregparm=3: the arguments arrive in AX, DX and CX (the low halves of EAX,
# EDX, ECX), the result goes back in AL or AX, EBX, ESI, EDI and EBP are
# kept, and each routine ends with a 16-bit ret. The names are the C++ names
# of the declarations in platform/backend.h and bios.h: a declaration that
# changes fails the link.
# GS holds the BIOS data area (0040h) from the start-up code on; FS holds the
# video memory segment.
    .code16
    .text

# Int 10h; some BIOSes destroy BP in the scroll service.
.macro VIDEO
    pushw   %bp
    int     $0x10
    popw    %bp
.endm

# AL: the rows of the mode now set, from the BIOS data area (byte 84h, rows
# minus one). Old CGA and MDA BIOSes leave it 0: they only know 25 rows.
RowsFromBios:
    movb    %gs:0x84, %al
    orb     %al, %al
    jnz     1f
    movb    $24, %al
1:  incb    %al
    cmpb    $50, %al
    jbe     2f
    movb    $50, %al
2:  movb    %al, Rows
    ret
    .size   RowsFromBios, . - RowsFromBios

# A monochrome display (MDA, Hercules, a monochrome EGA or VGA), which
# cannot show the colour form at B800h, ends the program through RefuseToRun
# (start.S), with int 1Bh put back first. CGA passes: it shows the form on 25
# rows. Asked only when the form is about to be drawn, so a PC that is
# already installed ends as usual whatever its display.
CheckDisplay:
    pushw   %bx
    movb    $0x0F, %ah
    VIDEO
    andb    $0x7F, %al
    cmpb    $7, %al
    je      .Lmono
    # VGA and MCGA name the active display: 1 MDA, 5 EGA, 7 VGA and 0Bh
    # MCGA are the monochrome ones.
    movw    $0x1A00, %ax
    VIDEO
    cmpb    $0x1A, %al
    jne     .Lega
    cmpb    $1, %bl
    je      .Lmono
    cmpb    $5, %bl
    je      .Lmono
    cmpb    $7, %bl
    je      .Lmono
    cmpb    $0x0B, %bl
    je      .Lmono
    jmp     .Lcolour
    # EGA: BL comes back changed, BH 1 for a monochrome monitor.
.Lega:
    movb    $0x12, %ah
    movb    $0x10, %bl
    VIDEO
    cmpb    $0x10, %bl
    je      .Lcga
    orb     %bh, %bh
    jnz     .Lmono
    jmp     .Lcolour
    # CGA or MDA: the equipment word says which display the BIOS set up.
.Lcga:
    movb    %gs:0x10, %al
    andb    $0x30, %al
    cmpb    $0x30, %al
    je      .Lmono
.Lcolour:
    popw    %bx
    ret
.Lmono:
    call    UnhookBreak
    movw    $DisplayRefusedText, %ax
    jmp     RefuseToRun
    .size   CheckDisplay, . - CheckDisplay

# u8 VideoStart(u8& column, u8& row): adopts the mode in use (a graphics or
# unknown one becomes mode 3) and reports its rows and the cursor.
    .globl _Z10VideoStartRhS_
_Z10VideoStartRhS_:
    pushw   %bx
    pushw   %si
    pushw   %di
    movw    %ax, %si
    movw    %dx, %di
    movb    $0x0F, %ah
    VIDEO
    andb    $0x7F, %al
    cmpb    $3, %al
    jbe     1f
    cmpb    $7, %al
    je      1f
    movw    $0x0003, %ax
    VIDEO
    movb    $3, %al
1:  movw    $0xB800, %dx
    cmpb    $7, %al
    jne     2f
    movb    $0xB0, %dh
2:  movw    %dx, %fs
    call    RowsFromBios
    movb    $0x03, %ah
    xorb    %bh, %bh
    VIDEO
    incb    %dl
    cmpb    $80, %dl
    jbe     3f
    movb    $80, %dl
3:  movb    %dl, (%si)
    incb    %dh
    movb    Rows, %al
    cmpb    %al, %dh
    jbe     4f
    movb    %al, %dh
4:  movb    %dh, (%di)
    popw    %di
    popw    %si
    popw    %bx
    ret
    .size   _Z10VideoStartRhS_, . - _Z10VideoStartRhS_

# u8 VideoSetMode(u16 mode): mode 3, or 259 = mode 3 with the ROM 8-by-8
# font (50 rows on VGA, 43 on EGA, ignored on CGA). Returns the rows.
    .globl _Z12VideoSetModet
_Z12VideoSetModet:
    pushw   %bx
    pushw   %ax
    cmpw    $259, %ax
    jne     0f
    call    CheckDisplay
0:  movw    $0x0003, %ax
    VIDEO
    popw    %ax
    cmpw    $259, %ax
    jne     1f
    movw    $0x1112, %ax
    xorb    %bl, %bl
    VIDEO
    # The BIOS leaves the cursor on the scan lines of the old, taller cell,
    # below the 8 lines of the new one, where it cannot be seen: put it on
    # the cell's last two lines. Mode 3 brings back the usual shape itself.
    movb    $0x01, %ah
    movw    $0x0607, %cx
    VIDEO
1:  movw    $0xB800, %ax
    movw    %ax, %fs
    call    RowsFromBios
    popw    %bx
    ret
    .size   _Z12VideoSetModet, . - _Z12VideoSetModet

# void VideoPutCell(u8 column, u8 row, u16 cell): AL column, DL row, CX the
# cell (character, attribute).
    .globl _Z12VideoPutCellhht
_Z12VideoPutCellhht:
    pushw   %bx
    movb    %al, %bl
    movb    %dl, %al
    decb    %al
    movb    $80, %ah
    mulb    %ah
    xorb    %bh, %bh
    decb    %bl
    addw    %bx, %ax
    addw    %ax, %ax
    movw    %ax, %bx
    movw    %cx, %fs:(%bx)
    popw    %bx
    ret
    .size   _Z12VideoPutCellhht, . - _Z12VideoPutCellhht

# void VideoScrollUp(u8 attr): every row up by one, the bottom row blank.
    .globl _Z13VideoScrollUph
_Z13VideoScrollUph:
    pushw   %bx
    movb    %al, %bh
    movw    $0x0601, %ax
    xorw    %cx, %cx
    movb    Rows, %dh
    decb    %dh
    movb    $79, %dl
    VIDEO
    popw    %bx
    ret
    .size   _Z13VideoScrollUph, . - _Z13VideoScrollUph

# void VideoSetCursor(u8 column, u8 row).
    .globl _Z14VideoSetCursorhh
_Z14VideoSetCursorhh:
    pushw   %bx
    movb    %dl, %dh
    decb    %dh
    movb    %al, %dl
    decb    %dl
    xorb    %bh, %bh
    movb    $0x02, %ah
    VIDEO
    popw    %bx
    ret
    .size   _Z14VideoSetCursorhh, . - _Z14VideoSetCursorhh

# u16 KeyRead(): the enhanced keyboard service, so F11, F12 and the grey
# keys are not dropped; grey keys carry E0h where other keys have 0. The
# BIOS's 0000h break marker and Ctrl-C count as Ctrl-Break.
    .globl _Z7KeyReadv
_Z7KeyReadv:
    movb    $0x10, %ah
    int     $0x16
    orw     %ax, %ax
    jz      1f
    cmpb    $3, %al
    jne     2f
1:  movb    $1, BreakRaised
2:  cmpb    $0xE0, %al
    jne     3f
    orb     %ah, %ah
    jz      3f
    xorb    %al, %al
3:  ret
    .size   _Z7KeyReadv, . - _Z7KeyReadv

# void KeyFlush(): drops every key typed ahead.
    .globl _Z8KeyFlushv
_Z8KeyFlushv:
1:  movb    $0x11, %ah
    int     $0x16
    jz      2f
    movb    $0x10, %ah
    int     $0x16
    jmp     1b
2:  ret
    .size   _Z8KeyFlushv, . - _Z8KeyFlushv

# void TimerWait(u16 milliseconds): int 15h AH=86h, or, where the BIOS has
# no wait service (older ones), counting timer ticks, 18.2 a second.
    .globl _Z9TimerWaitt
_Z9TimerWaitt:
    pushw   %bx
    pushw   %ax
    movw    $1000, %cx
    mulw    %cx
    movw    %dx, %cx
    movw    %ax, %dx
    movb    $0x86, %ah
    int     $0x15
    popw    %ax
    jnc     2f
    movw    $91, %cx
    mulw    %cx
    addw    $4999, %ax
    adcw    $0, %dx
    movw    $5000, %cx
    divw    %cx
    movw    %gs:0x6C, %bx
1:  movw    %gs:0x6C, %dx
    subw    %bx, %dx
    cmpw    %ax, %dx
    jb      1b
2:  popw    %bx
    ret
    .size   _Z9TimerWaitt, . - _Z9TimerWaitt

# bool BreakPending(): Ctrl-Break raises int 1Bh the moment it is pressed;
# a Ctrl-C or a break marker in the keyboard buffer counts once it is read.
    .globl _Z12BreakPendingv
_Z12BreakPendingv:
    movb    BreakRaised, %al
    ret
    .size   _Z12BreakPendingv, . - _Z12BreakPendingv

# void ProgramExit(u8 code): puts int 1Bh back (DOS restores 23h and 24h
# itself, not 1Bh) and ends the program.
    .globl _Z11ProgramExith
_Z11ProgramExith:
    call    UnhookBreak
    movb    $0x4C, %ah
    int     $0x21
    .size   _Z11ProgramExith, . - _Z11ProgramExith

# Puts int 1Bh back if it was hooked; keeps AX.
UnhookBreak:
    cmpb    $0, Hooked
    je      1f
    pushw   %ax
    pushw   %ds
    ldsw    SavedBreak, %dx
    movw    $0x251B, %ax
    int     $0x21
    popw    %ds
    popw    %ax
1:  ret
    .size   UnhookBreak, . - UnhookBreak

# void HookInterrupts(): int 1Bh, 23h and 24h.
    .globl _Z14HookInterruptsv
_Z14HookInterruptsv:
    pushw   %bx
    pushw   %es
    movw    $0x351B, %ax
    int     $0x21
    movw    %bx, SavedBreak
    movw    %es, SavedBreak + 2
    popw    %es
    movb    $1, Hooked
    movw    $0x251B, %ax
    movw    $OnBreakInterrupt, %dx
    int     $0x21
    movw    $0x2523, %ax
    int     $0x21
    movw    $0x2524, %ax
    movw    $OnCriticalError, %dx
    int     $0x21
    popw    %bx
    ret
    .size   _Z14HookInterruptsv, . - _Z14HookInterruptsv

# The handlers run with whatever DS the interrupted code had, so they reach
# the program's data through CS (in a .COM program CS = DS).
#
# Int 1Bh (BIOS Ctrl-Break) and int 23h (DOS Ctrl-C): only note the break.
# The program acts on it at its next key read or text write, so DOS never
# ends it in the middle of a write; IRET from 23h tells DOS to carry on.
OnBreakInterrupt:
    movb    $1, %cs:BreakRaised
    iret
    .size   OnBreakInterrupt, . - OnBreakInterrupt

# Int 24h (critical error, e.g. drive not ready): never ask the user "Abort,
# Retry, Fail?". Note the error number and fail the call at once.
OnCriticalError:
    movw    %di, %cs:CriticalCode
    movb    $3, %al
    iret
    .size   OnCriticalError, . - OnCriticalError

    .section .rodata
DisplayRefusedText:
    .ascii  "EGA or VGA colour display.\r\n$"

    .data
Rows:   .byte 25

    .bss
    .globl BreakRaised, CriticalCode
BreakRaised:    .byte 0
Hooked:         .byte 0
    .balign 2
CriticalCode:   .word 0
SavedBreak:     .word 0, 0

    .section .note.GNU-stack, "", @progbits
