#!/usr/bin/env bash
# The README's walk-through for several removable media, run for real:
# small tmpfs mounts stand in for the USB sticks, mounted at /media/usb in
# a mount namespace of this test's own. At each "Insert disk" prompt the
# stick is taken out (its piece copied off, unmounted) and a fresh one
# mounted; every piece must be sized to its stick, flushed before the
# prompt, and the pieces must join back to the input.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
enter_stick_namespace "$@"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
mkdir collected
stick=64k
sticks=1

head -c 200000 /dev/urandom > backup.tar
# README: sudo mount /dev/sdb1 /media/usb
mount -t tmpfs -o size=$stick tmpfs /media/usb
ln -s /media/usb A:
mkfifo keys
mkdir bin && ln -s "$bin" bin/fenwix
PATH=$work/bin:$PATH
fenwix backup.tar A:BACKUP /F <keys >out 2>err &
pid=$!
exec 3>keys

prompts() { grep -o 'Insert disk and press any key\.' out | wc -l; }
for (( prompt = 1; ; prompt++ )); do
  # Wait for this prompt, or for the end of the run.
  for (( tick = 0; tick < 100; tick++ )); do
    [ "$(prompts)" -ge "$prompt" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(prompts)" -ge "$prompt" ] || break
  if [ "$prompt" -gt 1 ]; then
    # The stick holds the piece just written, already on the medium.
    cp /media/usb/BACKUP.* collected/ || fail "prompt $prompt: nothing on the stick"
    umount /media/usb
    # README: sudo mount /dev/sdb1 /media/usb
    mount -t tmpfs -o size=$stick tmpfs /media/usb
    sticks=$((sticks + 1))
  fi
  printf 'x' >&3
done
if kill -0 "$pid" 2>/dev/null; then
  fail "still running after prompt $prompt: $(cat out)"
  kill "$pid"
fi
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "status $status: $(cat err)"
cp /media/usb/BACKUP.* collected/ 2>/dev/null

sizes=$(cd collected && for f in BACKUP.*; do echo "$f $(stat -c %s "$f")"; done | tr '\n' ' ')
[ "$sizes" = "BACKUP.001 65536 BACKUP.002 65536 BACKUP.003 65536 BACKUP.004 3392 " ] ||
  fail "pieces on the sticks: $sizes"
[ "$sticks" = 4 ] || fail "$sticks sticks used, want 4"
cat collected/BACKUP.* | cmp -s - backup.tar || fail "the pieces do not join back"
[ "$(grep -c '^Writing A:BACKUP\.00[1-4]$' out)" = 4 ] || fail "progress lines: $(cat out)"
[ -s err ] && fail "stderr: $(cat err)"

[ "$failures" = 0 ] && echo "split over $sticks sticks of $stick and joined back"
exit $((failures > 0))
