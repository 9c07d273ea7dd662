#!/usr/bin/env bash
# The standard streams as a script may leave them: no input at all, and
# streams closed outright. Usage: standard_streams.sh BINARY SOURCE_DIR
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
check() {  # what, condition...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    fail=1
  fi
}

# No input: the title, the first question, and status 1 as for escape.
"$bin" </dev/null >out 2>err
status=$?
check "no input ends with status 1 (got $status)" test "$status" = 1
printf 'FENWIX Ver. 2.2\nInput File = ' >want
check "no input: title and the input question only" cmp -s out want
printf 'fenwix: no answer to "Input File =": the keyboard is at its end; /X with every name and a size runs without questions\n' >want_err
check "no input: only the line of the question left unanswered on standard error" cmp -s err want_err

# Closed standard input: the same, and no file is read for keys.
"$bin" <&- >out 2>err
status=$?
check "closed input ends with status 1 (got $status)" test "$status" = 1
check "closed input: title and the input question only" cmp -s out want

# Closed standard streams must not lend their numbers to the files: the
# title and progress lines would land in the pieces.
head -c 25000 /dev/urandom >IN
"$bin" IN OUT /S10 <&- >&-
status=$?
check "closed output ends with status 0 (got $status)" test "$status" = 0
check "closed output: the pieces join back to the input" \
  sh -c 'cat OUT.001 OUT.002 OUT.003 | cmp -s - IN'
check "closed output: pieces of 10000 bytes" \
  test "$(wc -c <OUT.001)" = 10000
rm -f OUT.*

# Keys from a closed standard input are escape, never the input file's
# bytes: an input that reads like answers must not answer the questions.
printf 's1\rnn' >KEYS
"$bin" KEYS OUT <&- >out 2>err
status=$?
check "closed input at a question ends with status 1 (got $status)" \
  test "$status" = 1
rm -f OUT.*

# Closed standard error: a message must not land in an output file.
"$bin" MISSING OUT /X/N2 2>&- >out
status=$?
check "closed error stream: status 1 (got $status)" test "$status" = 1
check "closed error stream: the created first piece stays empty" \
  test ! -s OUT.001

exit $fail
