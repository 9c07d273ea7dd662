#!/usr/bin/env bash
# The recovery set a split writes itself (/R), checked with par2cmdline:
# for a regular input split side by side and one by one, and for a pipe,
# `par2 verify` finds the set whole through any of its files, `par2
# repair` rebuilds lost and damaged pieces from it, and the checksum list
# that /R turns on checks. The set is the same whichever way the pieces
# were written, over slices of one window of memory or several. A set's
# name that exists is refused as the first piece's is, and a run that
# fails on a full filesystem or ends by a signal leaves no file of the
# set.
# Usage: recovery_split.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
if ! command -v par2 >/dev/null; then
  echo "skipped: par2 (par2cmdline) is not installed; scripts/install-test-deps.sh installs it as root"
  exit 77
fi
# As root, a mount namespace of its own for the small full filesystem.
if [ -z "${FENWIX_RECOVERY_NAMESPACE:-}" ] && [ "$(id -u)" = 0 ] &&
   command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null; then
  FENWIX_RECOVERY_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'umount "$work/full" 2>/dev/null; rm -rf "$work"' EXIT

# 10 pieces of 100000 bytes and a short, odd eleventh.
head -c 1050001 /dev/urandom >"$work/input"
cd "$work" || exit 1

# split DIR HOW K: the input split into DIR/backup.tar.NNN with /R K, the
# way HOW says; the run must end with status 0.
split() {
  local dir=$1 how=$2 k=$3
  rm -rf "$dir" && mkdir "$dir"
  local status=0
  case $how in
    side-by-side) (cd "$dir" && "$bin" ../input backup.tar /S100/X "/R$k") >"$dir.log" 2>&1 || status=$? ;;
    one-by-one) (cd "$dir" && taskset -c 0 "$bin" ../input backup.tar /S100/X --recovery "$k") >"$dir.log" 2>&1 || status=$? ;;
    pipe) (cd "$dir" && cat ../input | "$bin" - backup.tar /S100/X "--recovery=$k") >"$dir.log" 2>&1 || status=$? ;;
  esac
  [ "$status" = 0 ] || { fail "$how, k=$k: status $status: $(cat "$dir.log")"; return 1; }
}

# repaired NAME DIR PAR2FILE: par2 repair through PAR2FILE, then the pieces
# joined in order are the input again.
repaired() {
  local name=$1 dir=$2 par=$3
  if ! (cd "$dir" && par2 repair "$par") >"$dir.repair.log" 2>&1; then
    fail "$name: par2 repair failed:"; tail -20 "$dir.repair.log"
    return
  fi
  cat "$dir"/backup.tar.[0-9][0-9][0-9] | cmp -s - input ||
    fail "$name: the repaired pieces are not the input"
}

# Every way of writing the pieces gives a set that verifies through each
# of its files, and the same set.
ways="side-by-side pipe"
if command -v taskset >/dev/null; then
  ways="$ways one-by-one"
else
  echo "note: taskset is missing; the one-by-one split is skipped"
fi
for how in $ways; do
  split "$how" "$how" 2 || continue
  files=$(cd "$how" && echo *)
  [ "$files" = "backup.tar-RECOVERY.par2 backup.tar-RECOVERY.vol0+1.par2 backup.tar-RECOVERY.vol1+1.par2 backup.tar-SUMS.sha256 $(echo backup.tar.0{01..11})" ] ||
    fail "$how: files $files"
  [ "$(cd "$how" && echo backup.tar.*)" = "$(echo backup.tar.0{01..11})" ] ||
    fail "$how: backup.tar.* takes in more than the pieces"
  (cd "$how" && sha256sum -c --quiet backup.tar-SUMS.sha256) || fail "$how: sha256sum -c fails"
  for par in backup.tar-RECOVERY.par2 backup.tar-RECOVERY.vol0+1.par2 backup.tar-RECOVERY.vol1+1.par2; do
    (cd "$how" && par2 verify "$par") >"$how.verify.log" 2>&1 ||
      { fail "$how: par2 verify $par failed:"; tail -20 "$how.verify.log"; }
  done
  if [ "$how" != side-by-side ] && [ -d side-by-side ]; then
    for par in side-by-side/*.par2; do
      cmp -s "$par" "$how/$(basename "$par")" ||
        fail "$(basename "$par") differs between side-by-side and $how"
    done
  fi
done

# Slices of more than one window of the set's memory, with pieces of one
# length and pieces cut on line ends: the set made while the pieces are
# copied side by side is the set made from the pieces one by one, and it
# rebuilds three lost pieces, the last one among them.
wide() {  # NAME OPTIONS
  local name=$1 opts=$2 how status
  for how in side-by-side one-by-one; do
    rm -rf "$name-$how" && mkdir "$name-$how"
    status=0
    if [ "$how" = side-by-side ]; then
      (cd "$name-$how" && "$bin" ../wide-input P "$opts/X/R3") >"$name-$how.log" 2>&1 || status=$?
    else
      (cd "$name-$how" && taskset -c 0 "$bin" ../wide-input P "$opts/X/R3") >"$name-$how.log" 2>&1 || status=$?
    fi
    [ "$status" = 0 ] || { fail "$name, $how: status $status: $(cat "$name-$how.log")"; return; }
  done
  for par in "$name-side-by-side"/*.par2; do
    cmp -s "$par" "$name-one-by-one/$(basename "$par")" ||
      fail "$name: $(basename "$par") differs between side-by-side and one-by-one"
  done
  local dir=$name-side-by-side
  rm "$dir/P.001" "$dir/P.003" "$(ls "$dir"/P.[0-9][0-9][0-9] | tail -n 1)"
  (cd "$dir" && par2 repair P-RECOVERY.par2) >"$dir.repair.log" 2>&1 ||
    { fail "$name: par2 repair failed:"; tail -20 "$dir.repair.log"; return; }
  cat "$dir"/P.[0-9][0-9][0-9] | cmp -s - wide-input || fail "$name: the repaired pieces are not the input"
}
if command -v taskset >/dev/null; then
  head -c 5255225 /dev/urandom >wide-input
  wide wide /S1200
  wide wide-lines /S1200/L
fi

# A split ended by a signal while its set is written beside the pieces
# leaves no file of the set, under its name or any other.
truncate -s 512M sparse-input
mkdir stopped
(cd stopped && exec "$bin" ../sparse-input P /S30000/X/R2) >stopped.log 2>&1 &
sleep 0.15
kill -TERM $! 2>/dev/null
status=0
wait $! || status=$?
if [ "$status" != 0 ]; then
  left=$(ls -A stopped | grep -i recovery)
  [ -z "$left" ] || fail "a split ended by a signal: left $left"
fi
rm -f sparse-input

# The cases of loss and damage, each on a set of its own.
split middle side-by-side 1 && {
  rm middle/backup.tar.006
  repaired "a middle piece lost, k=1" middle backup.tar-RECOVERY.par2
}
split two pipe 2 && {
  rm two/backup.tar.003 two/backup.tar.008
  repaired "two pieces lost, k=2" two backup.tar-RECOVERY.par2
}
split flipped side-by-side 1 && {
  flip_byte flipped/backup.tar.004 54321
  repaired "a flipped byte, k=1" flipped backup.tar-RECOVERY.par2
}
split volume-alone side-by-side 2 && {
  # The slice of exponent 1 alone: no index, no XOR slice beside it.
  rm volume-alone/backup.tar-RECOVERY.par2 volume-alone/backup.tar-RECOVERY.vol0+1.par2
  rm volume-alone/backup.tar.007
  repaired "the index missing, one volume alone" volume-alone backup.tar-RECOVERY.vol1+1.par2
}

# A long series under a low limit of open files: the pieces are read back
# a few at a time, never all at once.
mkdir long
head -c 2000000 /dev/urandom >long/input
status=0
(ulimit -n 200 && cd long && "$bin" input P /S2.1/X/R2) >long.log 2>&1 || status=$?
if [ "$status" = 0 ]; then
  rm long/P.500 long/P.777
  (cd long && par2 repair P-RECOVERY.par2) >long.repair.log 2>&1 ||
    { fail "a long series: par2 repair failed:"; tail -20 long.repair.log; }
  cat long/P.[0-9][0-9][0-9] | cmp -s - long/input || fail "a long series: not the input repaired"
else
  fail "a long series under 200 open files: status $status: $(tail -3 long.log)"
fi

# A file of the set that exists stops a batch run before any piece, as
# the first piece would, and is left as it was.
mkdir taken && echo old >taken/backup.tar-RECOVERY.vol1+1.par2
status=0
(cd taken && "$bin" ../input backup.tar /S100/X/R2) >taken.log 2>&1 || status=$?
[ "$status" = 1 ] || fail "a set's file there: status $status"
grep -q 'backup.tar-RECOVERY.vol1+1.par2 already exists' taken.log || fail "a set's file there: $(cat taken.log)"
[ "$(cat taken/backup.tar-RECOVERY.vol1+1.par2)" = old ] || fail "a set's file there: written over"
[ -e taken/backup.tar.001 ] && fail "a set's file there: a piece was written"

# A stem whose pieces' names fit a folder entry but whose recovery
# files' do not: the run fails, and neither list nor index is left.
stem=$(printf 'n%.0s' {1..240})
mkdir longname
status=0
"$bin" input "longname/$stem" /S100/X/R1 >longname.log 2>&1 || status=$?
[ "$status" = 1 ] || fail "recovery names too long: status $status"
grep -q "names would be too long" longname.log ||
  fail "recovery names too long: $(cat longname.log)"
[ -z "$(ls -A longname | grep -v "^$stem\.0[01][0-9]\$")" ] ||
  fail "recovery names too long: left $(ls -A longname | cut -c 238-)"

# Room for the pieces and the list but not for the set: the run fails,
# and neither the set nor the list is left to claim the pieces whole.
if [ -n "${FENWIX_RECOVERY_NAMESPACE:-}" ] && mkdir full &&
   mount -t tmpfs -o size=1200k tmpfs full 2>/dev/null; then
  status=0
  (cd full && "$bin" ../input backup.tar /S100/X/R2) >full.log 2>&1 || status=$?
  [ "$status" = 1 ] || fail "a full filesystem: status $status: $(cat full.log)"
  [ -e full/backup.tar.011 ] || fail "a full filesystem: the pieces were not all written: $(ls -A full)"
  left=$(ls -A full | grep -v '^backup.tar.0[01][0-9]$')
  [ -z "$left" ] || fail "a full filesystem: left $left"
else
  echo "note: not root in a mount namespace; the full filesystem case is skipped"
fi

[ "$failures" = 0 ] && echo "par2 verifies and repairs the sets the split writes"
exit $((failures > 0))
