#!/usr/bin/env bash
# The README's streams, run for real: a tar stream split into pieces and
# unpacked again from the joined pieces; and a tar stream across several
# media, the disk prompts answered on a terminal (made by script(1)) while
# the data comes down the pipe. As root, small tmpfs mounts at /media/usb,
# in a mount namespace of this test's own, stand in for the sticks;
# otherwise drive A: is a plain folder, which takes the whole stream.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
for tool in tar script mkfifo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
sticks_mounted=0
if [ -z "${FENWIX_STREAMS_NAMESPACE:-}" ] && [ "$(id -u)" = 0 ] && [ -d /media ] &&
   command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null; then
  FENWIX_STREAMS_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
if [ -n "${FENWIX_STREAMS_NAMESPACE:-}" ] && mount -t tmpfs tmpfs /media 2>/dev/null; then
  mkdir /media/usb
  sticks_mounted=1
fi

work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/bin" && ln -s "$bin" "$work/bin/fenwix"
export PATH=$work/bin:$PATH
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cd "$work"
mkdir photos photos/2024
head -c 150000 /dev/urandom > photos/2024/beach.jpg
head -c 90000 /dev/urandom > photos/2024/hills.jpg
seq 1 20000 > photos/list.txt

# --- Split a tar stream into pieces of a size, join and unpack them.
mkdir split && cd split
# README: tar c photos | fenwix - PHOTOS /S700M/X
(cd .. && tar c photos) | fenwix - PHOTOS /S0.07M/X >out 2>err || fail "tar: status $? $(cat err)"
total=$(cd .. && tar c photos | wc -c)
want=$(( (total + 69999) / 70000 ))
[ "$(ls PHOTOS.* | wc -l)" = "$want" ] || fail "tar: $(ls PHOTOS.* | wc -l) pieces, want $want"
[ "$(stat -c %s PHOTOS.001)" = 70000 ] || fail "tar: PHOTOS.001 is $(stat -c %s PHOTOS.001) bytes"
[ "$(grep -c '^Writing PHOTOS\.' out)" = "$want" ] || fail "tar: progress lines: $(cat out)"
[ -s err ] && fail "tar: stderr: $(cat err)"
cat PHOTOS.[0-9][0-9][0-9] | tar x || fail "tar x of the joined pieces: status $?"
diff -r photos ../photos >/dev/null || fail "the unpacked photos differ from the originals"
cd ..

# --- The same stream across several media, keys on the terminal.
mkdir media && cd media
ln -s ../photos photos
stick=64k
if [ "$sticks_mounted" = 1 ]; then
  mount -t tmpfs -o size=$stick tmpfs /media/usb
  ln -s /media/usb A:
else
  mkdir A:
fi
mkdir collected
mkfifo keys
# README: tar c photos | fenwix - A:PHOTOS /F
script -q -e -c "tar ch photos | fenwix - A:PHOTOS /F" /dev/null <keys >out 2>err &
pid=$!
exec 3>keys
prompts() { grep -a -o 'Insert disk and press any key\.' out | wc -l; }
sticks=1
for (( prompt = 1; ; prompt++ )); do
  for (( tick = 0; tick < 100; tick++ )); do
    [ "$(prompts)" -ge "$prompt" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(prompts)" -ge "$prompt" ] || break
  if [ "$prompt" -gt 1 ] && [ "$sticks_mounted" = 1 ]; then
    cp /media/usb/PHOTOS.* collected/ || fail "prompt $prompt: nothing on the stick"
    umount /media/usb
    mount -t tmpfs -o size=$stick tmpfs /media/usb
    sticks=$((sticks + 1))
  fi
  printf 'x' >&3
done
if kill -0 "$pid" 2>/dev/null; then
  fail "still running after prompt $prompt: $(cat -v out)"
  kill "$pid"
fi
wait "$pid"
status=$?
exec 3>&-
[ "$status" = 0 ] || fail "media: status $status: $(cat -v out) $(cat err)"
cp A:/PHOTOS.* collected/ 2>/dev/null
pieces=$(ls collected | wc -l)
if [ "$sticks_mounted" = 1 ]; then
  [ "$pieces" -ge 4 ] && [ "$pieces" = "$sticks" ] ||
    fail "media: $pieces pieces on $sticks sticks"
  [ "$(stat -c %s collected/PHOTOS.001)" = 65536 ] ||
    fail "media: PHOTOS.001 is $(stat -c %s collected/PHOTOS.001) bytes, not the stick's 64 KiB"
else
  [ "$pieces" = 1 ] || fail "media: $pieces pieces in a plain folder"
fi
[ "$(grep -a -c 'Writing A:PHOTOS\.' out)" = "$pieces" ] || fail "media: progress lines: $(cat -v out)"
mkdir back && cd back
cat ../collected/PHOTOS.* | tar x || fail "media: tar x: status $?"
diff -r photos ../../photos >/dev/null || fail "media: the unpacked photos differ"

[ "$failures" = 0 ] && echo "tar streams split, joined and unpacked ($pieces pieces on the media)"
exit $((failures > 0))
