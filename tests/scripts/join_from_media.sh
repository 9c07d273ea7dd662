#!/usr/bin/env bash
# The join (/J /F) and the check (/V /F) of a series spread over three
# removable media, run for real: small tmpfs mounts stand in for the
# sticks, mounted at /media/usb (the drive A:) in a mount namespace of this
# test's own, swapped at the "Insert disk" prompts. The first two sticks
# carry the list so far, the last the whole list, as a split onto them
# leaves them. The join must give the input back, to a file and to a pipe;
# a piece missing from its stick stops it with status 1 and leaves no
# output. Each stick checks alone with /V and no /F.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
enter_stick_namespace "$@"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# Six pieces, two a stick; the lists as a split leaves them there.
head -c 600000 /dev/urandom > input
mkdir series && "$bin" input series/bk /S100/X >/dev/null || fail "split"
(cd series && sha256sum bk.00[1-6] > whole)
for s in 1 2 3; do
  mkdir "stick$s"
  cp "series/bk.00$((2 * s - 1))" "series/bk.00$((2 * s))" "stick$s/"
  if [ "$s" = 3 ]; then
    cp series/whole stick3/bk-SUMS.sha256
  else
    head -n $((2 * s)) series/whole > "stick$s/bk-SUMS-SO-FAR.sha256"
  fi
done
ln -s /media/usb A:
in_drive=0
# Stick 0 is none: the drive is left empty, its bare folder showing.
put_in() {
  [ "$in_drive" = "$1" ] && return
  [ "$in_drive" != 0 ] && umount /media/usb
  in_drive=0
  [ "$1" = 0 ] && return
  mount -t tmpfs -o size=512k tmpfs /media/usb && cp -a "stick$1"/. /media/usb/
  in_drive=$1
}

# Runs the program over the sticks: at prompt N the N-th stick of STICKS
# goes in (0 for none). The prompts are looked for in WHERE (out or err).
sticks=
stick_at_prompt() { put_in "${sticks:$(($1 - 1)):1}"; }
run_over_sticks() {
  local where=$1
  sticks=$2
  shift 2
  run_at_prompts "$where" stick_at_prompt "$bin" "$@"
}

run_over_sticks out 112233 /J /F A:bk joined
status=$?
[ "$status" = 0 ] || fail "join from the sticks: status $status: $(cat err)"
cmp -s joined input || fail "join from the sticks: not the input"
[ "$(grep -c '^Reading A:bk\.00[1-6]$' out)" = 6 ] || fail "join lines: $(cat out)"
[ "$(grep -o 'Insert disk' out | wc -l)" = 6 ] || fail "not one prompt per piece: $(cat out)"

# A key pressed with the drive empty brings the prompt again: the bare
# folder is never read once a medium was mounted there.
rm joined
run_over_sticks out 1012233 /J /F A:bk joined
status=$?
[ "$status" = 0 ] || fail "join with an empty drive at a prompt: status $status: $(cat err)"
cmp -s joined input || fail "join with an empty drive at a prompt: not the input"
[ "$(grep -o 'Insert disk' out | wc -l)" = 7 ] || fail "empty drive: not asked again: $(cat out)"

run_over_sticks err 112233 /J /F A:bk -
status=$?
[ "$status" = 0 ] || fail "join from the sticks to a pipe: status $status: $(cat err)"
cmp -s out input || fail "join from the sticks to a pipe: stdout is not the input"

run_over_sticks out 112233 /V /F A:bk
status=$?
[ "$status" = 0 ] || fail "check over the sticks: status $status"
[ "$(grep -c '^bk\.00[1-6]: OK$' out)" = 6 ] || fail "check lines: $(cat out)"

# Piece 4 is not on its stick: the join stops there and says so.
rm stick2/bk.004 joined
run_over_sticks out 112233 /J /F A:bk joined
status=$?
[ "$status" = 1 ] || fail "missing piece: status $status"
grep -q '^fenwix: A:bk\.004: is not on the medium in the drive' err ||
  fail "missing piece: stderr $(cat err)"
[ -e joined ] && fail "missing piece: the output was left"
[ -z "$(ls -A | grep unfinished)" ] || fail "missing piece: left $(ls -A)"

# With /F the check passes only when every listed piece is good.
run_over_sticks out 112233 /V /F A:bk
status=$?
[ "$status" = 1 ] || fail "check over the sticks, piece 4 missing: status $status"
grep -qx 'bk\.004: not here' out || fail "check over the sticks, piece 4 missing: $(cat out)"
[ "$(grep -c '^bk\.00[12356]: OK$' out)" = 5 ] || fail "check over the sticks, piece 4 missing: $(cat out)"

# A join ended from outside at a prompt leaves no output, finished or not.
rm -f keys && mkfifo keys
"$bin" /J /F A:bk joined <keys >out 2>err &
pid=$!
exec 3>keys
for (( tick = 0; tick < 100; tick++ )); do
  grep -q 'Insert disk' out && break
  sleep 0.1
done
kill -TERM "$pid"
exec 3>&-
wait "$pid"
status=$?
[ "$status" = 143 ] || fail "TERM at the prompt: status $status"
[ -z "$(ls -A | grep 'joined')" ] || fail "TERM at the prompt: left $(ls -A)"

# Each stick checks alone, without /F: the pieces it holds are good.
put_in 2
"$bin" /V A:bk >out 2>err
status=$?
[ "$status" = 0 ] || fail "stick 2 alone: status $status"
[ "$(tail -n +2 out | tr '\n' ' ')" = "bk.001: not here bk.002: not here bk.003: OK bk.004: not here " ] ||
  fail "stick 2 alone: $(cat out)"
put_in 3
(cd /media/usb && sha256sum -c --ignore-missing bk-SUMS.sha256 >/dev/null) ||
  fail "sha256sum does not take the last stick's list"

[ "$failures" = 0 ] && echo "joined and checked over three sticks"
exit $((failures > 0))
