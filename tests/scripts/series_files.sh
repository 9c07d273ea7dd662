#!/usr/bin/env bash
# The real binary on real files: empty pieces, an output file that is
# already there in batch mode, a series planned past 999 pieces, and
# inputs that are not files.
# Usage: series_files.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
bell=$'\a'

# fenwix ARGS... in a fresh directory $work/d holding IN ($input), with
# standard input from $keys; sets status, out and err.
input="" keys=""
fenwix_in_fresh_dir() {
  rm -rf "$work/d" && mkdir "$work/d"
  printf '%s' "$input" >"$work/d/IN"
  (cd "$work/d" && printf '%s' "$keys" | timeout 60 "$bin" "$@" >"$work/out" 2>"$work/err")
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
content() { od -An -c "$work/d/$1" | tr -s ' ' | sed 's/^ //'; }
expect() {  # what, actual, expected
  [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"
}

# Empty pieces are written as empty files, not taken for a full disk.
input="" keys=""
fenwix_in_fresh_dir IN OUT /S1/X
expect "empty input: status" "$status" 0
expect "empty input: files" "$(cd "$work/d" && ls)" $'IN\nOUT.001'
expect "empty input: size" "$(stat -c %s "$work/d/OUT.001")" 0

input=$'a\nb\nc'
fenwix_in_fresh_dir IN OUT /S0.001 /L
expect "maxSize 1, line end: status" "$status" 0
expect "maxSize 1, line end: files" "$(cd "$work/d" && ls OUT.*)" \
  "$(printf 'OUT.%03d\n' 1 2 3 4 5)"
expect "maxSize 1, line end: sizes" "$(cd "$work/d" && stat -c %s OUT.*)" \
  "$(printf '%s\n' 2 0 2 0 1)"
expect "maxSize 1, line end: piece 3" "$(content OUT.003)" 'b \n'

input="     "
fenwix_in_fresh_dir IN OUT /S1/D/X
expect "input trimmed away: status" "$status" 0
expect "input trimmed away: size" "$(stat -c %s "$work/d/OUT.001")" 0

# Batch mode, the second output file exists: the first is complete, the
# progress line of the second comes, then error 7 and error 9.
input=$(head -c 2500 /dev/zero | tr '\0' 'i')
rm -rf "$work/d" && mkdir "$work/d"
printf '%s' "$input" >"$work/d/IN"
printf 'keep me' >"$work/d/OUT.002"
(cd "$work/d" && "$bin" IN OUT /S1/X </dev/null >"$work/out" 2>"$work/err")
status=$?
expect "existing second file: status" "$status" 1
expect "existing second file: stderr" "$(cat "$work/err")" \
  "OUT.002 already exists.$bell"$'\n'"Error writing output file$bell"
expect "existing second file: progress" "$(tail -2 "$work/out")" \
  $'Writing OUT.001\nWriting OUT.002'
expect "existing second file: first piece" "$(cat "$work/d/OUT.001")" \
  "${input:0:1000}"
expect "existing second file: kept" "$(cat "$work/d/OUT.002")" "keep me"
expect "existing second file: files" "$(cd "$work/d" && ls)" \
  $'IN\nOUT.001\nOUT.002'

# 1001 pieces of one byte do not fit in a series, which ends at 999: the
# run is refused before a byte is written, and leaves nothing.
head -c 1001 /dev/urandom >"$work/big"
rm -rf "$work/d" && mkdir "$work/d" && cp "$work/big" "$work/d/IN"
(cd "$work/d" && "$bin" IN OUT /N1001/X </dev/null >"$work/out" 2>"$work/err")
status=$?
expect "1001 pieces, batch: status" "$status" 1
expect "1001 pieces, batch: stderr" "$(cat "$work/err")" \
  "fenwix: 1001 files asked for: 1001 pieces of 1 byte; this series holds at most 999"
grep -q "Writing" "$work/out" && fail "1001 pieces, batch: a piece was written"
expect "1001 pieces, batch: files" "$(cd "$work/d" && ls)" IN

# Interactive: the limit question comes again, and other limits go on.
rm -rf "$work/d" && mkdir "$work/d" && cp "$work/big" "$work/d/IN"
(cd "$work/d" && printf 'n1001\rs0.5\rnn' | "$bin" IN OUT >"$work/out" 2>"$work/err")
status=$?
expect "1001 pieces, interactive: status" "$status" 0
expect "1001 pieces, interactive: stderr" "$(cat "$work/err")" \
  "fenwix: 1001 files asked for: 1001 pieces of 1 byte; this series holds at most 999"
expect "1001 pieces, interactive: limit questions" \
  "$(grep -o "limit the (S)ize" "$work/out" | wc -l)" 2
expect "1001 pieces, interactive: files" "$(cd "$work/d" && ls)" \
  $'IN\nOUT.001\nOUT.002\nOUT.003'
cmp -s "$work/big" <(cat "$work/d"/OUT.00[123]) ||
  fail "1001 pieces, interactive: the pieces do not join into the input"

# A directory is no input: error 4 with its reason, never a wait or a
# split. (A FIFO is a stream, read once its writer comes:
# tests/e2e/stream_input_test.cc.)
rm -rf "$work/d" && mkdir "$work/d"
mkdir "$work/d/IN"
(cd "$work/d" && timeout 10 "$bin" IN OUT /S1 </dev/null >"$work/out" 2>"$work/err")
status=$?
expect "directory input: status" "$status" 1
# Asked for another input name, the script has none to give.
no_input_answer='fenwix: no answer to "Input File =": the keyboard is at its end; /X with every name and a size runs without questions'
expect "directory input: stderr" "$(cat "$work/err")" \
  "Input file not found$bell"$'\n'"fenwix: IN: Is a directory"$'\n'"$no_input_answer"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
