#!/usr/bin/env bash
# Recovery sets written by the program's PAR2 engine (through the test
# driver par2_make) over pieces the program cut, checked with par2cmdline:
# `par2 verify` finds every set whole, and `par2 repair` rebuilds lost and
# damaged pieces from the set's files, the index among them or not. The
# plain GF(2^16) kernel forced writes the same files as the vector one, and
# several threads the same as one.
# Usage: par2_recovery.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
make=$(dirname "$bin")/tests/par2_make
if ! command -v par2 >/dev/null; then
  echo "skipped: par2 (par2cmdline) is not installed; scripts/install-test-deps.sh installs it as root"
  exit 77
fi
[ -x "$make" ] || { echo "FAIL: no $make beside the binary"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 10 pieces of 100000 bytes and a short, odd eleventh, so that its slice
# is padded with zeros; a second input of one piece alone.
head -c 1050001 /dev/urandom >"$work/input"
head -c 77777 /dev/urandom >"$work/small"
mkdir "$work/pieces" "$work/one"
(cd "$work/pieces" && "$bin" ../input backup.tar /S100/X >/dev/null) ||
  { echo "FAIL: the split failed"; exit 1; }
(cd "$work/one" && "$bin" ../small small.bin /S100/X >/dev/null) ||
  { echo "FAIL: the split of one piece failed"; exit 1; }
[ -f "$work/pieces/backup.tar.011" ] && [ ! -e "$work/pieces/backup.tar.012" ] ||
  { echo "FAIL: the split did not give backup.tar.001 to .011"; ls "$work/pieces"; exit 1; }

# make_set SOURCE DIR K [--plain]: a copy of SOURCE's pieces in DIR with a
# recovery set of K slices.
make_set() {
  local source=$1 dir=$2 k=$3
  shift 3
  rm -rf "$dir" && mkdir "$dir" && cp "$source"/* "$dir"/
  "$make" "$@" --recovery "$k" "$dir"/*.[0-9][0-9][0-9] >"$dir.make.log" 2>&1 ||
    { fail "par2_make $* --recovery $k over $source: $(cat "$dir.make.log")"; return 1; }
}

# repaired NAME DIR PAR2FILE INPUT: par2 repair through PAR2FILE, then the
# pieces joined in order are INPUT again.
repaired() {
  local name=$1 dir=$2 par=$3 input=$4
  if ! (cd "$dir" && par2 repair "$par") >"$dir.repair.log" 2>&1; then
    fail "$name: par2 repair failed:"; tail -20 "$dir.repair.log"
    return
  fi
  cat "$dir"/*.[0-9][0-9][0-9] | cmp -s - "$input" ||
    fail "$name: the repaired pieces are not the input"
}

# Every set verifies whole as written, through its index or any volume.
for k in 1 2 5; do
  dir=$work/verify$k
  make_set "$work/pieces" "$dir" "$k" || continue
  [ "$(ls "$dir"/*.par2 | wc -l)" = $((k + 1)) ] || fail "k=$k: not $((k + 1)) .par2 files: $(ls "$dir")"
  for par in "$dir"/backup.tar-RECOVERY.par2 "$dir"/backup.tar-RECOVERY.vol*+1.par2; do
    (cd "$dir" && par2 verify "$(basename "$par")") >"$dir.verify.log" 2>&1 ||
      { fail "k=$k: par2 verify $(basename "$par") failed:"; tail -20 "$dir.verify.log"; }
  done
done

# The cases: name, source, k, what is done to the pieces, the file to
# repair through.
dir=$work/middle
make_set "$work/pieces" "$dir" 1 && {
  rm "$dir/backup.tar.006"
  repaired "a middle piece lost, k=1" "$dir" backup.tar-RECOVERY.par2 "$work/input"
}
dir=$work/two
make_set "$work/pieces" "$dir" 2 && {
  rm "$dir/backup.tar.003" "$dir/backup.tar.008"
  repaired "two pieces lost, k=2" "$dir" backup.tar-RECOVERY.par2 "$work/input"
}
dir=$work/two-short
make_set "$work/pieces" "$dir" 2 && {
  rm "$dir/backup.tar.001" "$dir/backup.tar.011"
  repaired "the first and the short last piece lost, k=2" "$dir" backup.tar-RECOVERY.par2 "$work/input"
}
dir=$work/flipped
make_set "$work/pieces" "$dir" 1 && {
  flip_byte "$dir/backup.tar.004" 54321
  repaired "a flipped byte, k=1" "$dir" backup.tar-RECOVERY.par2 "$work/input"
  [ -e "$dir/backup.tar.004" ] || fail "a flipped byte: backup.tar.004 not rebuilt"
}
dir=$work/volume-alone
make_set "$work/pieces" "$dir" 2 && {
  # The slice of exponent 1 alone, with no index and no XOR slice beside it.
  rm "$dir/backup.tar-RECOVERY.par2" "$dir/backup.tar-RECOVERY.vol0+1.par2"
  rm "$dir/backup.tar.007"
  repaired "the index missing, one volume alone" "$dir" backup.tar-RECOVERY.vol1+1.par2 "$work/input"
}
# An empty piece stays out of the set, as par2 create leaves out an empty
# file: the set still verifies and repairs the others.
mkdir "$work/with-empty"
head -c 4000 /dev/urandom >"$work/with-empty/gap.001"
: >"$work/with-empty/gap.002"
head -c 2001 /dev/urandom >"$work/with-empty/gap.003"
cat "$work"/with-empty/gap.* >"$work/gap"
dir=$work/empty
make_set "$work/with-empty" "$dir" 1 && {
  (cd "$dir" && par2 verify gap-RECOVERY.par2) >"$dir.verify.log" 2>&1 ||
    { fail "an empty piece: par2 verify failed:"; tail -20 "$dir.verify.log"; }
  rm "$dir/gap.003"
  repaired "an empty piece kept, the last lost" "$dir" gap-RECOVERY.par2 "$work/gap"
}
dir=$work/one-piece
make_set "$work/one" "$dir" 1 && {
  rm "$dir/small.bin.001"
  repaired "the only piece lost" "$dir" small.bin-RECOVERY.par2 "$work/small"
}

# The plain kernel gives the same bytes as the one the processor chose,
# and so do several threads, each folding its own range of the slices.
make_set "$work/pieces" "$work/vector" 3 && make_set "$work/pieces" "$work/plain" 3 --plain &&
  make_set "$work/pieces" "$work/threads" 3 --threads 4 && {
  grep -q '^kernel: plain$' "$work/plain.make.log" || fail "--plain did not use the plain kernel: $(cat "$work/plain.make.log")"
  echo "vector run: $(cat "$work/vector.make.log")"
  for par in "$work"/vector/*.par2; do
    cmp -s "$par" "$work/plain/$(basename "$par")" ||
      fail "$(basename "$par") differs between the plain and the vector kernel"
    cmp -s "$par" "$work/threads/$(basename "$par")" ||
      fail "$(basename "$par") differs between one thread and four"
  done
}

[ "$failures" = 0 ] && echo "par2 verifies every set and repairs every case"
exit $((failures > 0))
