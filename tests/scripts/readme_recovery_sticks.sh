#!/usr/bin/env bash
# The README's backup onto four sticks with a fifth for the recovery file
# (/F /R1 straight onto the sticks), one stick lost and joined back whole
# from the others with /J /F, run for real on tmpfs sticks
# (tests/support/shell_helpers.bash): the split asks for the recovery
# stick after the last piece; the join asks for it first and again at the
# end, and L is pressed at the lost stick's pause.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
enter_stick_namespace "$@"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; umount /media/usb 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
mkdir bin && ln -s "$bin" bin/fenwix
PATH=$work/bin:$PATH
ln -s /media/usb A:

# Sticks of 1 MiB stand in for sticks of some GB: four pieces and the
# recovery stick.
head -c 1700000 /dev/urandom >backup.tar
split_prompt() {
  stick_out "stick$(($1 - 1))"
  stick_in 1m
}
readme_split() {
  fenwix backup.tar A:BACKUP /F /R1
}
run_at_prompts out split_prompt readme_split
status=$?
stick_out "stick$(grep -o 'Insert disk' out | wc -l)"
[ "$status" = 0 ] || fail "the split: status $status: $(cat err)"
[ -s stick4/BACKUP.004 ] && [ ! -e stick5/BACKUP.005 ] ||
  { echo "FAIL: the split did not give four sticks of pieces: $(ls stick*)"; exit 1; }
[ "$(LC_ALL=C ls stick5 | tr '\n' ' ')" = "BACKUP-RECOVERY.par2 BACKUP-RECOVERY.vol0+1.par2 " ] ||
  fail "the recovery stick holds $(ls stick5)"
grep -qx 'Next: A:BACKUP-RECOVERY.vol0+1.par2' out || fail "no pause for the recovery stick: $(cat out)"
mkdir original && mv backup.tar original/

# Stick 2 is lost: the recovery stick, sticks 1, 3 and 4 (L at 2's
# pause), the recovery stick again.
plan=510345
keys=xxLxxx
join_prompt() {
  ! mountpoint -q /media/usb || umount /media/usb
  local stick=${plan:$(($1 - 1)):1}
  [ "$stick" = 0 ] || stick_in 1m "stick$stick"
  key=${keys:$(($1 - 1)):1}
}
readme_join() {
  fenwix /J /F A:BACKUP restored.tar
}
run_at_prompts out join_prompt readme_join
status=$?
[ "$status" = 0 ] || fail "the join: status $status: $(cat err)"
cmp -s restored.tar original/backup.tar || fail "restored.tar is not backup.tar"
grep -qxF 'Rebuilt A:BACKUP.002 (it was missing)' out || fail "no rebuilt line: $(cat out)"
grep -qxF 'Next: A:BACKUP.002 (L: this one is lost)' out || fail "no L on the Next line: $(cat out)"
[ "$(grep -o 'Insert disk' out | wc -l)" = "${#plan}" ] || fail "not ${#plan} pauses: $(cat out)"

[ "$failures" = 0 ] && echo "a backup onto sticks with a recovery stick, a lost stick rebuilt"
exit $((failures > 0))
