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
if [ -z "${FENWIX_TEST_NAMESPACE:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "skipped: mounting test sticks needs root"; exit 77; }
  for tool in unshare mount umount mkfifo sha256sum; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
  done
  [ -d /media ] || { echo "skipped: there is no /media to mount the sticks under"; exit 77; }
  unshare -m --propagation private true 2>/dev/null ||
    { echo "skipped: cannot make a mount namespace here (unshare -m)"; exit 77; }
  FENWIX_TEST_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
[ -x "$make" ] || { echo "FAIL: no $make beside the binary"; exit 1; }

mount -t tmpfs tmpfs /media || { echo "skipped: cannot mount a tmpfs"; exit 77; }
mkdir /media/usb
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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
  mount -t tmpfs -o size=512k tmpfs /media/usb && cp -a "stick$1"/. /media/usb/
  in_drive=$1
}

# Runs the program with keys from a FIFO: at prompt N the stick STICKS[N]
# goes in and the key KEYS[N] is pressed. The prompts are looked for in
# $where.
run_over_sticks() {
  local where=$1 sticks=$2 keys=$3
  shift 3
  rm -f keys && mkfifo keys
  "$bin" "$@" <keys >out 2>err &
  local pid=$! prompt tick
  exec 3>keys
  for (( prompt = 1; ; prompt++ )); do
    for (( tick = 0; tick < 100; tick++ )); do
      [ "$(grep -o 'Insert disk' "$where" | wc -l)" -ge "$prompt" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ "$(grep -o 'Insert disk' "$where" | wc -l)" -ge "$prompt" ] || break
    put_in "${sticks:$((prompt - 1)):1}"
    printf '%s' "${keys:$((prompt - 1)):1}" >&3
  done
  exec 3>&-
  if kill -0 "$pid" 2>/dev/null; then
    fail "$*: still running after prompt $prompt"
    kill "$pid"
  fi
  wait "$pid"
}

flip() {  # flip FILE OFFSET
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte ^ 0xFF) & 0xFF)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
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
flip stick3/bk.003 4321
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
