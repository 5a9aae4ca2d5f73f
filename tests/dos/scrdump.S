# SCRDUMP.COM: writes the text screen to the file named on its command line,
# so a test can read back on the host what the PC showed: one byte each for
# the rows, the cursor column and the cursor row (counted from 1), the video
# mode, and the first and last scan line of the cursor as the video card's
# CRT controller has them; the 4 bytes of the int 1Bh (Ctrl-Break) vector
# (offset, segment), so that a test sees whether a program left it hooked;
# the BIOS keyboard buffer's head and tail (40:1Ah, 40:1Ch) and its start
# and end (40:80h, 40:82h), a word each, so that it sees the keys a program
# left there for the shell;
# then every cell of video memory (character, attribute), at B000h in mode
# 7 and B800h otherwise. When the key watcher
# is resident (keywatch.S), its notes follow: their count, then each note;
# the watcher starts again with none.
# Exit code 1 when the file cannot be written.
#
# SCRDUMP /W makes the key watcher resident instead, for the programs run
# after it.
#
# Plain 8086 code with a start-up of its own, unlike the programs built from
# C++: it reads the screen an 8086 or a 286 left, where INSTALL.COM only
# says that it needs a 386.
    .arch   i8086
    .code16
    .section .text.start, "ax"
    .globl  _start
_start:
    cld
    # The file name, or /W.
    call    CommandWord
    cmpw    $CommandText + 2, %di
    jne     1f
    movw    CommandText, %ax
    andb    $0xDF, %ah
    cmpw    $'/' | 'W' << 8, %ax
    jne     1f
    jmp     KeyWatchInstall
1:
    # The header, from the BIOS data area (segment 40h). Old CGA and MDA
    # BIOSes leave the rows byte 0: they only know 25 rows.
    movw    $0x40, %ax
    movw    %ax, %es
    movb    %es:0x84, %al
    incb    %al
    cmpb    $1, %al
    jne     3f
    movb    $25, %al
3:  movb    %al, Dump
    movb    %es:0x50, %al
    incb    %al
    movb    %al, Dump + 1
    movb    %es:0x51, %al
    incb    %al
    movb    %al, Dump + 2
    movb    %es:0x49, %bl
    movb    %bl, Dump + 3
    # The cursor's scan lines: CRT controller registers 0Ah and 0Bh.
    movw    $0x3D4, %dx
    cmpb    $7, %bl
    jne     4f
    movb    $0xB4, %dl
4:  movb    $0x0A, %al
    call    Crtc
    movb    %al, Dump + 4
    movb    $0x0B, %al
    call    Crtc
    movb    %al, Dump + 5

    pushw   %ds
    popw    %es
    movw    $Dump + 6, %di
    xorw    %ax, %ax
    movw    $0x1B * 4, %si
    movw    $4, %cx
    call    CopyFar
    movw    $0x40, %ax
    movw    $0x1A, %si
    movb    $4, %cl
    call    CopyFar
    movw    $0x40, %ax
    movw    $0x80, %si
    movb    $4, %cl
    call    CopyFar

    # The cells: rows times 160 bytes.
    movb    Dump, %al
    movb    $160, %ah
    mulb    %ah
    movw    %ax, %cx
    movw    $0xB800, %ax
    cmpb    $7, %bl
    jne     5f
    movb    $0xB0, %ah
5:  xorw    %si, %si
    call    CopyFar
    # The watcher's count and notes, at the same offsets in its copy of this
    # program.
    call    KeyWatchSegment
    orw     %ax, %ax
    jz      5f
    movw    $KeyWatchCount, %si
    movw    $1, %cx
    call    CopyFar
    movb    -1(%di), %al
    movb    $8, %cl
    mulb    %cl
    movw    %ax, %cx
    movw    $KeyWatchTable, %si
    call    KeyWatchSegment
    call    CopyFar
    # Each note is handed out once: the next dump starts with none, so a
    # batch running several programs reads each one's own.
    pushw   %es
    movw    %ax, %es
    movb    $0, %es:KeyWatchCount
    popw    %es
5:  subw    $Dump, %di
    movw    %di, Size

    # Create, write, close; exit code 1 unless every byte was written.
    movb    $1, %bl
    movb    $0x3C, %ah
    xorw    %cx, %cx
    movw    $CommandText, %dx
    int     $0x21
    jc      7f
    movw    %ax, %bx
    movb    $0x40, %ah
    movw    Size, %cx
    movw    $Dump, %dx
    int     $0x21
    movb    $1, %dl
    jc      6f
    cmpw    %cx, %ax
    jne     6f
    xorb    %dl, %dl
6:  movb    $0x3E, %ah
    int     $0x21
    movb    %dl, %bl
7:  movb    %bl, %al
    movb    $0x4C, %ah
    int     $0x21

# Copies CX bytes from AX:SI to DI, leaving DI after them.
CopyFar:
    pushw   %ds
    movw    %ax, %ds
    rep movsb
    popw    %ds
    ret

# AL: CRT controller register AL (index port DX, data port DX + 1), its low
# five bits, the scan line numbers. Keeps DX.
Crtc:
    outb    %al, %dx
    incw    %dx
    inb     %dx, %al
    decw    %dx
    andb    $0x1F, %al
    ret

    .bss
Size:   .word   0
# The header, at most 255 rows of 80 cells of two bytes, and the key
# watcher's count and notes.
Dump:   .space  18 + 255 * 160 + 1 + 255 * 8

    .section .note.GNU-stack, "", @progbits
