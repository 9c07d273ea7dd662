#!/usr/bin/env bash
# The README's backup onto four sticks with a fifth for the recovery
# files (/R1), one stick lost and joined back whole from the others with
# /J /F, run for real: small tmpfs mounts stand in for the sticks, mounted
# at /media/usb (the drive A:) in a mount namespace of this test's own,
# swapped at the "Insert disk" prompts; L is pressed at the lost stick's.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
if [ -z "${FENWIX_TEST_NAMESPACE:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "skipped: mounting test sticks needs root"; exit 77; }
  for tool in unshare mount umount mkfifo; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
  done
  [ -d /media ] || { echo "skipped: there is no /media to mount the sticks under"; exit 77; }
  unshare -m --propagation private true 2>/dev/null ||
    { echo "skipped: cannot make a mount namespace here (unshare -m)"; exit 77; }
  FENWIX_TEST_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

mount -t tmpfs tmpfs /media || { echo "skipped: cannot mount a tmpfs"; exit 77; }
mkdir /media/usb
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir bin && ln -s "$bin" bin/fenwix
PATH=$work/bin:$PATH

# Four pieces of 400 kB standing in for sticks of 1000 MB.
head -c 1500001 /dev/urandom > backup.tar
# README: fenwix backup.tar BACKUP /S1000M /C /R1
fenwix backup.tar BACKUP /S0.4M /C /R1 >/dev/null || fail "the split: status $?"
[ -f BACKUP.004 ] && [ ! -e BACKUP.005 ] && [ -f BACKUP-RECOVERY.vol0+1.par2 ] ||
  { echo "FAIL: the split did not give four pieces and a recovery file: $(ls)"; exit 1; }

# Each stick is filled in the drive, then kept as stickN and taken out.
fresh_stick() { mount -t tmpfs -o size=512k tmpfs /media/usb; }
keep_stick() { mkdir "stick$1" && cp -a /media/usb/. "stick$1/" && umount /media/usb; }
fresh_stick
cp BACKUP.001 BACKUP-SUMS.sha256 /media/usb/ || fail "filling stick 1"
keep_stick 1
for n in 2 3 4; do
  fresh_stick
  cp "BACKUP.00$n" BACKUP-SUMS.sha256 /media/usb/ || fail "filling stick $n"
  keep_stick "$n"
done
fresh_stick
cp BACKUP-RECOVERY.* /media/usb/ || fail "filling the recovery stick"
keep_stick R
mkdir original && mv backup.tar BACKUP* original/
ln -s /media/usb A:

in_drive=0
put_in() {
  [ "$in_drive" = "$1" ] && return
  [ "$in_drive" != 0 ] && umount /media/usb
  in_drive=0
  [ "$1" = 0 ] && return
  mount -t tmpfs -o size=512k tmpfs /media/usb && cp -a "stick$1"/. /media/usb/
  in_drive=$1
}

# Stick 2 is lost: the recovery stick, sticks 1, 3 and 4 (L at 2's
# pause), the recovery stick again.
sticks=R1034R
keys=xxLxxx
rm -f keys && mkfifo keys
fenwix /J /F A:BACKUP restored.tar <keys >out 2>err &
pid=$!
exec 3>keys
for (( prompt = 1; prompt <= ${#sticks} + 2; prompt++ )); do
  for (( tick = 0; tick < 100; tick++ )); do
    [ "$(grep -o 'Insert disk' out | wc -l)" -ge "$prompt" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(grep -o 'Insert disk' out | wc -l)" -ge "$prompt" ] || break
  put_in "${sticks:$((prompt - 1)):1}"
  printf '%s' "${keys:$((prompt - 1)):1}" >&3
done
exec 3>&-
if kill -0 "$pid" 2>/dev/null; then
  fail "the join is still running after prompt $prompt"
  kill "$pid"
fi
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "the join: status $status: $(cat err)"
cmp -s restored.tar original/backup.tar || fail "restored.tar is not backup.tar"
grep -qxF 'Rebuilt A:BACKUP.002 (it was missing)' out || fail "no rebuilt line: $(cat out)"
grep -qxF 'Next: A:BACKUP.002 (L: this one is lost)' out || fail "no L on the Next line: $(cat out)"

[ "$failures" = 0 ] && echo "a lost stick rebuilt from the recovery stick"
exit $((failures > 0))
