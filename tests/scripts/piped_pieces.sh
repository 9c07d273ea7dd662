#!/usr/bin/env bash
# Splits from a pipe, whose whole blocks the kernel splices into the
# pieces: the same pieces as GNU split -b for inputs that end on and inside
# a block of the copy (31744 bytes) and a piece, from a non-blocking pipe
# too; and past the file size
# limit (ulimit -f) the run says why, keeps the piece cut at the limit and
# ends by SIGXFSZ, as it does from a file.
# Usage: piped_pieces.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
if ! split --version 2>/dev/null | grep -q 'GNU coreutils'; then
  echo "skipped: GNU split (coreutils) is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
block=31744
head -c $((80 * block + 4321)) /dev/urandom >"$work/random"

# input length, piece size in K
piped_case() {
  local length=$1 kilos=$2
  local dir="$work/case-$length-$kilos"
  mkdir -p "$dir/gnu"
  head -c "$length" "$work/random" >"$dir/IN"
  local status=0
  (cd "$dir" && cat IN | "$bin" - OUT "/S$kilos/X" >stdout 2>stderr) || status=$?
  [ "$status" = 0 ] || fail "$length bytes in ${kilos}K pieces: status $status, $(cat "$dir/stderr")"
  [ ! -s "$dir/stderr" ] || fail "$length bytes in ${kilos}K pieces: stderr $(cat "$dir/stderr")"
  (cd "$dir/gnu" && split -b $((kilos * 1000)) -d -a 3 --numeric-suffixes=1 ../IN OUT.)
  local theirs ours
  theirs=$(cd "$dir/gnu" && ls)
  ours=$(cd "$dir" && ls OUT.* 2>/dev/null)
  [ "$theirs" = "$ours" ] || fail "$length bytes in ${kilos}K pieces: pieces [$ours], GNU split [$theirs]"
  local piece
  for piece in $theirs; do
    cmp -s "$dir/gnu/$piece" "$dir/$piece" || fail "$length bytes in ${kilos}K pieces: $piece differs"
  done
  rm -rf "$dir"
}

# Ends on a block, inside one, one byte either side of one; on a piece,
# inside the last; one piece larger than the input.
piped_case $((64 * block)) 100
piped_case $((64 * block + 1000)) 100
piped_case $((64 * block + 1)) 100
piped_case $((64 * block - 1)) 100
piped_case 2000000 100
piped_case $((80 * block + 4321)) 1000
piped_case $((80 * block + 4321)) 10000

# The splices really were made, where strace can tell.
if command -v strace >/dev/null; then
  # (The leak check of a sanitizer build cannot run under a tracer.)
  (cd "$work" && cat random | ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=splice -o trace "$bin" - T /S1000/X >/dev/null 2>&1)
  calls=$(grep -c 'splice(' "$work/trace")
  [ "${calls:-0}" -gt 0 ] || fail "no splice from the pipe (strace counted ${calls:-none})"
  rm -f "$work"/T.* "$work/trace"
else
  echo "strace is not installed: whether the pipe was spliced is not checked"
fi

# A pipe left non-blocking by another program, its writer slow: an empty
# pipe is waited on, not taken for the end.
if command -v python3 >/dev/null; then
  mkdir "$work/slow"
  head -c 3000000 "$work/random" >"$work/slow/IN"
  status=$(cd "$work/slow" && python3 - "$bin" <<'PY'
import fcntl, os, subprocess, sys, time
r, w = os.pipe()
fcntl.fcntl(r, fcntl.F_SETFL, fcntl.fcntl(r, fcntl.F_GETFL) | os.O_NONBLOCK)
run = subprocess.Popen([sys.argv[1], "-", "P", "/S1000/X"], stdin=r,
                       stdout=subprocess.DEVNULL)
os.close(r)
data = open("IN", "rb").read()
for at in range(0, len(data), 200000):
    os.write(w, data[at:at + 200000])
    time.sleep(0.01)
os.close(w)
print(run.wait())
PY
  )
  [ "$status" = 0 ] || fail "a non-blocking pipe: status $status"
  cat "$work/slow"/P.* | cmp -s - "$work/slow/IN" || fail "a non-blocking pipe: the pieces are not the input"
else
  echo "python3 is not installed: a non-blocking pipe is not tried"
fi

# The file size limit, met in the middle of the first piece.
mkdir "$work/limit"
status=0
# (The shell's own report of the signal is not wanted here.)
(cd "$work/limit" && ulimit -f 1000 && cat ../random | "$bin" - P /S2000/X >stdout 2>stderr) 2>/dev/null || status=$?
[ "$status" = $((128 + 25)) ] || fail "past the file size limit: status $status, not SIGXFSZ"
grep -q '^fenwix: P.001: File too large$' "$work/limit/stderr" ||
  fail "past the file size limit: stderr [$(cat "$work/limit/stderr")]"
left=$(cd "$work/limit" && ls P.* 2>/dev/null | tr '\n' ' ')
[ "$left" = "P.001 " ] || fail "past the file size limit: pieces [$left]"
cmp -s <(head -c 1024000 "$work/random") "$work/limit/P.001" ||
  fail "past the file size limit: P.001 is not the input's first 1024000 bytes"

[ "$failures" = 0 ] || exit 1
echo "piped splits: as GNU split, and the file size limit as from a file"
