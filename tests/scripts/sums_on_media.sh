#!/usr/bin/env bash
# The checksum lists of a split onto three removable media (/C /F), run for
# real: small tmpfs mounts stand in for the sticks, mounted at /media/usb
# (the drive A:) in a mount namespace of this test's own, a fresh one at
# each "Insert disk" prompt. Each stick but the last must carry the list so
# far, the last the whole list, and each must check alone with sha256sum
# -c --ignore-missing; every piece leaves room for the whole list; the
# pieces, gathered, join back to the input.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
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

mount -t tmpfs tmpfs /media || { echo "skipped: cannot mount a tmpfs"; exit 77; }
mkdir /media/usb
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 1200000 /dev/urandom > input
ln -s /media/usb A:
sticks=0
# The stick in the drive is kept as stickN and taken out; a fresh one goes
# in.
swap_stick() {
  if [ "$sticks" -gt 0 ]; then
    mkdir "stick$sticks" && cp -a /media/usb/. "stick$sticks/"
    umount /media/usb
  fi
  sticks=$((sticks + 1))
  mount -t tmpfs -o size=512k tmpfs /media/usb
}

rm -f keys && mkfifo keys
"$bin" input A:bk /F/X/C <keys >out 2>err &
pid=$!
exec 3>keys
for (( prompt = 1; prompt < 10; prompt++ )); do
  for (( tick = 0; tick < 100; tick++ )); do
    [ "$(grep -o 'Insert disk' out | wc -l)" -ge "$prompt" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(grep -o 'Insert disk' out | wc -l)" -ge "$prompt" ] || break
  swap_stick
  printf 'x' >&3
done
exec 3>&-
if kill -0 "$pid" 2>/dev/null; then
  fail "still running after prompt $prompt"
  kill "$pid"
fi
wait "$pid"
status=$?
swap_stick
[ "$status" = 0 ] || fail "split onto the sticks: status $status: $(cat err)"
[ "$sticks" = 4 ] || fail "not three sticks: $((sticks - 1)): $(cat out)"

for s in 1 2 3; do
  list=bk-SUMS-SO-FAR.sha256
  other=bk-SUMS.sha256
  [ "$s" = 3 ] && { list=bk-SUMS.sha256; other=bk-SUMS-SO-FAR.sha256; }
  [ "$(LC_ALL=C ls -A "stick$s" | tr "\n" " ")" = "$list bk.00$s " ] ||
    fail "stick $s holds $(ls -A "stick$s")"
  [ -e "stick$s/$other" ] && fail "stick $s has $other"
  (cd "stick$s" && sha256sum -c --ignore-missing --strict "$list" >/dev/null) ||
    fail "stick $s: its list does not check alone"
  [ "$(wc -l < "stick$s/$list")" = "$s" ] || fail "stick $s: $(cat "stick$s/$list")"
done
# The whole list holds the lines of the lists so far before it.
head -n 2 stick3/bk-SUMS.sha256 | cmp -s - stick2/bk-SUMS-SO-FAR.sha256 ||
  fail "the whole list does not go on from the list so far"
cat stick1/bk.001 stick2/bk.002 stick3/bk.003 | cmp -s - input ||
  fail "the pieces do not join to the input"
# Each piece left room for the whole list: 999 lines of this series and
# one allocation unit of the stick.
[ "$(stat -c %s stick1/bk.001)" -le $((524288 - 999 * 73 - 4096)) ] ||
  fail "piece 1 left no room for the list: $(stat -c %s stick1/bk.001)"

[ "$failures" = 0 ] && echo "split onto three sticks with their lists"
exit $((failures > 0))
