#!/usr/bin/env bash
# Run from a script with nothing to read, the program must end at once with
# status 1 after its title line and first question, never wait, with one
# line on standard error that names the question left without an answer. A closed
# standard stream must not be taken over by a file the program opens: keys
# read from the input file, or progress lines written into a piece.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
command -v timeout >/dev/null || { echo "skipped: timeout(1) is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# check NAME EXPECTED_STDOUT QUESTION COMMAND...: status 1, exact stdout,
# and the line that QUESTION had no answer as all of stderr.
check() {
  local name=$1 want=$2 question=$3
  shift 3
  local status
  "$@" >out 2>err
  status=$?
  [ "$status" = 124 ] && { fail "$name: still waiting after 10 s"; return; }
  [ "$status" = 1 ] || fail "$name: status $status, want 1"
  [ "$(cat out)" = "$want" ] || fail "$name: stdout $(od -c out | head -5)"
  local reason="fenwix: no answer to \"$question\": the keyboard is at its end; /X with every name and a size runs without questions"
  [ "$(cat err)" = "$reason" ] || fail "$name: stderr $(cat err)"
}

seq 1 1000 > IN.TXT
title='FENWIX Ver. 2.2'
check "no arguments, stdin /dev/null" "$title"$'\nInput File = ' \
  "Input File =" timeout 10 "$bin" </dev/null
check "no arguments, stdin closed" "$title"$'\nInput File = ' \
  "Input File =" timeout 10 bash -c 'exec "$0" <&-' "$bin"
check "input name only, stdin closed" \
  "$title"$'\nOutput Series ([CR] to use Input name) = ' \
  "Output Series ([CR] to use Input name) =" \
  timeout 10 bash -c 'exec "$0" IN.TXT <&-' "$bin"
check "both names, stdin closed" \
  "$title"$'\nDo you want to limit the (S)ize or (N)umber of files? (S/N) \x1b' \
  "Do you want to limit the (S)ize or (N)umber of files?" \
  timeout 10 bash -c 'exec "$0" IN.TXT PART <&-' "$bin"
# The data on standard input and no controlling terminal to ask (cron,
# ssh without one): the keyboard is at its end as well.
if command -v setsid >/dev/null; then
  check "stdin is the data, no controlling terminal" \
    "$title"$'\nDo you want to limit the (S)ize or (N)umber of files? (S/N) \x1b' \
    "Do you want to limit the (S)ize or (N)umber of files?" \
    timeout 10 setsid -w "$bin" - PART <IN.TXT
fi
rm -f PART.*
extra=$(ls | grep -v -x -e IN.TXT -e out -e err)
[ -z "$extra" ] || fail "files made from keys read out of the input: $extra"

# Standard input and output both closed in a batch run: the pieces hold
# the input and nothing else.
timeout 10 bash -c 'exec "$0" IN.TXT PART /S1/X <&- >&-' "$bin" 2>err
status=$?
[ "$status" = 0 ] || fail "batch with closed streams: status $status $(cat err)"
cat PART.* | cmp -s - IN.TXT || fail "batch with closed streams: pieces differ from the input: $(head -c 40 PART.001)"

[ "$failures" = 0 ] && echo "all closed-stdin cases passed"
exit $((failures > 0))
