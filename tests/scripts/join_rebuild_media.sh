#!/usr/bin/env bash
# The join from removable media (/J /F) that rebuilds a lost stick from a
# recovery stick, run for real: small tmpfs mounts stand in for the
# sticks, mounted at /media/usb (the drive A:) in a mount namespace of this
# test's own, swapped at the "Insert disk" prompts. Four sticks hold a
# piece each and the checksum lists as a split leaves them, a fifth the
# recovery set. The join asks for the recovery stick first, then each
# piece's, where L says the stick is lost, and at the end the recovery
# stick again: the input comes back byte for byte with a stick lost or a
# piece damaged; with two lost, or none left to rebuild from, it names
# them, ends with status 1 and leaves nothing; to a pipe it ends with
# status 1 at the lost stick. The set is made by the test driver
# par2_make with the program's recovery engine.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
make=$(dirname "$bin")/tests/par2_make
source "$(realpath "$2")/tests/support/shell_helpers.bash"
enter_stick_namespace "$@"
[ -x "$make" ] || { echo "FAIL: no $make beside the binary"; exit 1; }

work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# Four pieces, the last one short and odd, one a stick; stick R holds the
# index and the one recovery slice, stick T a second slice.
head -c 350001 /dev/urandom > input
mkdir series && "$bin" input series/bk /S100/X >/dev/null || fail "split"
(cd series && sha256sum bk.00[1-4] > whole)
"$make" --recovery 2 series/bk.00[1-4] >make.log 2>&1 || fail "par2_make: $(cat make.log)"
for s in 1 2 3 4; do
  mkdir "stick$s"
  cp "series/bk.00$s" "stick$s/"
  if [ "$s" = 4 ]; then
    cp series/whole stick4/bk-SUMS.sha256
  else
    head -n "$s" series/whole > "stick$s/bk-SUMS-SO-FAR.sha256"
  fi
done
mkdir stickR stickT
cp series/bk-RECOVERY.par2 series/bk-RECOVERY.vol0+1.par2 stickR/
cp series/bk-RECOVERY.vol1+1.par2 stickT/
ln -s /media/usb A:
in_drive=0
# Stick 0 is none: the drive is left empty.
put_in() {
  [ "$in_drive" = "$1" ] && return
  [ "$in_drive" != 0 ] && umount /media/usb
  in_drive=0
  [ "$1" = 0 ] && return
  stick_in 512k "stick$1"
  in_drive=$1
}

# At prompt N the stick plan[N] goes in and the key keys[N] is pressed.
at_prompt() {
  put_in "${plan:$(($1 - 1)):1}"
  key=${keys:$(($1 - 1)):1}
}
# run_over_sticks WHERE PLAN KEYS ARGS...: the program run with ARGS, the
# prompts looked for in WHERE.
run_over_sticks() {
  local where=$1
  plan=$2 keys=$3
  shift 3
  run_at_prompts "$where" at_prompt "$bin" "$@"
}

leftovers() { ls -A | grep -v '^\(input\|series\|stick.\|A:\|keys\|out\|err\|make.log\)$'; }

# Joins that come back whole: name | sticks at the prompts | keys |
# the piece rebuilt and why.
while IFS='|' read -r name sticks keys rebuilt; do
  rm -f joined
  run_over_sticks out "$sticks" "$keys" /J /F A:bk joined
  status=$?
  [ "$status" = 0 ] || { fail "$name: status $status: $(cat err)"; continue; }
  cmp -s joined input || fail "$name: not the input"
  grep -qxF "Rebuilt A:$rebuilt" out || fail "$name: no line 'Rebuilt A:$rebuilt': $(cat out)"
  grep -qx 'Next: A:bk.002 (L: this one is lost)' out ||
    fail "$name: the Next line offers no L: $(cat out)"
  grep -qx "Next: A:bk-RECOVERY (or the first piece's medium)" out ||
    fail "$name: the first pause does not ask for the recovery medium: $(cat out)"
  [ "$(grep -o 'Insert disk' out | wc -l)" = "${#sticks}" ] || fail "$name: not ${#sticks} prompts: $(cat out)"
  [ -z "$(leftovers | grep -v '^joined$')" ] || fail "$name: left $(leftovers)"
done <<'CASES'
stick 2 lost|R10340R|xxLxxxx|bk.002 (it was missing)
stick 4 lost, the list whole nowhere|R12300R|xxxxLxx|bk.004 (it was missing)
the second slice instead|R1204T|xxxLxx|bk.003 (it was missing)
CASES

# A piece damaged on its stick is rebuilt too.
flip_byte stick3/bk.003 4321
rm -f joined
run_over_sticks out R1234R xxxxxx /J /F A:bk joined
status=$?
[ "$status" = 0 ] || fail "damaged piece: status $status: $(cat err)"
cmp -s joined input || fail "damaged piece: not the input"
grep -qxF 'Rebuilt A:bk.003 (it did not match the checksum list)' out ||
  fail "damaged piece: $(cat out)"
cp series/bk.003 stick3/

# More lost than slices to be had: named, status 1, nothing left.
# name | sticks | keys | pieces named
while IFS='|' read -r name sticks keys named; do
  rm -f joined
  run_over_sticks out "$sticks" "$keys" /J /F A:bk joined
  status=$?
  [ "$status" = 1 ] || fail "$name: status $status, not 1"
  [ -e joined ] && fail "$name: the output was left"
  for piece in $named; do
    grep -q "A:$piece: it was missing" err || fail "$name: $piece not named: $(cat err)"
  done
  grep -q 'too few whole recovery slices' err || fail "$name: $(cat err)"
  grep -qx 'Next: A:bk-RECOVERY (L: no recovery medium is left)' out ||
    fail "$name: the last pause offers no L: $(cat out)"
  [ -z "$(leftovers)" ] || fail "$name: left $(leftovers)"
done <<'CASES'
two lost, one slice|R00340R0|xLLxxxxL|bk.001 bk.002
no recovery stick at the end|R10340|xxLxxL|bk.002
CASES

# To a pipe the lost stick ends the join at once.
run_over_sticks err R10 xxL /J /F A:bk - >/dev/null
status=$?
[ "$status" = 1 ] || fail "to a pipe: status $status, not 1"
grep -q 'A:bk.002: is lost; .*join to a file' err || fail "to a pipe: $(cat err)"

[ "$failures" = 0 ] && echo "rebuilt from a recovery stick"
exit $((failures > 0))
