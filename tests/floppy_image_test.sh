#!/usr/bin/env bash
# The floppy image the build makes, read back with mtools: a 1.44 MB FAT
# disk (80 cylinders, 2 heads, 18 sectors) whose only file is INSTALL.COM,
# byte for byte the INSTALL.COM the build linked.
set -euo pipefail
image=$1 program=$2
export MTOOLS_SKIP_CHECK=1
fail() { echo "floppy image: $*" >&2; exit 1; }
[ -f "$image" ] || fail "no $image"
[ "$(stat -c %s "$image")" = 1474560 ] || fail "$(stat -c %s "$image") bytes, not the 1,474,560 of a 1.44 MB disk"
geometry=$(minfo -i "$image" :: | grep -E '^(sectors per track|heads|cylinders):' | head -3 | tr -d ' ' | tr '\n' ' ')
[ "$geometry" = "sectorspertrack:18 heads:2 cylinders:80 " ] || fail "geometry $geometry"
files=$(mdir -b -i "$image" ::)
[ "$files" = "::/INSTALL.COM" ] || fail "holds: $files"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mcopy -i "$image" ::INSTALL.COM "$work/INSTALL.COM"
cmp "$work/INSTALL.COM" "$program" || fail "its INSTALL.COM is not the one built ($program)"
mfsck=$(command -v fsck.vfat || true)
if [ -n "$mfsck" ]; then "$mfsck" -n "$image" >/dev/null || fail "fsck.vfat finds the file system damaged"; fi
echo "floppy image: $image holds exactly $program ($(stat -c %s "$program") bytes)"
