#!/bin/sh
# The installer program holds nothing defined for the tests alone. Compared
# as sets of link symbols, not names on a list:
# - nothing the test-only objects (the harness, the faults of
#   host_faults.cpp, the test sources) define is in the program, but for
#   the backend functions an object of platform/ defines too (the harness
#   is a backend of its own, chosen when linking);
# - what the tests call in the shared objects and no object of the program
#   refers to (DosCreate) is left out of it too.
# Usage: test_only_symbols.sh PROGRAM 'PROGRAM_OBJECTS' 'SHARED_OBJECTS' 'TEST_OBJECTS'
# (each list separated by ';', as CMake gives it).
set -eu
program=$1
split() { printf '%s\n' "$1" | tr ';' '\n' | grep -v '^$'; }
# Strong definitions (text, data, bss, read-only), one mangled name a line.
defined() { nm --defined-only "$@" | awk 'NF == 3 && $2 ~ /^[TDBRG]$/ { print $3 }' | sort -u; }
referenced() { nm -u "$@" | awk '{ print $NF }' | sort -u; }
# Every symbol a relocation of the objects names: calls and references
# within one object too.
relocated() { objdump -r "$@" | awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ { sub(/[-+]0x[0-9a-f]+$/, "", $3); print $3 }' | sort -u; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
defined "$program" >"$tmp/program"
test -s "$tmp/program"
# shellcheck disable=SC2046
{
  defined $(split "$4") >"$tmp/test-defined"
  referenced $(split "$4") >"$tmp/test-referenced"
  defined $(split "$3") >"$tmp/shared-defined"
  relocated $(split "$2") $(split "$3") >"$tmp/program-referenced"
  defined $(split "$2" | grep '/platform/') >"$tmp/backend-defined"
}
test -s "$tmp/test-defined"
# Defined by the tests, and not as the other backend of a function.
comm -23 "$tmp/test-defined" "$tmp/backend-defined" >"$tmp/tests-own"
# Shared functions the tests call and no object of the program does.
comm -12 "$tmp/test-referenced" "$tmp/shared-defined" | comm -23 - "$tmp/program-referenced" >"$tmp/tests-alone"
status=0
for set in tests-own tests-alone; do
  found=$(sort -u "$tmp/$set" | comm -12 - "$tmp/program")
  if [ -n "$found" ]; then
    echo "the program holds what only the tests use ($set):"
    printf '%s\n' "$found" | c++filt
    status=1
  fi
done
exit $status
