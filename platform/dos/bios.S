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

# The gates: int 10h, 16h and 21h for every routine here and in int21.S.
# The compiled code keeps 32-bit values in EBX, ESI, EDI and EBP across
# calls and addresses memory through all 32 bits of a register, while a
# BIOS or a resident program may use the 32-bit registers and keep only
# their 16-bit halves. So every register comes back whole as it was,
# except the results in AX, BX, CX and DX (their upper halves as they were)
# and the flags. BP comes back too, which some BIOSes destroy in the
# scroll service. The image check (check_image.cpp) refuses an int
# anywhere else but where the program ends.
# In a section of their own, so that a program using only int21.S does not
# take the whole console with them.
    .section .text.gates, "ax"
    .globl Video, Keyboard, Dos
Video:
    pushal
    int     $0x10
    jmp     KeepRegisters
    .size   Video, . - Video
Keyboard:
    pushal
    int     $0x16
    jmp     KeepRegisters
    .size   Keyboard, . - Keyboard
Dos:
    pushal
    int     $0x21
# The results into the saved EAX, EBX, ECX and EDX (pushal put them at
# 28, 16, 24 and 20), then everything back.
KeepRegisters:
    movw    %sp, %bp
    movw    %ax, 28(%bp)
    movw    %bx, 16(%bp)
    movw    %cx, 24(%bp)
    movw    %dx, 20(%bp)
    popal
    ret
    .size   Dos, . - Dos

    .text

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
    call    Video
    andb    $0x7F, %al
    cmpb    $7, %al
    je      .Lmono
    # VGA and MCGA name the active display in BL: 1 MDA, 5 EGA, 7 VGA and
    # 0Bh MCGA are the monochrome ones, bits 1, 5, 7 and 11 of 08A2h (the
    # bit test takes BL modulo 16: FFh, unknown, is bit 15, a colour one).
    movw    $0x1A00, %ax
    call    Video
    cmpb    $0x1A, %al
    jne     .Lega
    movw    $0x08A2, %ax
    btw     %bx, %ax
    jmp     .Lverdict
    # EGA: BL comes back changed, BH 1 for a monochrome monitor (carry).
.Lega:
    movb    $0x12, %ah
    movb    $0x10, %bl
    call    Video
    cmpb    $0x10, %bl
    je      .Lcga
    negb    %bh
    jmp     .Lverdict
    # CGA or MDA: the equipment word says which display the BIOS set up,
    # 30h a monochrome one (carry).
.Lcga:
    movb    %gs:0x10, %al
    andb    $0x30, %al
    addb    $0xD0, %al
    # Carry: a monochrome display.
.Lverdict:
    popw    %bx
    jc      .Lmono
    ret
.Lmono:
    call    UnhookBreak
    movw    $DisplayRefusedText, %ax
    jmp     RefuseToRun
    .size   CheckDisplay, . - CheckDisplay

# void CheckDosVersion(): ends the program through RefuseToRun (start.S)
# below DOS 3.0, before anything is hooked, read or written. The
# critical-error handler's answers (below) and function 5Ah (int21.S) are
# DOS 3.0 additions (Ralf Brown's Interrupt List: INT 24h action 03h "fail
# system call in progress (DOS 3+)", INT 21h AH=5Ah "DOS 3.0+"). Function
# 30h: AL the major version, 0 on DOS 1.x; BX and CX the OEM and serial.
    .globl _Z15CheckDosVersionv
_Z15CheckDosVersionv:
    pushw   %bx
    movb    $0x30, %ah
    call    Dos
    popw    %bx
    cmpb    $3, %al
    movw    $DosRefusedText, %ax
    jb      RefuseToRun
    ret
    .size   _Z15CheckDosVersionv, . - _Z15CheckDosVersionv

# u8 VideoStart(u8& column, u8& row): adopts the mode in use (a graphics or
# unknown one becomes mode 3) and reports its rows and the cursor. The BIOS
# keeps the mode at 49h of its data area and the cursor of page 0 at 50h
# (column) and 51h (row).
    .globl _Z10VideoStartRhS_
_Z10VideoStartRhS_:
    pushw   %si
    pushw   %dx
    pushw   %ax
    movb    %gs:0x49, %al
    cmpb    $3, %al
    jbe     1f
    cmpb    $7, %al
    je      1f
    movw    $0x0003, %ax
    call    Video
    movb    $3, %al
1:  movw    $0xB800, %dx
    cmpb    $7, %al
    jne     2f
    movb    $0xB0, %dh
2:  movw    %dx, %fs
    call    RowsFromBios
    movw    %gs:0x50, %dx
    incb    %dl
    cmpb    $80, %dl
    jbe     3f
    movb    $80, %dl
3:  popw    %si
    movb    %dl, (%si)
    incb    %dh
    cmpb    %al, %dh
    jbe     4f
    movb    %al, %dh
4:  popw    %si
    movb    %dh, (%si)
    popw    %si
    ret
    .size   _Z10VideoStartRhS_, . - _Z10VideoStartRhS_

# u8 VideoSetMode(u16 mode): mode 3, or 259 = mode 3 with the ROM 8-by-8
# font (50 rows on VGA, 43 on EGA, ignored on CGA): AH 1. Returns the rows.
    .globl _Z12VideoSetModet
_Z12VideoSetModet:
    pushw   %bx
    pushw   %ax
    testb   %ah, %ah
    jz      0f
    call    CheckDisplay
0:  movw    $0x0003, %ax
    call    Video
    popw    %ax
    testb   %ah, %ah
    jz      1f
    movw    $0x1112, %ax
    xorb    %bl, %bl
    call    Video
    # The BIOS leaves the cursor on the scan lines of the old, taller cell,
    # below the 8 lines of the new one, where it cannot be seen: put it on
    # the cell's last two lines. Mode 3 brings back the usual shape itself.
    movb    $0x01, %ah
    movw    $0x0607, %cx
    call    Video
1:  pushw   $0xB800
    popw    %fs
    popw    %bx
    jmp     RowsFromBios
    .size   _Z12VideoSetModet, . - _Z12VideoSetModet

# void VideoPutCell(u8 column, u8 row, u16 cell): AL column, DL row, CX the
# cell (character, attribute), at ((row - 1) * 80 + column - 1) * 2.
# u16 VideoGetCell(u8 column, u8 row): the cell there, in AX.
    .globl _Z12VideoPutCellhht, _Z12VideoGetCellhh
_Z12VideoPutCellhht:
    pushw   %bx
    call    CellOffset
    movw    %cx, %fs:-162(%bx)
    popw    %bx
    ret
    .size   _Z12VideoPutCellhht, . - _Z12VideoPutCellhht
_Z12VideoGetCellhh:
    pushw   %bx
    call    CellOffset
    movw    %fs:-162(%bx), %ax
    popw    %bx
    ret
    .size   _Z12VideoGetCellhh, . - _Z12VideoGetCellhh
# BX the cell's offset plus 162, from AL column and DL row.
CellOffset:
    xchgw   %ax, %dx
    movb    $160, %ah
    mulb    %ah
    xorb    %dh, %dh
    addw    %dx, %ax
    addw    %dx, %ax
    xchgw   %ax, %bx
    ret
    .size   CellOffset, . - CellOffset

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
    call    Video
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
    call    Video
    popw    %bx
    ret
    .size   _Z14VideoSetCursorhh, . - _Z14VideoSetCursorhh

# u16 KeyRead(): the enhanced keyboard service, so F11, F12 and the grey
# keys are not dropped; grey keys carry E0h where other keys have 0. The
# BIOS's 0000h break marker and Ctrl-C are judged by NextKey
# (platform/console.cpp).
    .globl _Z7KeyReadv
_Z7KeyReadv:
    movb    $0x10, %ah
    call    Keyboard
    cmpb    $0xE0, %al
    jne     3f
    orb     %ah, %ah
    jz      3f
    xorb    %al, %al
3:  ret
    .size   _Z7KeyReadv, . - _Z7KeyReadv

# void KeyFlush(): drops every key typed ahead, all the words between the
# BIOS buffer's head (1Ah) and its tail (1Ch): the head moves to the tail.
    .globl _Z8KeyFlushv
_Z8KeyFlushv:
    movw    %gs:0x1C, %ax
    movw    %ax, %gs:0x1A
    ret
    .size   _Z8KeyFlushv, . - _Z8KeyFlushv

# void TimerWait(u16 milliseconds): counts the BIOS timer's ticks (the word
# at 6Ch), 18.2 a second, rounded up: milliseconds * 91 / 5000.
    .globl _Z9TimerWaitt
_Z9TimerWaitt:
    pushw   %bx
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
    popw    %bx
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

# void RefuseStartDir(): the start directory cannot be read, so the run
# could not make it current again at the end: one line and exit code 2,
# with int 1Bh put back first, before anything is drawn.
    .globl _Z14RefuseStartDirv
_Z14RefuseStartDirv:
    call    UnhookBreak
    movw    $StartDirRefusedText, %ax
    jmp     RefuseToRun
    .size   _Z14RefuseStartDirv, . - _Z14RefuseStartDirv

# Puts int 1Bh back as HookInterrupts found it, writing the vector table
# itself in one 32-bit move (an interrupt sees the old vector or the new,
# never half of each): the critical-error handler calls this too, and may
# call no DOS function that sets a vector. Called only once HookInterrupts
# has run (DosMain's first call); keeps every register but EAX's upper half.
# It also clears the BIOS's break flag (bit 7 of 0040:0071), which the
# BIOS sets at every Ctrl-Break beside calling int 1Bh: a break the program
# took is over, and DOS and the shell act on that flag once the program has
# ended (FreeDOS writes a second "^C", or asks to end the batch file).
    .globl UnhookBreak
UnhookBreak:
    pushw   %ds
    pushw   %ax
    pushw   $0
    popw    %ds
    andb    $0x7F, 0x471
    movl    %cs:SavedBreak, %eax
    movl    %eax, 0x1B * 4
    popw    %ax
    popw    %ds
    ret
    .size   UnhookBreak, . - UnhookBreak

# void HookInterrupts(): int 1Bh, 23h and 24h, set in the vector table
# itself like UnhookBreak (DOS puts 23h and 24h back from the program
# segment prefix when the program ends, however they were set).
    .globl _Z14HookInterruptsv
_Z14HookInterruptsv:
    pushw   %ds
    pushw   $0
    popw    %ds
    movl    0x1B * 4, %eax
    movl    %eax, %cs:SavedBreak
    movw    %cs, %ax
    shll    $16, %eax
    movw    $OnBreakInterrupt, %ax
    movl    %eax, 0x1B * 4
    movl    %eax, 0x23 * 4
    movw    $OnCriticalError, %ax
    movl    %eax, 0x24 * 4
    popw    %ds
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
# Retry, Fail?". Note the error number and fail the call at once (AL 3)
# where DOS allows that (AH bit 3). Where it does not, end the program
# (Abort, AL 2: DOS would make Fail that anyway) with int 1Bh put back
# first. Retry could wait for ever on a drive nobody will fix, and Ignore
# would report a failed write as done.
    .globl OnCriticalError
OnCriticalError:
    movw    %di, %cs:CriticalCode
    testb   $0x08, %ah
    movb    $3, %al
    jnz     1f
    call    UnhookBreak
    movb    $2, %al
1:  iret
    .size   OnCriticalError, . - OnCriticalError

    .section .rodata
DosRefusedText:
    .ascii  "MS-DOS 3.0 or later.\r\n$"
DisplayRefusedText:
    .ascii  "a colour display.\r\n$"
StartDirRefusedText:
    .ascii  "to read its start directory.\r\n$"

    .data
Rows:   .byte 25

    .bss
    .globl BreakRaised, CriticalCode
BreakRaised:    .byte 0
    .balign 2
CriticalCode:   .word 0
SavedBreak:     .word 0, 0

    .section .note.GNU-stack, "", @progbits
