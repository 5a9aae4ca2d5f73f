# SCRDUMP.COM's key watcher: a resident int 16h handler that notes, each
# time a program waits for a key (functions 00h and 10h), where the cursor
# stands, the cell under it and the cursor's scan lines, before the BIOS
# reads the key. So a test sees what decides whether the cursor could be
# seen in every state where a key was awaited, though it only reads the
# screen after the program has ended. Plain 8086 code, like scrdump.S.
    .arch   i8086
    .code16
    .text

    .globl KeyWatchTable, KeyWatchCount
# The notes, each of KeyWatchEntrySize bytes: cursor column and row
# (counted from 1), the character and attribute under the cursor, the first
# and last scan line of the cursor from the CRT controller (bit 5 of the
# first: the cursor is switched off), and the screen's rows. As many as
# the count byte holds: the first 255 keys awaited, every length of a path
# typed up to 252 characters.
    .set    KeyWatchEntries, 255
    .set    KeyWatchEntrySize, 8

KeyWatchHandler:
    cmpb    $0x10, %ah
    je      1f
    orb     %ah, %ah
    jnz     9f
1:  pushw   %ax
    pushw   %bx
    pushw   %cx
    pushw   %dx
    pushw   %di
    pushw   %ds
    pushw   %es
    pushw   %cs
    popw    %ds
    movb    KeyWatchCount, %al
    cmpb    $KeyWatchEntries, %al
    jae     8f
    incb    KeyWatchCount
    movb    $KeyWatchEntrySize, %ah
    mulb    %ah
    addw    $KeyWatchTable, %ax
    movw    %ax, %di
    movw    $0x40, %ax
    movw    %ax, %es
    # Cursor of page 0.
    movw    %es:0x50, %dx
    incb    %dl
    incb    %dh
    movw    %dx, (%di)
    movb    %es:0x84, %al
    orb     %al, %al
    jnz     2f
    movb    $24, %al
2:  incb    %al
    movb    %al, 6(%di)
    # The CRT controller's cursor start and end registers (0Ah, 0Bh).
    movw    %es:0x63, %dx
    movb    $0x0A, %al
    outb    %al, %dx
    incw    %dx
    inb     %dx, %al
    movb    %al, 4(%di)
    decw    %dx
    movb    $0x0B, %al
    outb    %al, %dx
    incw    %dx
    inb     %dx, %al
    movb    %al, 5(%di)
    # The cell: the page's start, then (row * columns + column) * 2, in the
    # video memory of the mode in use.
    movb    (%di), %cl
    decb    %cl
    movb    1(%di), %al
    decb    %al
    mulb    %es:0x4A
    xorb    %ch, %ch
    addw    %cx, %ax
    shlw    $1, %ax
    addw    %es:0x4E, %ax
    movw    %ax, %bx
    movw    $0xB800, %ax
    cmpb    $7, %es:0x49
    jne     3f
    movb    $0xB0, %ah
3:  movw    %ax, %es
    movw    %es:(%bx), %ax
    movw    %ax, 2(%di)
8:  popw    %es
    popw    %ds
    popw    %di
    popw    %dx
    popw    %cx
    popw    %bx
    popw    %ax
9:  ljmp    *%cs:SavedKeyboard
    .size   KeyWatchHandler, . - KeyWatchHandler

# KeyWatchInstall: hooks int 16h and ends the program resident, keeping its
# code and initialised data, where the handler and its notes are (not the
# .bss, nor the stack: the handler runs on its caller's).
    .globl KeyWatchInstall
KeyWatchInstall:
    pushw   %es
    movw    $0x3516, %ax
    int     $0x21
    movw    %bx, SavedKeyboard
    movw    %es, SavedKeyboard + 2
    popw    %es
    movw    $0x2516, %ax
    movw    $KeyWatchHandler, %dx
    int     $0x21
    movw    $__bss_start + 15, %dx
    movb    $4, %cl
    shrw    %cl, %dx
    movw    $0x3100, %ax
    int     $0x21
    .size   KeyWatchInstall, . - KeyWatchInstall

# KeyWatchSegment: AX the segment of a resident watcher that int 16h leads
# to (a copy of this same program), or 0.
    .globl KeyWatchSegment
KeyWatchSegment:
    pushw   %bx
    pushw   %es
    movw    $0x3516, %ax
    int     $0x21
    xorw    %ax, %ax
    cmpw    $KeyWatchHandler, %bx
    jne     1f
    cmpw    $0x574B, %es:KeyWatchMark
    jne     1f
    movw    %es, %ax
1:  popw    %es
    popw    %bx
    ret
    .size   KeyWatchSegment, . - KeyWatchSegment

    .data
KeyWatchMark:   .ascii "KW"
SavedKeyboard:  .word 0, 0
KeyWatchCount:  .byte 0
KeyWatchTable:  .fill KeyWatchEntries * KeyWatchEntrySize, 1, 0

    .section .note.GNU-stack, "", @progbits
