#!/usr/bin/env bash
# The join (/J) that rebuilds lost and damaged pieces from the PAR2
# recovery set beside the list, on real files: a piece deleted, two
# deleted, one changed in a byte or shortened, the last (odd) one lost,
# the index gone or damaged come back byte for byte; more pieces lost than
# whole recovery slices (a slice damaged too) name the lost pieces, end
# with status 1 and leave no output; to standard output a missing piece is
# refused before anything is written. The sets are made by the test driver
# par2_make with the program's recovery engine, and by the split's /R.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
make=$(dirname "$bin")/tests/par2_make
source "$(realpath "$2")/tests/support/shell_helpers.bash"
[ -x "$make" ] || { echo "FAIL: no $make beside the binary"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 10 pieces of 100000 bytes and an odd eleventh, whose slice is padded.
head -c 1050001 /dev/urandom >input
mkdir pieces
"$bin" input pieces/bk /S100/X/C >/dev/null || { echo "FAIL: the split"; exit 1; }
[ -f pieces/bk.011 ] && [ -f pieces/bk-SUMS.sha256 ] ||
  { echo "FAIL: the split did not give bk.001 to .011 and a list"; ls pieces; exit 1; }

# fresh K: the pieces and their list in s/ with a recovery set of K slices.
fresh() {
  rm -rf s out piped && mkdir s && cp pieces/* s/
  "$make" --recovery "$1" s/bk.[0-9][0-9][0-9] >make.log 2>&1 ||
    fail "par2_make --recovery $1: $(cat make.log)"
}
# The first volume's recovery slice starts after its 64-byte header and
# its exponent.
slice_byte=$((64 + 4 + 5000))

# The cases that come back whole: name | K | what is done | lines the join
# must print.
while IFS='|' read -r name k damage rebuilt; do
  fresh "$k"
  eval "$damage"
  "$bin" /J s/bk out >stdout 2>stderr
  status=$?
  [ "$status" = 0 ] || { fail "$name: status $status: $(cat stderr)"; continue; }
  cmp -s out input || fail "$name: the output is not the input"
  for line in $rebuilt; do
    want="Rebuilt s/${line%%:*} (it ${line#*:}"
    grep -qxF "${want//_/ }" stdout ||
      fail "$name: no line '${want//_/ }': $(cat stdout)"
  done
  [ "$(grep -c '^Rebuilt' stdout)" = "$(wc -w <<<"$rebuilt")" ] ||
    fail "$name: rebuilt other pieces: $(grep '^Rebuilt' stdout)"
  [ -s stderr ] && fail "$name: stderr: $(cat stderr)"
done <<'CASES'
middle piece deleted|1|rm s/bk.005|bk.005:was_missing)
two deleted|2|rm s/bk.003 s/bk.008|bk.003:was_missing) bk.008:was_missing)
a byte flipped|1|flip_byte s/bk.006 77777|bk.006:did_not_match_the_checksum_list)
shortened|1|truncate -s 50000 s/bk.004|bk.004:did_not_match_the_checksum_list)
a named pipe in its place|1|rm s/bk.007; mkfifo s/bk.007|bk.007:could_not_be_read_whole)
the odd last one lost, no index|2|rm s/bk.011 s/bk-RECOVERY.par2|bk.011:was_missing)
only the higher slices|3|rm s/bk.001 s/bk.010 s/bk-RECOVERY.par2 s/bk-RECOVERY.vol0+1.par2|bk.001:was_missing) bk.010:was_missing)
the index damaged|1|flip_byte s/bk-RECOVERY.par2 100; rm s/bk.002|bk.002:was_missing)
a damaged slice passed over|2|rm s/bk.005; flip_byte s/bk-RECOVERY.vol0+1.par2 $slice_byte|bk.005:was_missing)
nothing lost|2|true|
CASES

# More lost than whole slices: every lost piece named with why, status 1,
# no output. name | K | what is done | pieces named
while IFS='|' read -r name k damage named; do
  fresh "$k"
  eval "$damage"
  "$bin" /J s/bk out >stdout 2>stderr
  status=$?
  [ "$status" = 1 ] || fail "$name: status $status, not 1"
  [ -e out ] && fail "$name: an output was left"
  for piece in $named; do
    grep -q "s/$piece: it " stderr || fail "$name: $piece not named: $(cat stderr)"
  done
  grep -q 'too few whole recovery slices' stderr ||
    fail "$name: no line that says too few slices: $(cat stderr)"
  ls -A | grep -q '^\.' && fail "$name: left $(ls -A | grep '^\.')"
done <<'CASES'
two lost and one slice|1|rm s/bk.002 s/bk.009|bk.002 bk.009
the one slice damaged|1|rm s/bk.005; flip_byte s/bk-RECOVERY.vol0+1.par2 $slice_byte|bk.005
CASES

# To standard output a missing piece cannot be put in its place: refused
# before the first byte, with a line that says to join to a file.
fresh 1
rm s/bk.005
"$bin" /J s/bk - 2>stderr | cat >piped
status=${PIPESTATUS[0]}
[ "$status" = 1 ] || fail "to standard output: status $status, not 1"
[ -s piped ] && fail "to standard output: $(wc -c <piped) bytes went out"
grep -q 's/bk.005: is missing; .*join to a file' stderr ||
  fail "to standard output: no refusal: $(cat stderr)"
grep -q '^Reading' stderr && fail "to standard output: pieces were read"

# Whole pieces to standard output: the set changes nothing.
fresh 1
"$bin" /J s/bk - 2>stderr | cmp -s - input ||
  fail "whole to standard output: not the input: $(cat stderr)"

# The split's own recovery set (/R2) rebuilds two lost pieces the same way.
rm -rf r out && mkdir r
"$bin" input r/bk /S100/X/R2 >/dev/null || fail "the split with /R2"
rm r/bk.001 r/bk.007
"$bin" /J r/bk out >stdout 2>stderr || fail "the split's set: status $?: $(cat stderr)"
cmp -s out input || fail "the split's set: the output is not the input"
[ "$(grep -c '^Rebuilt r/bk.00[17] (it was missing)$' stdout)" = 2 ] ||
  fail "the split's set: $(cat stdout)"

# An input whose trimmed end leaves the last piece empty: the split's set
# leaves that piece out (it has no slice), and the join still rebuilds
# from the set, the empty piece too.
rm -rf e out && mkdir e
{ head -c 2000 /dev/urandom; head -c 1500 /dev/zero; } >trimmed.in
head -c 3000 trimmed.in >trimmed.want
"$bin" trimmed.in e/bk /S1/X/R1/D >/dev/null || fail "the split with /D /R1"
[ -f e/bk.004 ] && [ ! -s e/bk.004 ] ||
  fail "the trimmed split: no empty last piece: $(ls -l e)"
for lost in bk.001 bk.004; do
  cp -a e kept && rm "e/$lost"
  "$bin" /J e/bk out >stdout 2>stderr ||
    fail "an empty last piece, $lost lost: status $?: $(cat stderr)"
  cmp -s out trimmed.want || fail "an empty last piece, $lost lost: not the input"
  grep -qxF "Rebuilt e/$lost (it was missing)" stdout ||
    fail "an empty last piece, $lost lost: $(cat stdout)"
  rm -rf e out && mv kept e
done

# An empty input: its set names no piece, and the join needs none.
rm -rf z out && mkdir z && : >empty.in
"$bin" empty.in z/bk /S100/X/R1 >/dev/null || fail "the split of an empty input"
"$bin" /J z/bk out >stdout 2>stderr || fail "an empty input: status $?: $(cat stderr)"
[ -f out ] && [ ! -s out ] || fail "an empty input: no empty output"
[ -s stderr ] && fail "an empty input: stderr: $(cat stderr)"

# A set an earlier /R run left beside a series split again with /C alone,
# under the same names: its lengths are not those of the pieces, which
# match their list, so the join goes on without it.
rm -rf st out && mkdir st
"$bin" input st/bk /S100/X/R1 >/dev/null || fail "the earlier split with /R1"
rm st/bk.[0-9][0-9][0-9] st/bk-SUMS.sha256
head -c 1000001 /dev/urandom >again.in
"$bin" again.in st/bk /S100/X/C >/dev/null || fail "the split again with /C"
"$bin" /J st/bk out >stdout 2>stderr || fail "a stale set: status $?: $(cat stderr)"
cmp -s out again.in || fail "a stale set: not the input"
grep -q 'not a whole recovery set' stderr || fail "a stale set: $(cat stderr)"

# A series of more pieces than the join may hold open at once.
rm -rf many out && mkdir many
head -c 300001 /dev/urandom >many.in
"$bin" many.in many/bk /S1/X/R2 >/dev/null || fail "the split into 301 pieces"
rm many/bk.100 many/bk.250
(ulimit -n 128 && "$bin" /J many/bk out >stdout 2>stderr) ||
  fail "301 pieces with 128 descriptors: $(cat stderr)"
cmp -s out many.in || fail "301 pieces with 128 descriptors: not the input"

[ "$failures" = 0 ] || exit 1
echo "ok"
