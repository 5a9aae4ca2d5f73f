# STUFF.COM: types the keys of a file into the BIOS keyboard buffer, where
# the programs run after it from the same batch file read them. STUFF FILE:
# the file holds key words as they sit in memory (character code, then scan
# code; 0000h is a Ctrl-Break). The buffer holds 15 keys; when the file has
# more, STUFF stays resident with the rest and types the next ones whenever
# a program asks the keyboard service (int 16h, functions 00h, 01h, 10h and
# 11h) and the buffer has room again: every key arrives in its order, as
# keys typed ahead do. Exit code 1 when the file cannot be read or holds
# more than KeyRoom bytes.
#
# Plain 8086 code, like scrdump.S: it runs on every processor the tests
# emulate.
    .arch   i8086
    .code16
    .set    KeyRoom, 4096

    .section .text.start, "ax"
    .globl  _start
_start:
    cld
    call    CommandWord
    # The keyboard service as it is, to type with and to pass calls on to.
    movw    $0x3516, %ax
    int     $0x21
    movw    %bx, Saved
    movw    %es, Saved + 2
    pushw   %ds
    popw    %es

    # The keys, whole words only.
    movw    $0x3D00, %ax
    movw    $CommandText, %dx
    int     $0x21
    jc      Fail
    movw    %ax, %bx
    movb    $0x3F, %ah
    movw    $KeyRoom, %cx
    movw    $Keys, %dx
    int     $0x21
    sbbw    %dx, %dx
    movw    %ax, %si
    movb    $0x3E, %ah
    int     $0x21
    orw     %dx, %dx
    jnz     Fail
    cmpw    $KeyRoom, %si
    je      Fail
    andw    $0xFFFE, %si
    addw    $Keys, %si
    movw    %si, End

    # Only these keys: any an earlier program left unread go first.
2:  movb    $0x01, %ah
    int     $0x16
    jz      3f
    xorb    %ah, %ah
    int     $0x16
    jmp     2b
3:  call    Type
    movw    Next, %ax
    cmpw    End, %ax
    jb      1f
    movw    $0x4C00, %ax
    int     $0x21
Fail:
    movw    $0x4C01, %ax
    int     $0x21
    # Keys left: resident up to the last of them, with the keyboard service
    # led through Handler.
1:  movw    $0x2516, %ax
    movw    $Handler, %dx
    int     $0x21
    movw    End, %dx
    addw    $15, %dx
    movb    $4, %cl
    shrw    %cl, %dx
    movw    $0x3100, %ax
    int     $0x21

# Types the next keys while the BIOS buffer takes them (int 16h AH=05h).
# Reaches its data through CS: the handler runs with its caller's DS.
# Keeps every register.
Type:
    pushw   %ax
    pushw   %cx
    pushw   %si
1:  movw    %cs:Next, %si
    cmpw    %cs:End, %si
    jae     2f
    movw    %cs:(%si), %cx
    movb    $0x05, %ah
    pushf
    lcall   *%cs:Saved
    orb     %al, %al
    jnz     2f
    addw    $2, %cs:Next
    jmp     1b
2:  popw    %si
    popw    %cx
    popw    %ax
    ret
    .size   Type, . - Type

# Int 16h while resident: tops the buffer up before a key is read or looked
# at, then lets the BIOS answer.
Handler:
    cmpb    $0x01, %ah
    jbe     1f
    cmpb    $0x10, %ah
    je      1f
    cmpb    $0x11, %ah
    jne     2f
1:  call    Type
2:  ljmp    *%cs:Saved
    .size   Handler, . - Handler

    .data
Saved:  .word   0, 0
Next:   .word   Keys
End:    .word   Keys

    .bss
Keys:   .space  KeyRoom

    .section .note.GNU-stack, "", @progbits
