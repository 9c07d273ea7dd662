#!/usr/bin/env bash
# Runs the README's examples as they are written there, with small files
# standing in for huge ones, and checks what they promise. Where a file
# would be too big to make here, the README's line is kept in a
# "# README:" comment right above the scaled-down command that stands in
# for it; readme_in_sync.sh checks that every README command is here.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" && ln -s "$bin" "$work/bin/fenwix"
export PATH=$work/bin:$PATH
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
size() { stat -c %s "$1"; }
fresh() { rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run"; }

# --- Split a log into pieces of about 10 MB that end on line ends.
fresh
seq -f 'line %g of the application log' 1 800000 > app.log   # 28 MB
fenwix app.log LOG /S10M/L/X >out 2>err || fail "log: status $? $(cat err)"
[ "$(ls LOG.* | tr '\n' ' ')" = "LOG.001 LOG.002 LOG.003 " ] || fail "log pieces: $(ls LOG.*)"
cat LOG.* | cmp -s - app.log || fail "log pieces do not join back"
total=0
for piece in LOG.001 LOG.002; do
  [ "$(tail -c 1 "$piece")" = "" ] || fail "$piece does not end on a line end"
  total=$((total + $(size "$piece")))
  # In step with multiples of 10 MB: never past one, never a line short.
  n=${piece#LOG.}; n=$((10#$n))
  [ "$total" -le $((n * 10000000 + 1)) ] && [ "$total" -gt $((n * 10000000 - 5000)) ] ||
    fail "$piece ends at byte $total, not near $((n * 10000000))"
done
[ "$(grep -c '^Writing LOG\.00[123]$' out)" = 3 ] || fail "log progress lines: $(cat out)"
# The long options give the same pieces.
mkdir letters && mv LOG.* letters/
fenwix app.log LOG --size=10M --lines --batch >out 2>err || fail "log, long options: status $? $(cat err)"
for piece in letters/LOG.*; do
  cmp -s "$piece" "${piece#letters/}" || fail "log, long options: ${piece#letters/} differs"
done
[ "$(ls LOG.* | wc -l)" = 3 ] || fail "log, long options: pieces: $(ls LOG.*)"

# --- Split a 6 GB image into 4 GB pieces for FAT32 sticks.
fresh
[ $((4 * 1000 * 1000 * 1000)) -le 4294967295 ] || fail "4 GB does not fit FAT32"
# A sparse 6 MB image for the 6 GB one: the command line as in the
# README, then the same form with sizes a thousand times smaller.
truncate -s 6000000 disk.img
printf 'boot' | dd of=disk.img conv=notrunc status=none
printf 'end' | dd of=disk.img bs=1 seek=5999997 conv=notrunc status=none
fenwix disk.img IMG /S4G/X >out 2>err || fail "image, 4 GB pieces: status $? $(cat err)"
[ "$(ls IMG.*)" = IMG.001 ] && cmp -s IMG.001 disk.img || fail "a 6 MB image in 4 GB pieces is not one piece"
rm -f IMG.*
# README: fenwix disk.img IMG /S4G/X
fenwix disk.img IMG /S0.004G/X >out 2>err || fail "image: status $? $(cat err)"
[ "$(size IMG.001) $(size IMG.002)" = "4000000 2000000" ] ||
  fail "image pieces: $(ls -l IMG.*)"

# --- Join the pieces back and verify them (the image's pieces from above).
sha256sum IMG.[0-9][0-9][0-9] > IMG-SUMS.sha256
fenwix /V IMG >out 2>err || fail "check of the image's pieces: status $? $(cat err)"
[ "$(tail -n +2 out | tr '\n' ' ')" = "IMG.001: OK IMG.002: OK " ] || fail "check lines: $(cat out)"
fenwix /J IMG restored.img >out 2>err || fail "join of the image's pieces: status $? $(cat err)"
cmp -s restored.img disk.img || fail "the checked join is not the image"
before=$(sha256sum disk.img)
sha256sum disk.img
cat IMG.[0-9][0-9][0-9] > joined.img
sha256sum joined.img
after=$(sha256sum joined.img)
[ "${before%% *}" = "${after%% *}" ] || fail "checksums differ: $before / $after"

# --- Split into a number of pieces.
fresh
head -c 1000003 /dev/urandom > video.mkv
fenwix video.mkv VID /N5/X >out 2>err || fail "five pieces: status $? $(cat err)"
sizes=$(for f in VID.*; do size "$f"; done | tr '\n' ' ')
[ "$sizes" = "200001 200001 200001 200001 199999 " ] || fail "five pieces: sizes $sizes"
cat VID.* | cmp -s - video.mkv || fail "five pieces do not join back"

# --- Names from other folders: the absolute paths the shell makes of ~.
fresh
saved_home=$HOME
HOME=$work/run/home
mkdir -p ~/logs ~/parts
seq -f 'line %g of the application log' 1 400000 > ~/logs/app.log   # 14 MB
fenwix ~/logs/app.log ~/parts/APP /S10000/L/X >out 2>err || fail "absolute paths: status $? $(cat err)"
[ "$(ls ~/parts | tr '\n' ' ')" = "APP.001 APP.002 " ] || fail "absolute paths: pieces $(ls ~/parts)"
cat ~/parts/APP.* | cmp -s - ~/logs/app.log || fail "absolute paths: the pieces do not join back"
[ ! -s err ] || fail "absolute paths: $(cat err)"
HOME=$saved_home

# --- Run unattended from a script: success, then what an error looks like.
fresh
seq 1 100000 > app.log
if fenwix app.log LOG /S10000/L/X >split.log 2>&1; then
  echo "app.log is in $(ls LOG.* | wc -l) pieces"
else
  echo "fenwix failed with status $?; see split.log" >&2
fi >message 2>&1
[ "$(cat message)" = "app.log is in 1 pieces" ] || fail "script, success: $(cat message)"
# Run again: the pieces are there now, and batch mode never overwrites.
if fenwix app.log LOG /S10000/L/X >split.log 2>&1; then
  echo "app.log is in $(ls LOG.* | wc -l) pieces"
else
  echo "fenwix failed with status $?; see split.log" >&2
fi >message 2>&1
[ "$(cat message)" = "fenwix failed with status 1; see split.log" ] || fail "script, failure: $(cat message)"
grep -q '^LOG.001 already exists.' split.log || fail "script, failure: split.log says $(cat split.log)"
rm -f LOG.*

fenwix app.log LOG /X >out 2>err
status=$?
[ "$status" = 1 ] || fail "no limit with /X: status $status"
expected_err='You must include /F, /S or /N if you have the /X option
Syntax: FENWIX inname.ext outname [/LPEDFX][Nxxx][Sxxx]

Correct options are: /L - line end   /P - page end   /E - end of file
     /D - Duplicates /F - Floppy     /X - batch file /N - #  /S - size'
[ "$(cat out)" = "FENWIX Ver. 2.2" ] || fail "no limit with /X: stdout $(cat out)"
[ "$(tr -d '\a' <err)" = "$expected_err" ] || fail "no limit with /X: stderr $(cat err)"
# The README shows that output as it is.
shown=$(sed -n '/^```text$/,/^```$/p' "$src/README.md" | sed '1d;$d')
[ "$shown" = "FENWIX Ver. 2.2"$'\n'"$expected_err" ] || fail "the README shows another output: $shown"

# Answers piped in without /X: a size of 500 K, no boundary.
fresh
seq 1 200000 > IN.TXT
printf 'IN.TXT\nPART\nS500\nNN' | fenwix >out 2>err || fail "piped answers: status $? $(cat err)"
[ "$(ls PART.* | tr '\n' ' ')" = "PART.001 PART.002 PART.003 " ] || fail "piped answers: pieces $(ls)"
[ "$(stat -c %s PART.001)" = 500000 ] || fail "piped answers: PART.001 is not 500000 bytes"
cat PART.* | cmp -s - IN.TXT || fail "piped answers: the pieces do not join back"
grep -q 'end on an even line boundary? (Y/N) N$' out || fail "piped answers: $(cat out)"

# Without /X and with nothing to read, it ends at once.
timeout 10 fenwix app.log LOG </dev/null >out 2>&1
status=$?
[ "$status" = 1 ] || fail "no /X, nothing to read: status $status"

[ "$failures" = 0 ] && echo "every README example ran as described"
exit $((failures > 0))
