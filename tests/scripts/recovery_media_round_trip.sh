#!/usr/bin/env bash
# A split onto removable media with its recovery files (/F /R), joined
# back by the program's own join from the same media (/J /F) with sticks
# lost, run for real on tmpfs sticks (tests/support/shell_helpers.bash).
# A stream from a pipe goes onto three sticks and a recovery stick; with
# the first, the middle or the short last stick lost (L at its pause) the
# join to a file gives the input back byte for byte, and the join to a
# pipe ends with status 1 at the lost stick (with none lost, the pipe gets
# it all). A regular input goes onto three sticks and two recovery
# sticks; with two sticks lost, with one lost and the second recovery
# stick alone, or with a byte flipped on a stick, it is joined back whole;
# so it is from sticks of three sizes.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
enter_stick_namespace "$@"
command -v script >/dev/null || { echo "skipped: script (util-linux) is missing"; exit 77; }
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; umount /media/usb 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
ln -s /media/usb A:
export bin

# At split prompt N the stick of prompt N-1 is kept as stickN-1 and a
# fresh one of the next size in sizes goes in (1 MiB once they run out).
sizes=""
split_prompt() {
  stick_out "stick$(($1 - 1))"
  local size=${sizes%% *}
  sizes=${sizes#"$size"}
  sizes=${sizes# }
  stick_in "${size:-1m}"
}
# The split onto the sticks: the prompts, then the last stick kept too.
split_onto_sticks() {
  rm -rf stick[0-9]
  run_at_prompts "$@"
  local status=$?
  stick_out "stick$(grep -o 'Insert disk' out | wc -l)"
  return $status
}
# At join prompt N the stick named by the Nth letter of plan goes in (0:
# the drive left empty) and the Nth letter of keys is pressed.
join_prompt() {
  ! mountpoint -q /media/usb || umount /media/usb
  local stick=${plan:$(($1 - 1)):1}
  [ "$stick" = 0 ] || stick_in 4m "stick$stick"
  key=${keys:$(($1 - 1)):1}
}
# joined_whole NAME PLAN KEYS PIECE...: the join from the sticks into a
# file gives the input back, with a Rebuilt line for each PIECE that says
# why (in why: it was missing, unless set).
why="it was missing"
joined_whole() {
  local name=$1 piece
  plan=$2 keys=$3
  shift 3
  rm -f joined
  run_at_prompts out join_prompt "$bin" /J /F A:bk joined
  local status=$?
  umount /media/usb 2>/dev/null
  [ "$status" = 0 ] || { fail "$name: join status $status: $(cat err)"; return; }
  cmp -s joined input || fail "$name: the join is not the input"
  for piece in "$@"; do
    grep -qxF "Rebuilt A:$piece ($why)" out || fail "$name: $piece not rebuilt: $(cat out)"
  done
  [ "$(grep -c '^Rebuilt' out)" = $# ] || fail "$name: $(grep '^Rebuilt' out)"
  [ "$(grep -o 'Insert disk' out | wc -l)" = "${#plan}" ] || fail "$name: not ${#plan} pauses: $(cat out)"
  [ -z "$(ls -A | grep -v '^\(input\|stick[0-9]\|A:\|keys\|out\|err\|joined\)$')" ] ||
    fail "$name: left $(ls -A)"
}

# A stream from a pipe: the keys come from the controlling terminal, here
# the one script makes, where standard error shows as well.
head -c 1300000 /dev/urandom >input
split_onto_sticks out split_prompt script -qefc 'cat input | "$bin" - A:bk /F /R1' /dev/null
status=$?
[ "$status" = 0 ] || fail "stream onto sticks: status $status: $(cat out)"
[ -s stick3/bk.003 ] && [ ! -e stick4/bk.004 ] && [ -s stick4/bk-RECOVERY.vol0+1.par2 ] ||
  fail "stream: not three pieces and a recovery stick: $(ls stick*)"
cat stick[1-3]/bk.00[1-3] | cmp -s - input || fail "stream: the pieces are not the input"

# The recovery stick, the pieces' sticks with L at the lost one's pause,
# the recovery stick again: name | sticks | keys | the piece rebuilt.
while IFS='|' read -r name sticks keys piece; do
  joined_whole "$name" "$sticks" "$keys" "$piece"
  grep -qx "Next: A:$piece (L: this one is lost)" out || fail "$name: no L on the Next line: $(cat out)"
done <<'CASES'
stream, stick 2 lost|41034|xxLxx|bk.002
stream, stick 1 lost|40234|xLxxx|bk.001
stream, the short last stick lost|41204|xxxLx|bk.003
CASES
# To a pipe the lost stick ends the join there, with the reason.
plan=410 keys=xxL
run_at_prompts err join_prompt bash -c 'set -o pipefail; "$bin" /J /F A:bk - | cat >piped'
status=$?
umount /media/usb 2>/dev/null
[ "$status" = 1 ] || fail "stream to a pipe: status $status, not 1: $(cat err)"
grep -q 'A:bk.002: is lost; .*join to a file' err || fail "stream to a pipe: $(cat err)"
cmp -s piped <(head -c "$(stat -c %s stick1/bk.001)" input) ||
  fail "stream to a pipe: not the first piece before the stop"
# With every stick there the pipe gets the whole input, and the recovery
# stick is not asked for again.
plan=4123 keys=xxxx
run_at_prompts err join_prompt bash -c 'set -o pipefail; "$bin" /J /F A:bk - | cat >piped'
status=$?
umount /media/usb 2>/dev/null
[ "$status" = 0 ] || fail "stream whole to a pipe: status $status: $(cat err)"
cmp -s piped input || fail "stream whole to a pipe: not the input"
[ "$(grep -o 'Insert disk' err | wc -l)" = 4 ] || fail "stream whole to a pipe: not four pauses: $(cat err)"
rm -f piped

# A regular input with two recovery sticks; sticks 1 and 3 lost.
split_onto_sticks out split_prompt "$bin" input A:bk /F /R2
status=$?
[ "$status" = 0 ] || fail "regular input onto sticks: status $status: $(cat err)"
[ -s stick4/bk-RECOVERY.vol0+1.par2 ] && [ -s stick5/bk-RECOVERY.vol1+1.par2 ] ||
  fail "regular: not two recovery sticks: $(ls stick*)"
# The first recovery stick, L for sticks 1 and 3, then both recovery
# sticks; the second recovery stick alone, with the index and the first
# lost too.
joined_whole "regular input, sticks 1 and 3 lost" 402045 xLxLxx bk.001 bk.003
joined_whole "regular input, the second recovery stick alone" 51035 xxLxx bk.002
# A byte flipped on stick 2: every stick in, and the piece rebuilt.
flip_byte stick2/bk.002 12345
why="it did not match the checksum list"
joined_whole "regular input, a byte flipped on a stick" 41234 xxxxx bk.002
why="it was missing"

# Sticks of three sizes: the slices are of the largest piece, the others
# padded. The largest and the smallest piece lost.
sizes="1m 768k 3m 3m 3m"
head -c 3000000 /dev/urandom >input
split_onto_sticks out split_prompt "$bin" input A:bk /F /R2
status=$?
[ "$status" = 0 ] || fail "sticks of three sizes: status $status: $(cat err)"
[ "$(stat -c %s stick3/bk.003)" -gt $(($(stat -c %s stick1/bk.001) * 2)) ] &&
  [ "$(stat -c %s stick2/bk.002)" -lt "$(stat -c %s stick1/bk.001)" ] ||
  fail "sticks of three sizes: not pieces of three sizes: $(ls -l stick*)"
joined_whole "sticks of three sizes, the largest and the smallest piece lost" 410045 xxLLxx bk.002 bk.003

[ "$failures" = 0 ] && echo "split onto sticks with recovery files, joined back with sticks lost"
exit $((failures > 0))
