#!/usr/bin/env bash
# The checksum list of a split (/C, --sums), run for real in a folder: the
# list beside the pieces checks with sha256sum -c as it is, whichever way
# the pieces were written (side by side, one by one on one core, from a
# pipe), and with 7zz t where 7-Zip is installed; no pattern of the pieces
# takes it in; the join gives the input back from it. A run that fails
# leaves no list, a list that exists is refused as the first piece would
# be, and a series name with a line end is refused.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
command -v sha256sum >/dev/null || { echo "skipped: sha256sum is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 2500000 /dev/urandom > input
# Runs that must leave a list that sha256sum takes, and the pieces it names.
one_core=""
command -v taskset >/dev/null && one_core="taskset -c 0"
while IFS='|' read -r how command; do
  rm -rf run && mkdir run && cd run
  eval "$command" >out 2>err
  status=$?
  cd ..
  [ "$status" = 0 ] || { fail "$how: status $status: $(cat run/err)"; continue; }
  [ "$(ls -A run | grep -v '^out$\|^err$' | tr '\n' ' ')" = \
    "bk-SUMS.sha256 bk.001 bk.002 bk.003 " ] || fail "$how: files $(ls -A run)"
  (cd run && sha256sum -c --strict bk-SUMS.sha256 >/dev/null) ||
    fail "$how: sha256sum -c does not pass: $(cat run/bk-SUMS.sha256)"
  # The format itself: a line per piece in number order, bare names.
  (cd run && sha256sum bk.001 bk.002 bk.003) | cmp -s - run/bk-SUMS.sha256 ||
    fail "$how: not the lines sha256sum writes: $(cat run/bk-SUMS.sha256)"
done <<LIST
side by side|"$bin" ../input bk /S1000/X/C
one by one|$one_core "$bin" ../input bk --size=1M --batch --sums
stream|cat ../input | "$bin" - bk /S1M/X/C
LIST

# No pattern of the pieces takes the list in, and the join reads it.
cd run
[ "$(echo bk.*)" = "bk.001 bk.002 bk.003" ] || fail "bk.* matches $(echo bk.*)"
cat bk.[0-9][0-9][0-9] | cmp -s - ../input || fail "cat of the pieces"
"$bin" /J bk ../joined >/dev/null 2>&1 && cmp -s ../joined ../input ||
  fail "the join of a listed series does not give the input back"
if command -v 7zz >/dev/null; then
  7zz t bk-SUMS.sha256 >../7z.out 2>&1 || fail "7zz t: $(cat ../7z.out)"
else
  echo "skipped: 7zz t (7-Zip is not installed)"
fi
cd ..

# A later piece that exists ends the run, as in batch mode, even where the
# user would say yes to writing over it, and the failed run leaves no list
# and nothing unfinished.
while IFS='|' read -r how options; do
  rm -rf run && mkdir run && echo old > run/bk.003
  (cd run && printf 'yyyyyyyy' | "$bin" ../input bk $options >out 2>err)
  status=$?
  [ "$status" = 1 ] || fail "$how: status $status with bk.003 there"
  [ "$(ls -A run | tr '\n' ' ')" = "bk.001 bk.002 bk.003 err out " ] ||
    fail "$how: left $(ls -A run)"
  [ "$(cat run/bk.003)" = old ] || fail "$how: bk.003 was written over"
done <<LIST
batch|/S1000/X/C
asked|/S1000/C
LIST

# A list that exists counts as the first piece would: refused in batch.
rm -rf run && mkdir run && echo old > run/bk-SUMS.sha256
(cd run && "$bin" ../input bk /S1000/X/C >out 2>err)
status=$?
[ "$status" = 1 ] || fail "list there: status $status"
grep -q 'bk-SUMS.sha256 already exists' run/err || fail "list there: $(cat run/err)"
[ "$(cat run/bk-SUMS.sha256)" = old ] || fail "list there: written over"
[ -e run/bk.001 ] && fail "list there: a piece was written"

# Asked, a yes to writing over the first piece writes over its list too,
# and says so; the run's own list takes its place.
rm -rf run && mkdir run && echo old > run/bk-SUMS.sha256 && echo old > run/bk.001
(cd run && printf 'y' | "$bin" ../input bk /S1000/C >out 2>err)
status=$?
[ "$status" = 0 ] || fail "overwrite: status $status: $(cat run/err)"
grep -q '^bk-SUMS.sha256 has been deleted$' run/out || fail "overwrite: $(cat run/out)"
(cd run && sha256sum -c bk-SUMS.sha256 >/dev/null) || fail "overwrite: the list does not check"

# A line end in the series name would break the list's line.
rm -rf run && mkdir run
(cd run && "$bin" ../input "b$(printf '\nk')" /S1000/X/C >out 2>err)
status=$?
[ "$status" = 1 ] || fail "line end in the name: status $status"
grep -q 'line end' run/err || fail "line end in the name: $(cat run/err)"
[ -z "$(ls -A run | grep -v '^out$\|^err$')" ] || fail "line end: left $(ls -A run)"

# A stem whose list (or recovery set) name would not fit a folder entry
# is refused before the first piece, not after the last.
while IFS='|' read -r length options want; do
  rm -rf run && mkdir run
  stem=$(head -c "$length" /dev/zero | tr '\0' s)
  (cd run && "$bin" ../input "$stem" /S1000/X "$options" >out 2>err)
  status=$?
  [ "$status" = 1 ] || fail "stem of $length with $options: status $status"
  grep -qF "$want" run/err || fail "stem of $length with $options: $(cat run/err)"
  [ -z "$(ls -A run | grep -v '^out$\|^err$')" ] ||
    fail "stem of $length with $options: left $(ls -A run)"
done <<'CASES'
245|/C|the checksum list's name would be too long
238|/R1|the recovery files' names would be too long
CASES

[ "$failures" = 0 ] && echo "checksum lists that check"
exit $((failures > 0))
