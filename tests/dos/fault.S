# FAULT.COM: runs a program with int 21h led through a handler of its own,
# which can make chosen calls fail and notes every call:
#
#   FAULT [/T:TRACEFILE] [/M:KB] [/F:FN:N:CODE]... [/X:FN:N:OFFSET]... PROGRAM
#
# /F:FN:N:CODE makes the N-th call (decimal, counted from 1) of function FN
# fail with CODE: FN is AH in two hex digits, or AX in four where the
# subfunction counts (4300); CODE is hex. The failed call does not reach
# DOS: it returns with the carry flag set and AX the code, as DOS returns
# an error. /X:FN:N:OFFSET leads the N-th call of FN on to DOS, and when it
# succeeds with AX (the bytes a read moved) above OFFSET (hex), inverts the
# byte at DS:DX + OFFSET before the program gets it back: a read that hands
# back one byte other than the disk holds, as a bad sector nobody notices
# would. Up to MaxFaults of them in all, each on its own count.
# /T:TRACEFILE writes, once the program has ended, the AX of every int 21h
# call it made, in order (the failed ones too), a word each, at most
# TraceRoom of them.
# /M:KB leaves the program a memory block of exactly KB kilobytes (decimal):
# DOS gives a .COM program the largest free block, so FAULT keeps every
# other block of free memory itself while the program runs, but for a small
# first one where DOS puts the program's copy of the environment.
# PROGRAM is a .COM or .EXE path, run with an empty command line. The exit
# code is the program's; 254 when FAULT itself could not do its part (a
# command line it does not take, the program not run, the trace not
# written).
#
# The handler is in place only while the program runs: FAULT runs it itself
# (function 4Bh) and takes the handler out again when it ends, so the shell
# and the other tools never meet it, and nothing stays resident.
#
# Plain 8086 code, like stuff.S and scrdump.S.
    .arch   i8086
    .code16
    .set    MaxFaults, 4
    .set    FaultSize, 8
    .set    TraceRoom, 1024

    .section .text.start, "ax"
    .globl  _start
_start:
    cld
    movw    $StackTop, %sp
    movw    $0x81, %si
NextWord:
    call    SkipBlanks
    cmpb    $'/', %al
    jne     ProgramWord
    movb    1(%si), %al
    andb    $0xDF, %al
    cmpb    $':', 2(%si)
    jne     Refuse
    addw    $3, %si
    cmpb    $'T', %al
    jne     1f
    movw    $TraceName, %di
    call    CopyWord
    jmp     NextWord
1:  cmpb    $'M', %al
    jne     1f
    movw    $10, %bx
    call    Number
    movw    %ax, MemoryKb
    jmp     NextWord
1:  movb    $0, %ah
    cmpb    $'F', %al
    je      6f
    cmpb    $'X', %al
    jne     Refuse
    movb    $1, %ah
    # A fault: match (AL, AH), whole AX or AH only, changes a byte rather
    # than failing, calls left, code or offset.
6:  movw    FaultCount, %di
    cmpw    $MaxFaults, %di
    jae     Refuse
    movb    $3, %cl
    shlw    %cl, %di
    addw    $Faults, %di
    movb    %ah, 3(%di)
    movw    $16, %bx
    call    Number
    movw    %ax, (%di)
    movb    $1, 2(%di)
    cmpw    $4, %cx
    je      2f
    movb    %al, 1(%di)
    movb    $0, 2(%di)
    cmpw    $2, %cx
    jne     Refuse
2:  call    Colon
    movw    $10, %bx
    call    Number
    movw    %ax, 4(%di)
    call    Colon
    movw    $16, %bx
    call    Number
    movw    %ax, 6(%di)
    incw    FaultCount
    call    SkipBlanks
    jmp     NextWord

ProgramWord:
    cmpb    $'\r', %al
    je      Refuse
    movw    $ProgramName, %di
    call    CopyWord
    call    SkipBlanks
    cmpb    $'\r', %al
    jne     Refuse

    # Room for the program: this one keeps its code, data and stack.
    movw    $__bss_end + 15, %bx
    movb    $4, %cl
    shrw    %cl, %bx
    movb    $0x4A, %ah
    int     $0x21
    jc      Refuse
    movw    %cs, ExecTail + 2
    movw    %cs, ExecFcb1 + 2
    movw    %cs, ExecFcb2 + 2
    cmpw    $0, MemoryKb
    je      1f
    call    LeaveMemory
1:

    movw    $0x3521, %ax
    int     $0x21
    movw    %bx, Saved21
    movw    %es, Saved21 + 2
    pushw   %ds
    popw    %es
    movw    $0x2521, %ax
    movw    $Handler, %dx
    int     $0x21

    # The program, through DOS itself rather than the handler.
    movw    %sp, SavedSp
    movw    $0x4B00, %ax
    movw    $ProgramName, %dx
    movw    $ExecBlock, %bx
    pushf
    lcall   *Saved21
    cli
    movw    %cs:SavedSp, %sp
    movw    %cs, %bx
    movw    %bx, %ss
    sti
    movw    %bx, %ds
    movw    %bx, %es
    sbbb    %bl, %bl
    movb    %bl, ExecFailed

    pushw   %ds
    ldsw    Saved21, %dx
    movw    $0x2521, %ax
    pushf
    lcall   *%cs:Saved21
    popw    %ds
    cmpb    $0, ExecFailed
    jne     Refuse
    movb    $0x4D, %ah
    int     $0x21
    movb    %al, ExitCode

    # The trace: create, write, close.
    cmpb    $0, TraceName
    je      Leave
    movb    $0x3C, %ah
    xorw    %cx, %cx
    movw    $TraceName, %dx
    int     $0x21
    jc      Refuse
    movw    %ax, %bx
    movb    $0x40, %ah
    movw    TraceEnd, %cx
    subw    $Trace, %cx
    movw    $Trace, %dx
    int     $0x21
    jc      Refuse
    cmpw    %cx, %ax
    jne     Refuse
    movb    $0x3E, %ah
    int     $0x21
    jc      Refuse
Leave:
    movb    ExitCode, %al
    movb    $0x4C, %ah
    int     $0x21
Refuse:
    movw    $0x4CFE, %ax
    int     $0x21

# Leaves MemoryKb KB as the largest free block, with a block of 4 KB before
# it for the environment DOS copies for the program (first fit), held apart
# by a paragraph held here so that the two free blocks do not join. Every
# free block is held first, largest first (upper memory too, where DOS links
# it in), and the largest is then cut up, so that no small hole elsewhere
# takes the paragraph between them.
LeaveMemory:
    xorw    %si, %si
1:  call    HoldLargest
    jz      2f
    orw     %si, %si
    jnz     1b
    movw    %ax, %si
    jmp     1b
2:  movw    %si, %es
    movb    $0x4A, %ah
    movw    $256, %bx
    int     $0x21
    jc      Refuse
    movw    $1, %bx
    call    Allocate
    movw    MemoryKb, %bx
    movb    $6, %cl
    shlw    %cl, %bx
    call    Allocate
    movw    %ax, %di
    call    HoldLargest
    movw    %si, %es
    movb    $0x49, %ah
    int     $0x21
    jc      Refuse
    movw    %di, %es
    movb    $0x49, %ah
    int     $0x21
    jc      Refuse
    pushw   %ds
    popw    %es
    ret

# Holds the largest free block (AX its segment); ZF set when there is none.
# Asking for FFFFh paragraphs fails with the largest block's size in BX.
HoldLargest:
    movb    $0x48, %ah
    movw    $0xFFFF, %bx
    int     $0x21
    orw     %bx, %bx
    jz      1f
    call    Allocate
    orw     %bx, %bx
1:  ret

# AX the segment of a new block of BX paragraphs; refuses when there is none.
Allocate:
    movb    $0x48, %ah
    int     $0x21
    jc      Refuse
    ret

# SI past blanks; AL the character there.
SkipBlanks:
    lodsb
    cmpb    $' ', %al
    je      SkipBlanks
    cmpb    $'\t', %al
    je      SkipBlanks
    decw    %si
    ret

# Copies the word at SI (up to a blank or the carriage return) to DI as an
# ASCIIZ text; SI after it.
CopyWord:
    lodsb
    cmpb    $' ', %al
    je      1f
    cmpb    $'\t', %al
    je      1f
    cmpb    $'\r', %al
    je      1f
    stosb
    jmp     CopyWord
1:  decw    %si
    movb    $0, (%di)
    ret

# Steps over the ':' at SI; refuses anything else.
Colon:
    cmpb    $':', (%si)
    jne     Refuse
    incw    %si
    ret

# AX the number in base BX (10 or 16) at SI, CX its digits (refused when
# none); SI after them.
Number:
    xorw    %ax, %ax
    xorw    %cx, %cx
1:  movb    (%si), %dl
    cmpb    $'9', %dl
    jbe     2f
    andb    $0xDF, %dl
    subb    $'A' - 10, %dl
    jmp     3f
2:  subb    $'0', %dl
3:  cmpb    %bl, %dl
    jae     4f
    pushw   %dx
    mulw    %bx
    popw    %dx
    xorb    %dh, %dh
    addw    %dx, %ax
    incw    %si
    incw    %cx
    jmp     1b
4:  jcxz    5f
    ret
5:  jmp     Refuse

# Int 21h while the program runs: notes the call, then either fails it
# (carry set in the flags the caller gets back, AX the code) or leads it on
# to DOS untouched. Reaches its data through CS.
Handler:
    pushw   %si
    pushw   %cx
    movw    %cs:TraceEnd, %si
    cmpw    $Trace + 2 * TraceRoom, %si
    jae     1f
    movw    %ax, %cs:(%si)
    addw    $2, %cs:TraceEnd
1:  movw    $Faults, %si
    movw    %cs:FaultCount, %cx
    jcxz    4f
2:  cmpb    %cs:1(%si), %ah
    jne     3f
    cmpb    $0, %cs:2(%si)
    je      5f
    cmpb    %cs:(%si), %al
    jne     3f
5:  cmpw    $0, %cs:4(%si)
    je      3f
    decw    %cs:4(%si)
    jz      Hit
3:  addw    $FaultSize, %si
    loop    2b
4:  popw    %cx
    popw    %si
    ljmp    *%cs:Saved21
Hit:
    cmpb    $0, %cs:3(%si)
    je      Fail
    # The call goes to DOS; a byte of what it read is then changed. The
    # flags DOS gives back are the caller's, with interrupts allowed again.
    movw    %cs:6(%si), %si
    movw    %si, %cs:ChangeAt
    popw    %cx
    popw    %si
    pushf
    lcall   *%cs:Saved21
    jc      2f
    cmpw    %cs:ChangeAt, %ax
    jbe     1f
    pushw   %bx
    movw    %dx, %bx
    addw    %cs:ChangeAt, %bx
    notb    (%bx)
    popw    %bx
1:  clc
2:  sti
    lret    $2
Fail:
    movw    %cs:6(%si), %ax
    popw    %cx
    popw    %si
    pushw   %bp
    movw    %sp, %bp
    orb     $1, 6(%bp)
    popw    %bp
    iret
    .size   Handler, . - Handler

    .data
Saved21:    .word   0, 0
FaultCount: .word   0
MemoryKb:   .word   0
TraceEnd:   .word   Trace
TraceName:  .fill   128, 1, 0
ExitCode:   .byte   0
ExecFailed: .byte   0
# 4Bh's block: the environment (0: a copy of this one's), the command line
# and the two FCBs, each as offset and segment.
ExecBlock:  .word   0
ExecTail:   .word   EmptyTail, 0
ExecFcb1:   .word   EmptyFcb, 0
ExecFcb2:   .word   EmptyFcb, 0
EmptyTail:  .byte   0, '\r'
EmptyFcb:   .byte   0
            .ascii  "           "
            .fill   4, 1, 0
SavedSp:    .word   0
ChangeAt:   .word   0

    .bss
Faults:     .space  MaxFaults * FaultSize
ProgramName: .space 128
Trace:      .space  2 * TraceRoom
            .space  512
StackTop:

    .section .note.GNU-stack, "", @progbits
