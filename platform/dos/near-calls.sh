#!/bin/sh
# Turns the compiler's calls into 16-bit ones: near-calls.sh IN.s OUT.s
#
# Code compiled with g++ -m16 (.code16gcc) calls with 32-bit return
# addresses: calll is 6 bytes, retl 2, and a .COM program never needs more
# than 16 bits, its one segment being 64 KB. callw and retw do the same with
# 3 and 1 bytes. That is only sound while no function reads arguments from
# the stack, where they would now sit 2 bytes lower: with -mregparm=3 every
# argument of a function with at most three argument words is in a
# register, and with -mrtd a function with more ends in "ret $n". Those, and
# indirect calls, are refused: the build fails and names them.
set -eu
if grep -nE '^[[:space:]]+(ret[[:space:]]+\$|call[[:space:]]+\*)' "$1" >&2; then
  echo "$1: a function takes arguments on the stack, or an indirect call: 16-bit calls cannot be used" >&2
  exit 1
fi
sed -E 's/^([[:space:]]+)call([[:space:]])/\1callw\2/; s/^([[:space:]]+)ret$/\1retw/' "$1" > "$2"
