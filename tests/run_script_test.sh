#!/usr/bin/env bash
# ./run in a copy of the checkout: the first start builds the installer; a
# start with nothing changed runs it without checking packages or building
# (given a PATH without dpkg, apt and cmake, it still starts); after a source
# file changes or goes, the next start notices and builds again.
# Usage: run_script_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/checkout"
mkdir "$copy"
# Every file of the checkout but its build/ and .git, as ./run itself counts
# them: an unpacked source archive has no .git to ask.
(cd "$source_dir" && tar -c --exclude=./build --exclude=./.git .) | tar -x -C "$copy"
fail() { echo "FAILED: $*" >&2; exit 1; }
# Only what a start with nothing changed may use.
bare="$work/bare-path"
mkdir "$bare"
for tool in bash env dirname find sort md5sum cat; do ln -s "$(command -v "$tool")" "$bare/$tool"; done

version=$("$copy/run" --version) || fail "the first ./run --version"
[ "$version" = "MORVEL-INSTALLATION 1.0 (Linux terminal build)" ] || fail "first start printed: $version"
[ -s "$copy/build/run-stamp" ] || fail "no build/run-stamp after a successful build"

version=$(PATH="$bare" "$copy/run" --version 2>&1) ||
  fail "a start with nothing changed checked packages or built: $version"
[ "$version" = "MORVEL-INSTALLATION 1.0 (Linux terminal build)" ] || fail "second start printed: $version"

# A changed source: the bare start must try to build, and a real one builds.
sed -i 's/(Linux terminal build)/(changed)/' "$copy/platform/host/main.cpp"
if PATH="$bare" "$copy/run" --version >/dev/null 2>&1; then fail "a start after a change built nothing"; fi
version=$("$copy/run" --version) || fail "./run --version after a change"
[ "$version" = "MORVEL-INSTALLATION 1.0 (changed)" ] || fail "after a change the old program ran: $version"
version=$(PATH="$bare" "$copy/run" --version 2>&1) || fail "the start after that rebuild checked again: $version"

# A file removed counts as a change too.
rm "$copy/README.md"
if PATH="$bare" "$copy/run" --version >/dev/null 2>&1; then fail "a start after a removal built nothing"; fi
