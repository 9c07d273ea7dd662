#!/usr/bin/env bash
# Real disks, as small tmpfs mounts in a private mount namespace: an output
# disk that fills up in the middle of a piece, and a run that sizes each
# piece to the free space of its disk (/F) with a disk change at the pause.
# Needs root, unshare -m and mount; skipped without them.
# Usage: real_disk.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
if [ -z "${FENWIX_PRIVATE_MOUNTS:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: needs root to mount a small tmpfs"
    exit 77
  fi
  if ! unshare -m true 2>/dev/null; then
    echo "skipped: unshare -m is not available here"
    exit 77
  fi
  FENWIX_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'umount -q "$work"/disk* 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
bell=$'\a'

mount_disk() {  # directory, size
  mkdir -p "$1"
  if ! mount -t tmpfs -o "size=$2" tmpfs "$1"; then
    echo "skipped: cannot mount a tmpfs"
    exit 77
  fi
}

# A disk that fills up in the middle of a piece: error 9 with its bell,
# status 1, the pieces before complete. Pieces above the buffer size go
# through the system copy, smaller ones through plain writes; from a pipe
# (a sixth argument) the blocks are spliced into the pieces.
full_disk_case() {
  local disk_size=$1 input_size=$2 option=$3 piece=$4 whole=$5 from=${6:-file}
  mount_disk "$work/disk" "$disk_size"
  head -c "$input_size" /dev/urandom >"$work/IN"
  if [ "$from" = pipe ]; then
    (cd "$work/disk" && cat ../IN | "$bin" - OUT "$option" >"$work/out" 2>"$work/err")
  else
    (cd "$work/disk" && "$bin" ../IN OUT "$option" </dev/null >"$work/out" 2>"$work/err")
  fi
  local status=$?
  option="$option from a $from"
  [ "$status" = 1 ] || fail "$option on a full disk: status $status"
  local cut
  cut=$(printf 'OUT.%03d' $((whole + 1)))
  [ "$(cat "$work/err")" = "Error writing output file$bell"$'\n'"fenwix: $cut: No space left on device" ] ||
    fail "$option on a full disk: stderr [$(cat "$work/err")]"
  local n
  for ((n = 1; n <= whole; n++)); do
    cmp -s <(tail -c +$(((n - 1) * piece + 1)) "$work/IN" | head -c "$piece") \
      "$work/disk/$(printf 'OUT.%03d' "$n")" ||
      fail "$option on a full disk: piece $n is not complete"
  done
  local last
  last=$(printf 'OUT.%03d' $((whole + 1)))
  local partial
  partial=$(stat -c %s "$work/disk/$last" 2>/dev/null || echo missing)
  if [ "$partial" = missing ] || [ "$partial" -ge "$piece" ]; then
    fail "$option on a full disk: $last should be cut short, is $partial"
  else
    cmp -s <(tail -c +$((whole * piece + 1)) "$work/IN" | head -c "$partial") \
      "$work/disk/$last" || fail "$option on a full disk: $last holds wrong bytes"
  fi
  [ ! -e "$work/disk/$(printf 'OUT.%03d' $((whole + 2)))" ] ||
    fail "$option on a full disk: a file after the failure"
  umount "$work/disk"
}
# 256 KiB: two pieces of 100000 bytes (25 pages each) and part of a third.
full_disk_case 256k 400000 /S100/X 100000 2
# 64 KiB: three pieces of 20000 bytes (5 pages each) and part of a fourth.
full_disk_case 64k 100000 /S20/X 20000 3
# 1 MiB from a pipe: three pieces of 300000 bytes and part of a fourth,
# the disk filling up in the middle of a splice.
full_disk_case 1m 1500000 /S300/X 300000 3 pipe
full_disk_case 256k 400000 /S100/X 100000 2 pipe

# Sizing to the disk: drive A: is a link in the working directory to a
# 64 KiB tmpfs. The first piece takes exactly its free space; at the second
# pause the link is turned to a fresh disk, which takes the rest.
mkdir "$work/cwd"
mount_disk "$work/disk1" 64k
mount_disk "$work/disk2" 64k
ln -s "$work/disk1" "$work/cwd/A:"
free1=$(stat -f -c '%a * %S' "$work/disk1")
free1=$((free1))
head -c 100000 /dev/urandom >"$work/cwd/IN"
mkfifo "$work/keys"
(cd "$work/cwd" && timeout 30 "$bin" IN A:PART /F /X <"$work/keys" >"$work/out" 2>"$work/err") &
runner=$!
exec 3>"$work/keys"
printf k >&3
for _ in $(seq 1 100); do
  [ "$(grep -o 'Insert disk' "$work/out" | wc -l)" -ge 2 ] && break
  sleep 0.1
done
ln -sfn "$work/disk2" "$work/cwd/A:"
printf k >&3
exec 3>&-
wait "$runner"
status=$?
[ "$status" = 0 ] || fail "fit to disk: status $status: $(cat "$work/err")"
size1=$(stat -c %s "$work/disk1/PART.001" 2>/dev/null || echo missing)
[ "$size1" = "$free1" ] ||
  fail "fit to disk: PART.001 is $size1 bytes, the free space was $free1"
cat "$work/disk1/PART.001" "$work/disk2/PART.002" | cmp -s - "$work/cwd/IN" ||
  fail "fit to disk: the two pieces do not give back the input"
expected_out="Next: A:PART.001
Insert disk and press any key.$bell
Writing A:PART.001
Next: A:PART.002
Insert disk and press any key.$bell
Writing A:PART.002"
# After the title line.
[ "$(tail -n +2 "$work/out")" = "$expected_out" ] ||
  fail "fit to disk: standard output [$(cat "$work/out")]"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
