# For the DOS test tools (scrdump.S, stuff.S), plain 8086 code.
#
# CommandWord: copies the command line (length at 80h of the program
# segment prefix, text from 81h) without its blanks, up to the carriage
# return, to CommandText as an ASCIIZ text; DI ends on its closing zero.
# Needs DF clear and ES = DS.
    .arch   i8086
    .code16
    .text
    .globl  CommandWord, CommandText
CommandWord:
    movw    $0x81, %si
    movw    $CommandText, %di
    movb    0x80, %cl
    xorb    %ch, %ch
1:  jcxz    2f
    lodsb
    decw    %cx
    cmpb    $' ', %al
    je      1b
    cmpb    $'\r', %al
    je      2f
    stosb
    jmp     1b
2:  movb    $0, (%di)
    ret
    .size   CommandWord, . - CommandWord

    .bss
CommandText:
    .space  128

    .section .note.GNU-stack, "", @progbits
