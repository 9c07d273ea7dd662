#!/usr/bin/env bash
# The README's backup onto three sticks with its checksum lists (/C /F),
# run for real: small tmpfs mounts stand in for the sticks, mounted at
# /media/usb (the drive A:) in a mount namespace of this test's own, a
# fresh one at each "Insert disk" prompt. Each stick but the last must
# carry the list so far, the last the whole list, and each must check
# alone with sha256sum -c --ignore-missing; every piece leaves room for
# the whole list; the join from the sticks gives the backup.tar back.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
enter_stick_namespace "$@"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

head -c 1200000 /dev/urandom > backup.tar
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

mkdir bin && ln -s "$bin" bin/fenwix
PATH=$work/bin:$PATH
rm -f keys && mkfifo keys
fenwix backup.tar A:BACKUP /F /C <keys >out 2>err &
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
  list=BACKUP-SUMS-SO-FAR.sha256
  other=BACKUP-SUMS.sha256
  [ "$s" = 3 ] && { list=BACKUP-SUMS.sha256; other=BACKUP-SUMS-SO-FAR.sha256; }
  [ "$(LC_ALL=C ls -A "stick$s" | tr "\n" " ")" = "$list BACKUP.00$s " ] ||
    fail "stick $s holds $(ls -A "stick$s")"
  [ -e "stick$s/$other" ] && fail "stick $s has $other"
  (cd "stick$s" && sha256sum -c --ignore-missing --strict "$list" >/dev/null) ||
    fail "stick $s: its list does not check alone"
  [ "$(wc -l < "stick$s/$list")" = "$s" ] || fail "stick $s: $(cat "stick$s/$list")"
done
# The whole list holds the lines of the lists so far before it.
head -n 2 stick3/BACKUP-SUMS.sha256 | cmp -s - stick2/BACKUP-SUMS-SO-FAR.sha256 ||
  fail "the whole list does not go on from the list so far"
cat stick1/BACKUP.001 stick2/BACKUP.002 stick3/BACKUP.003 | cmp -s - backup.tar ||
  fail "the pieces do not join to the backup.tar"
# README: cd /media/usb && sha256sum -c --ignore-missing BACKUP-SUMS*.sha256
for s in 1 2 3; do
  mount -t tmpfs -o size=512k tmpfs /media/usb && cp -a "stick$s"/. /media/usb/
  (cd /media/usb && sha256sum -c --ignore-missing BACKUP-SUMS*.sha256 >../check 2>&1) ||
    fail "README check of stick $s: $(cat /media/check)"
  [ "$(cat /media/check)" = "BACKUP.00$s: OK" ] || fail "stick $s: $(cat /media/check)"
  umount /media/usb
done
# Each piece left room for the whole list: 999 lines of this series and
# one allocation unit of the stick.
[ "$(stat -c %s stick1/BACKUP.001)" -le $((524288 - 999 * 77 - 4096)) ] ||
  fail "piece 1 left no room for the list: $(stat -c %s stick1/BACKUP.001)"

# The join straight from the sticks, each put in at its prompt.
rm -f keys && mkfifo keys
fenwix /J /F A:BACKUP restored.tar <keys >out 2>err &
pid=$!
exec 3>keys
for (( prompt = 1; prompt < 10; prompt++ )); do
  for (( tick = 0; tick < 100; tick++ )); do
    [ "$(grep -o 'Insert disk' out | wc -l)" -ge "$prompt" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(grep -o 'Insert disk' out | wc -l)" -ge "$prompt" ] || break
  mountpoint -q /media/usb && umount /media/usb
  mount -t tmpfs -o size=512k tmpfs /media/usb && cp -a "stick$prompt"/. /media/usb/
  printf 'x' >&3
done
exec 3>&-
if kill -0 "$pid" 2>/dev/null; then
  fail "the join is still running after prompt $prompt"
  kill "$pid"
fi
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "join from the sticks: status $status: $(cat err)"
cmp -s restored.tar backup.tar || fail "the join does not give the input back"

[ "$failures" = 0 ] && echo "a backup onto three sticks, checked and joined back"
exit $((failures > 0))
