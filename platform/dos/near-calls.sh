#!/bin/sh
# Gives the compiler's 32-bit code (.code16gcc) 16-bit calls and shorter
# constant loads: near-calls.sh IN.s OUT.s
#
# Calls: code compiled with g++ -m16 calls with 32-bit return addresses:
# calll is 6 bytes, retl 2, and a .COM program never needs more than 16
# bits, its one segment being 64 KB. callw and retw do the same with 3 and
# 1 bytes. The return address is then 2 bytes, not the 4 the compiler
# counted, so anything a function reads above it would be 2 bytes off. That
# is sound only while no compiled function reads its arguments from the
# stack: with -mregparm=3 every argument of a function with at most three
# argument words is in a register, and the assembly routines take theirs
# in registers too (an int 21h routine with a fourth argument would take it
# from the stack, written for the 2-byte return address).
#
# Constants: "movl $X, %reg" is 6 bytes (a 4-byte immediate). For X from 0
# to 65535, "leal X, %reg" gives the same 32-bit value in 5: its address
# is 16-bit (no prefix in real mode), and a 16-bit address loaded into a
# 32-bit register is zero-extended. Neither changes the flags. X is an
# address (every address of a .COM program is below 64 KB; the linker
# refuses one that is not, its 16-bit relocation would overflow) or a
# number in that range. 76 bytes.
#
# Memory operands: a base of EBX, ESI, EDI or EBP alone, or EBX or EBP
# with ESI or EDI, has a 16-bit form, without the address-size prefix: 1
# byte less, 8 in all. Both name the same byte whenever the 32-bit one is
# valid at all (an address past 64 KB faults in real mode): the 16-bit sum
# is the 32-bit one taken modulo 64 KB. Each form takes the same segment
# (SS with EBP, DS otherwise). lea is left alone: it computes a number, not
# an address, and a number may need all 32 bits.
#
# DosMain never returns (the image check refuses it if it could: the call
# to it is the last instruction of the start-up code), so the registers it
# saves at its entry for a caller are never restored: those pushes go, 4
# bytes.
#
# Arguments of assembly routines: a call to a routine the compiled text
# does not define goes to bios.S or int21.S, which read their arguments
# from AX, DX and CX alone, a u8 from AL, DL or CL (the contract in
# bios.S), and after the call the compiler takes EAX, ECX and EDX as
# destroyed. So the upper half of an argument loaded just before such a
# call is dead, and asm-args.awk loads it narrower: "leal X" as "movw $X"
# (2 bytes less), "pushl $n; popl" as a movw or movb (2 or 3), movzwl,
# movzbl into a u8's register and movl from a register as 16- or 8-bit
# moves (1 to 4), "xorl" as "xorw" (1, the same flags). Only in the run of
# plain instructions right before the call, only the registers of its
# parameters (from its mangled name), and only where nothing later in the
# run reads that register; an instruction that uses one without naming it
# (cltd, mul, rep) ends the run.
#
# This only rewrites the text; the linked image is checked afterwards
# (check_image.cpp), which refuses whatever this leaves 32-bit ("ret $n"
# becomes "retl $n") and every function that reads stack arguments. An
# indirect call ("call *%eax", a function pointer) is left as it is: it has
# no 16-bit form with a 32-bit register, and the check names it.
set -eu
imm16='([0-9]{1,4}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])'
sed -E 's/^([[:space:]]+)call([[:space:]]+)([^*[:space:]])/\1callw\2\3/
  s/^([[:space:]]+)ret$/\1retw/
  s/^([[:space:]]+)movl([[:space:]]+)\$([A-Za-z_.][^,]*|'"$imm16"'),[[:space:]]*(%e(ax|bx|cx|dx|si|di|bp))$/\1leal\2\3, \5/
  /^[[:space:]]+lea/!{
    s/\(%e(bx|si|di|bp)\)/(%\1)/g
    s/\(%e(bx|bp),%e(si|di)(,1)?\)/(%\1,%\2)/g
  }
  /^DosMain:$/,/^[[:space:]]+[^p[:space:]]/{
    /^[[:space:]]+pushl[[:space:]]+%e(bx|si|di|bp)$/d
  }' "$1" > "$2.calls"
awk -f "$(dirname "$0")/asm-args.awk" "$2.calls" > "$2"
rm -f "$2.calls"
