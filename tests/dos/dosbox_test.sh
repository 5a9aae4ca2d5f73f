#!/usr/bin/env bash
# Runs INSTALL.COM end to end in DOSBox (no display, no sound) for one
# scenario, with drives mounted on temporary folders and the keys typed in
# beforehand by STUFF.COM, then checks what the installer left behind: the
# exit code, C:\QELOX001.CFG byte for byte, the folders made, and the current
# drive and directories afterwards.
#
# usage: dosbox_test.sh DOS_BUILD_DIR SCENARIO
set -uo pipefail
dos_build=$1
scenario=$2

if ! command -v dosbox >/dev/null 2>&1; then
  echo "FAIL: dosbox is not installed and these tests cannot run without it."
  echo "      ./test installs Debian's dosbox package; install it by hand with: apt-get install dosbox"
  exit 1
fi
for program in INSTALL.COM STUFF.COM SCRDUMP.COM; do
  [ -f "$dos_build/$program" ] || { echo "FAIL: $dos_build/$program has not been built"; exit 1; }
done

work=$(mktemp -d /tmp/installer-dosbox-XXXXXX)
trap "[ -z \"${KEEP:-}\" ] && rm -rf \"$work\"" EXIT
mkdir -p "$work"/{c,d,e,r,t,home}
cp "$dos_build/INSTALL.COM" "$dos_build/STUFF.COM" "$dos_build/SCRDUMP.COM" "$work/t/"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; failures=$((failures + 1)); fi
}
# A 256-byte record: length byte, the text, zero filler.
record() {
  printf "\\x$(printf %02x ${#1})"
  printf '%s' "$1"
  head -c $((255 - ${#1})) /dev/zero
}

# Defaults; each scenario changes what it needs.
keys=""                 # for STUFF.COM: characters, #hhhh for a key word
start='D:\'             # where the run starts
e_size=""               # DOSBox mount -size for drive E
machine=svga_s3         # DOSBox's display adapter

case "$scenario" in
  installed)
    head -c 256 /dev/urandom > "$work/c/QELOX001.CFG"
    cp "$work/c/QELOX001.CFG" "$work/expected.cfg"
    start='D:\SETUP'; mkdir "$work/d/SETUP"
    ;;
  typical)
    keys='e#1C0DGAMES#1C0Dx'
    ;;
  short-of-space)
    keys='e#1C0D#1C0Dx'
    e_size='512,1,10,4'   # 4 free clusters of 512 bytes: 2048 bytes
    ;;
  enough-space)
    keys='e#1C0D#1C0Dx'
    e_size='512,1,10,5'   # 2560 bytes
    ;;
  missing-drive)
    keys='f#1C0Dc#1C0D#1C0Dx'
    ;;
  big-drive)
    keys='e#1C0D#1C0Dx'
    e_size='512,127,65535,40000'   # 2,600,468,480 bytes: more than 2^31
    ;;
  directory-exists)
    mkdir "$work/e/GAMES"; echo keep > "$work/e/GAMES/SLOT1.SAV"
    keys='e#1C0DGAMES#1C0Dx'
    ;;
  start-directory)
    mkdir "$work/d/SETUP"
    start='D:\SETUP'
    keys='d#1C0DSAVES#1C0Dx'
    ;;
  long-start-directory)
    # 76 characters after D:\, beyond the 63 that MS-DOS allows.
    long_dir='LEVEL001\LEVEL002\LEVEL003\LEVEL004\LEVEL005\LEVEL006\LEVEL007\LEVEL008\LAST'
    mkdir -p "$work/d/${long_dir//\\//}"
    start="D:\\$long_dir"
    keys='e#1C0DGAMES#1C0Dx'
    ;;
  nested-path)
    keys='e#1C0DGAMES\SAVE#1C0Dx'
    ;;
  saves-directory-blocked)
    echo 'a file in the way' > "$work/e/GAMES"
    keys='e#1C0DGAMES#1C0Dx'
    ;;
  break-in-path)
    keys='e#1C0DGA#0000MES#1C0Dx'
    ;;
  ega-form)
    machine=ega
    keys='#0000'
    ;;
  *) echo "FAIL: unknown scenario $scenario"; exit 1 ;;
esac

start_drive=${start%%:*}
{
  echo '@echo off'
  echo "$start_drive:"
  echo "CD $start"
  [ -n "$keys" ] && { echo "T:\\STUFF $keys"; echo 'if errorlevel 1 echo stuff-failed>>R:\LOG.TXT'; }
  echo 'T:\SCRDUMP R:\BEFORE.BIN'
  echo 'T:\INSTALL'
  echo 'if errorlevel 255 echo exit=255>>R:\LOG.TXT'
  echo 'if not errorlevel 1 echo exit=0>>R:\LOG.TXT'
  echo 'T:\SCRDUMP R:\AFTER.BIN'
  echo 'echo cwd>>R:\LOG.TXT'
  echo 'CD>>R:\LOG.TXT'
  echo 'E:'
  echo 'echo e>>R:\LOG.TXT'
  echo 'CD>>R:\LOG.TXT'
} | sed 's/$/\r/' > "$work/r/RUN.BAT"

e_mount="mount E $work/e"
[ -n "$e_size" ] && e_mount="mount E $work/e -size $e_size"
cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=$machine
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount C $work/c
mount D $work/d
$e_mount
mount R $work/r
mount T $work/t
R:
call RUN.BAT
exit
CONF

HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout 90 dosbox -conf "$work/dosbox.conf" > "$work/dosbox.log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "FAIL: DOSBox ended with status $status (124: it did not finish, the installer may be waiting for a key)"
  cat "$work/dosbox.log"
  exit 1
fi
log=$(tr -d '\r' < "$work/r/LOG.TXT" 2>/dev/null)
echo "--- what the batch recorded:"; echo "$log"; echo "---"

exit_code=$(sed -n 's/^exit=//p' <<<"$log")
cwd=$(sed -n '/^cwd$/{n;p}' <<<"$log")
e_cwd=$(sed -n '/^e$/{n;p}' <<<"$log")
config() { cmp -s "$work/c/QELOX001.CFG" "$1"; }
no_config() { [ ! -e "$work/c/QELOX001.CFG" ]; }
is_dir() { [ -d "$1" ]; }
no_path() { [ ! -e "$1" ]; }

# The screen INSTALL.COM left, read from the dump: rows, cursor, cells.
screen_byte() { od -An -tu1 -j "$2" -N1 "$work/r/$1" | tr -d ' '; }
rows_left() { screen_byte AFTER.BIN 0; }
cursor_left() { echo "$(screen_byte AFTER.BIN 1),$(screen_byte AFTER.BIN 2)"; }
cell_offset() { echo $((3 + (($1 - 1) * 80 + $2 - 1) * 2)); }
text_at() {  # text_at ROW FROM TO: the characters, shade as '#'
  local row=$1 column out=""
  for ((column = $2; column <= $3; column++)); do
    local code; code=$(screen_byte AFTER.BIN "$(cell_offset "$row" "$column")")
    if [ "$code" = 177 ]; then out+="#"; else out+=$(printf "\\$(printf %03o "$code")"); fi
  done
  printf '%s' "$out"
}
attrs_at() {  # attrs_at ROW FROM TO: the attribute bytes in hex, one a cell
  local row=$1 column out=""
  for ((column = $2; column <= $3; column++)); do
    out+=$(printf %02X "$(screen_byte AFTER.BIN $(($(cell_offset "$row" "$column") + 1)))")
  done
  printf '%s' "$out"
}
repeat() { local out=""; for ((i = 0; i < $2; i++)); do out+=$1; done; printf '%s' "$out"; }
cleared_25_rows() {
  [ "$(rows_left)" = 25 ] && [ "$(cursor_left)" = 1,1 ] &&
    [ "$(text_at 1 1 80)$(text_at 25 1 80)" = "$(repeat ' ' 160)" ] &&
    [ "$(attrs_at 1 1 80)$(attrs_at 13 1 80)$(attrs_at 25 1 80)" = "$(repeat 07 240)" ]
}

check "keys stuffed" test "$(grep -c stuff-failed <<<"$log")" = 0
case "$scenario" in
  installed)
    check "exit code 0" test "$exit_code" = 0
    check "configuration file untouched" config "$work/expected.cfg"
    check "start directory D:\\SETUP current again" test "$cwd" = 'D:\SETUP'
    check "nothing drawn: the screen is as it was" cmp -s "$work/r/BEFORE.BIN" "$work/r/AFTER.BIN"
    ;;
  typical)
    { record 'E:\GAMES\'; record 'D:\'; } > "$work/expected.cfg"
    check "exit code 0" test "$exit_code" = 0
    check "QELOX001.CFG holds E:\\GAMES\\ and D:\\" config "$work/expected.cfg"
    check "nothing else on C: the temporary file became QELOX001.CFG" test "$(ls "$work/c")" = QELOX001.CFG
    check "E:\\GAMES made" is_dir "$work/e/GAMES"
    check "D:\\ current again" test "$cwd" = 'D:\'
    check "E left at its root" test "$e_cwd" = 'E:\'
    check "console left cleared: 25 rows, light grey on black, cursor home" cleared_25_rows
    ;;
  short-of-space)
    check "exit code 0" test "$exit_code" = 0
    check "no configuration file" no_config
    check "no E:\\QELSAVES (the directory step keeps the final backslash)" no_path "$work/e/QELSAVES"
    check "D:\\ current again" test "$cwd" = 'D:\'
    ;;
  enough-space | big-drive)
    { record 'E:\QELSAVES\'; record 'D:\'; } > "$work/expected.cfg"
    check "exit code 0" test "$exit_code" = 0
    check "enough room: QELOX001.CFG holds E:\\QELSAVES\\ and D:\\" config "$work/expected.cfg"
    ;;
  missing-drive)
    { record 'C:\QELSAVES\'; record 'D:\'; } > "$work/expected.cfg"
    check "exit code 0" test "$exit_code" = 0
    check "F refused, C taken: QELOX001.CFG holds C:\\QELSAVES\\" config "$work/expected.cfg"
    check "C:\\QELSAVES made" is_dir "$work/c/QELSAVES"
    check "D:\\ current again" test "$cwd" = 'D:\'
    ;;
  directory-exists)
    { record 'E:\GAMES\'; record 'D:\'; } > "$work/expected.cfg"
    check "exit code 0" test "$exit_code" = 0
    check "QELOX001.CFG written" config "$work/expected.cfg"
    check "the existing directory kept its file" test "$(cat "$work/e/GAMES/SLOT1.SAV")" = keep
    check "E left at its root" test "$e_cwd" = 'E:\'
    ;;
  start-directory)
    { record 'D:\SAVES\'; record 'D:\SETUP'; } > "$work/expected.cfg"
    check "exit code 0" test "$exit_code" = 0
    check "QELOX001.CFG holds D:\\SAVES\\ and D:\\SETUP" config "$work/expected.cfg"
    check "D:\\SAVES made" is_dir "$work/d/SAVES"
    check "D:\\SETUP current again, not the saves' parent" test "$cwd" = 'D:\SETUP'
    ;;
  long-start-directory)
    { record 'E:\GAMES\'; record "$start"; } > "$work/expected.cfg"
    check "start directory is 76 characters" test "${#long_dir}" = 76
    check "exit code 0" test "$exit_code" = 0
    check "record 2 holds the whole start directory" config "$work/expected.cfg"
    check "E:\\GAMES made" is_dir "$work/e/GAMES"
    check "the long start directory current again" test "$cwd" = "$start"
    ;;
  nested-path)
    { record 'E:\GAMES\SAVE\'; record 'D:\'; } > "$work/expected.cfg"
    check "exit code 0" test "$exit_code" = 0
    check "QELOX001.CFG holds E:\\GAMES\\SAVE\\ and D:\\" config "$work/expected.cfg"
    check "E:\\GAMES made" is_dir "$work/e/GAMES"
    check "E:\\GAMES\\SAVE made" is_dir "$work/e/GAMES/SAVE"
    check "E left at E:\\GAMES" test "$e_cwd" = 'E:\GAMES'
    check "D:\\ current again" test "$cwd" = 'D:\'
    ;;
  saves-directory-blocked)
    check "exit code 0" test "$exit_code" = 0
    check "no configuration file: the next start asks again" no_config
    check "no other file left on C" test -z "$(ls "$work/c")"
    check "the file in the way kept" test "$(cat "$work/e/GAMES")" = 'a file in the way'
    check "D:\\ current again" test "$cwd" = 'D:\'
    ;;
  break-in-path)
    check "exit code 255" test "$exit_code" = 255
    check "no configuration file" no_config
    check "no directory made" no_path "$work/e/GA"
    check "nothing left typed ahead for the shell" no_path "$work/e/MES"
    check "the form stays: 50 rows" test "$(rows_left)" = 50
    check "title in columns 30-48 of row 1, yellow on light grey" \
      test "$(text_at 1 29 49)/$(attrs_at 1 30 48)" = " MORVEL-INSTALLATION /$(repeat 7E 19)"
    check "rows 2 and 42 shaded blue on light grey" \
      test "$(text_at 2 1 80)$(text_at 42 1 80)/$(attrs_at 2 1 80)" = "$(repeat '#' 160)/$(repeat 71 80)"
    check "path prompt yellow on red from column 23 of row 16" \
      test "$(text_at 16 21 58)/$(attrs_at 16 22 58)" = "# SELECT THE PATH-NAME TO SAVE ONTO  #/41$(repeat 4E 34)4101"
    check "the typed GA echoed in yellow on blue, then ^C at the cursor" \
      test "$(text_at 23 38 43)/$(attrs_at 23 39 40)" = " GA^C /1E1E"
    check "status row a plain light grey bar" test "$(text_at 43 1 80)" = "$(repeat ' ' 80)"
    check "status row colours" test "$(attrs_at 43 1 2)" = 7E7E
    check "rows 44 to 50 black" test "$(attrs_at 44 1 3)$(attrs_at 50 78 80)" = "$(repeat 00 6)"
    ;;
  ega-form)
    # Broken off at the first key of the drive dialog.
    check "exit code 255" test "$exit_code" = 255
    check "no configuration file" no_config
    check "43 rows on EGA" test "$(rows_left)" = 43
    # The status bar in the bottom-right cell scrolled the form up twice
    # (drawing the form, then the help text): the title is gone.
    check "rows 1 and 40 shaded" test "$(text_at 1 1 80)$(text_at 40 1 80)" = "$(repeat '#' 160)"
    check "drive prompt, drawn before the help text, one row up" test "$(text_at 15 24 54)" = "SELECT THE DRIVE TO SAVE ONTO  "
    check "input box, drawn after it, in place with ^C after C:\\" test "$(text_at 23 38 43)" = 'C:\^C '

    check "help text on row 43 in yellow on light grey" \
      test "$(text_at 43 12 66)/$(attrs_at 43 12 13)" = "RETURN = Use shown path     -  Other key    = New path /7E7E"
    ;;
esac

if [ $failures -ne 0 ]; then
  echo "$scenario: $failures check(s) failed"
  exit 1
fi
echo "$scenario: all checks passed"
