#!/bin/sh
# Turns the compiler's calls into 16-bit ones: near-calls.sh IN.s OUT.s
#
# Code compiled with g++ -m16 (.code16gcc) calls with 32-bit return
# addresses: calll is 6 bytes, retl 2, and a .COM program never needs more
# than 16 bits, its one segment being 64 KB. callw and retw do the same with
# 3 and 1 bytes. The return address is then 2 bytes, not the 4 the compiler
# counted, so anything a function reads above it would be 2 bytes off. That
# is sound only while no compiled function reads its arguments from the
# stack: with -mregparm=3 every argument of a function with at most three
# argument words is in a register. The only routines that take an argument
# from the stack are the int 21h routines DosDiskFree, DosRead and DosWrite
# (int21.S), written for the 2-byte return address.
#
# This only rewrites the text; the linked image is checked afterwards
# (check_image.cpp), which refuses whatever this leaves 32-bit ("ret $n"
# becomes "retl $n") and every function that reads stack arguments.
set -eu
sed -E 's/^([[:space:]]+)call([[:space:]])/\1callw\2/; s/^([[:space:]]+)ret$/\1retw/' "$1" > "$2"
