#!/usr/bin/env bash
# Recovery files of a split onto removable media (/F /R), run for real:
# small tmpfs mounts stand in for the sticks, mounted at /media/usb (the
# drive A:) in a mount namespace of this test's own, swapped at the
# "Insert disk" prompts. A stream goes onto three sticks with one recovery
# stick; with one stick lost, par2 rebuilds its piece from the others and
# the recovery file alone. A regular input goes onto three sticks with two
# recovery sticks, and two lost sticks are rebuilt. A stream cannot have
# two recovery files, nor a large budget with a working folder too small
# for one piece.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
enter_stick_namespace "$@"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; exec 4>&- 2>/dev/null; umount /media/usb 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
have_par2=1
command -v par2 >/dev/null || { have_par2=0; echo "par2 is missing: the repairs are not checked"; }

ln -s /media/usb A:
mkdir kept
# At each prompt the stick in the drive is taken out, what it holds kept,
# and a fresh one of the next size from sizes put in.
next_stick() {
  stick_out kept
  local size=${sizes%% *}
  sizes=${sizes#* }
  stick_in "$size"
}
# run_over_sticks SIZES ARGS...: the program run with ARGS over sticks of
# SIZES in turn; what the last one holds is kept too.
run_over_sticks() {
  sizes=$1
  shift
  run_at_prompts out next_stick "$bin" "$@"
  local status=$?
  stick_out kept
  return $status
}

# Repairs the set in a folder of the pieces left and the recovery files,
# and checks the pieces join back to the input.
repaired_whole() {
  local what=$1 input=$2
  shift 2
  mkdir repair
  cp kept/bk.* kept/bk-RECOVERY.* repair/
  (cd repair && rm -f "$@")
  if [ "$have_par2" = 1 ]; then
    (cd repair && par2 repair -q bk-RECOVERY.par2 >../par2.out 2>&1) ||
      fail "$what: par2 repair: $(cat par2.out)"
    (cd repair && rm -f ./*.1) # par2 keeps damaged originals as NAME.1
    cat repair/bk.[0-9][0-9][0-9] | cmp -s - "$input" ||
      fail "$what: the repaired pieces are not the input"
  fi
  rm -rf repair
}

# A stream onto three sticks of 1 MiB, then a recovery stick of the same
# size: each piece leaves room for the packets of its recovery file.
head -c 1300000 /dev/urandom > input
mkfifo data
cat input > data &
run_over_sticks "1m 1m 1m 1m" data A:bk /F /R1
status=$?
[ "$status" = 0 ] || fail "stream onto sticks: status $status: $(cat err)"
[ "$(grep -o 'Insert disk' out | wc -l)" = 4 ] || fail "stream: not four prompts: $(cat out)"
grep -qx 'Next: A:bk-RECOVERY.vol0+1.par2' out || fail "stream: no prompt for the recovery stick: $(cat out)"
for f in bk.001 bk.002 bk.003 bk-RECOVERY.vol0+1.par2 bk-RECOVERY.par2; do
  [ -s "kept/$f" ] || fail "stream: $f is not on the sticks: $(ls kept)"
done
cat kept/bk.00[1-3] | cmp -s - input || fail "stream: the pieces are not the input"
[ -z "$(ls -A | grep -i scratch)" ] || fail "stream: a scratch file was left: $(ls -A)"
repaired_whole "stream, the middle stick lost" input bk.002
repaired_whole "stream, the last stick lost" input bk.003
rm -rf kept && mkdir kept

# A regular input onto three sticks and two recovery sticks; the first
# recovery stick is too small and the prompt comes again.
run_over_sticks "1m 1m 1m 512k 1m 1m" input A:bk /F /R2
status=$?
[ "$status" = 0 ] || fail "regular input onto sticks: status $status: $(cat err)"
[ "$(grep -o 'Insert disk' out | wc -l)" = 6 ] || fail "regular: not six prompts: $(cat out)"
grep -q '^fenwix: A:bk-RECOVERY\.vol0+1\.par2: needs [0-9]* bytes of room, the medium in the drive has [0-9]*' err ||
  fail "regular: no line for the small recovery stick: $(cat err)"
for f in bk-RECOVERY.vol0+1.par2 bk-RECOVERY.vol1+1.par2 bk-RECOVERY.par2; do
  [ -s "kept/$f" ] || fail "regular: $f is not on the sticks: $(ls kept)"
done
repaired_whole "regular input, two sticks lost" input bk.001 bk.003
rm -rf kept && mkdir kept

# Sticks of 65 MiB give a budget beyond what is summed in memory: the sum
# goes to a file with no name in the working folder, and nothing of it is
# left there.
head -c 68500000 /dev/urandom > big
before=$(ls -A | sort)
cat big > data &
run_over_sticks "65m 65m 65m" data A:bk /F /R1
status=$?
[ "$status" = 0 ] || fail "stream beyond the memory bound: status $status: $(cat err)"
[ "$(ls -A | sort)" = "$before" ] || fail "stream beyond the memory bound: left $(ls -A)"
repaired_whole "stream beyond the memory bound, the first stick lost" big bk.001
rm -rf kept big && mkdir kept

# Two recovery files from a stream onto media are refused before any
# stick is asked for.
cat input > data &
writer=$!
run_over_sticks "" data A:bk /F /R2
status=$?
[ "$status" = 1 ] || fail "stream with /R2: status $status"
grep -q '^fenwix: /R: a stream onto media takes one recovery file' err ||
  fail "stream with /R2: $(cat err)"
grep -q 'Insert disk' out && fail "stream with /R2: a stick was asked for"
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null

# A stick of 100 MiB gives a budget beyond what is summed in memory: the
# working folder, a tmpfs of 1 MiB here, must hold one piece of it.
mkdir small && mount -t tmpfs -o size=1m tmpfs small
ln -s /media/usb small/A:
(
  cd small
  cat ../input > ../data &
  writer=$!
  rm -f ../keys && mkfifo ../keys
  "$bin" ../data A:bk /F /R1 <../keys >../out 2>../err &
  pid=$!
  exec 4>../keys
  for (( tick = 0; tick < 100; tick++ )); do
    grep -q 'Insert disk' ../out && break
    sleep 0.1
  done
  mount -t tmpfs -o size=100m tmpfs /media/usb
  printf 'x' >&4
  exec 4>&-
  wait "$pid"
  echo $? > ../status
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
)
[ "$(cat status)" = 1 ] || fail "small working folder: status $(cat status)"
grep -q '^fenwix: /R: the working folder has room for [0-9]* bytes; the recovery of a stream keeps one piece of [0-9]* bytes there' err ||
  fail "small working folder: $(cat err)"
[ -z "$(ls -A /media/usb)" ] || fail "small working folder: the stick holds $(ls -A /media/usb)"
[ -z "$(ls -A small | grep -v '^A:$')" ] || fail "small working folder: left $(ls -A small)"
umount /media/usb
umount small

[ "$failures" = 0 ] && echo "recovery files onto sticks rebuilt lost sticks"
exit $((failures > 0))
