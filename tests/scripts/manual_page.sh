#!/usr/bin/env bash
# The manual page renders without a warning, documents every option letter
# of the program's own syntax text, and quotes the program's questions and
# syntax text as the program writes them.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
page=$2/fenwix.1
[ -f "$page" ] || { echo "FAIL: no $page"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Render with whatever is installed; each renderer that is present must be
# silent about the page.
rendered=""
if command -v groff >/dev/null; then
  groff -man -ww -z "$page" >"$work/warnings" 2>&1
  [ -s "$work/warnings" ] && fail "groff -man -ww: $(cat "$work/warnings")"
  groff -man -Tutf8 -P-cbou "$page" >"$work/page.txt" 2>/dev/null && rendered=$work/page.txt
else
  echo "note: groff is missing; its check is skipped"
fi
if command -v mandoc >/dev/null; then
  if ! mandoc -T lint "$page" >"$work/lint" 2>&1 || [ -s "$work/lint" ]; then
    fail "mandoc -T lint: $(cat "$work/lint")"
  fi
  [ -z "$rendered" ] && mandoc -T utf8 "$page" | col -b >"$work/page.txt" && rendered=$work/page.txt
else
  echo "note: mandoc is missing; its check is skipped"
fi
[ -n "$rendered" ] || { echo "skipped: neither groff nor mandoc is installed"; exit 77; }

# The syntax text, straight from the program (a bare /X prints it).
(cd "$work" && "$bin" /X </dev/null >/dev/null 2>"$work/stderr")
syntax=$(sed -n '/^Syntax:/,$p' "$work/stderr" | tr -d '\a')
[ -n "$syntax" ] || { echo "FAIL: fenwix /X printed no syntax text"; exit 1; }
# Letters in the synopsis brackets and in the "/L - line end" labels.
letters=$(echo "$syntax" | grep -o -E '\[/[A-Z]+\]|\[[A-Z]xxx\]|/[A-Z] -' |
          grep -o -E '[A-Z]' | sort -u | tr -d '\n')
[ ${#letters} -ge 8 ] || fail "could not read the option letters from: $syntax"
for (( i = 0; i < ${#letters}; i++ )); do
  c=${letters:i:1}
  # An entry of its own under OPTIONS: "/X" or "/Nxxx" at the tag indent.
  sed -n '/^OPTIONS/,/^[A-Z]/p' "$rendered" | grep -q -E "^ {7}/$c(xxx)?( |$)" ||
    fail "option /$c has no entry under OPTIONS"
done

# Plain words after the arguments of .BR and the like run together with
# no space between them; no word of the page is that long.
runs=$(grep -oE '[a-z]{20,}' "$rendered")
[ -z "$runs" ] || fail "words run together in the page: $runs"

# The syntax text appears in the page as the program prints it.
while IFS= read -r line; do
  [ -z "${line// /}" ] && continue
  grep -qF -- "$line" "$rendered" || fail "syntax line not in the page: '$line'"
done < <(echo "$syntax")

# Every question the page quotes is one the program asks, word for word.
grep -E '^\.B "?(Do you want|Input File|Output Series|Insert disk|What is|How many)' "$page" |
  sed -E 's/^\.B "?//; s/"$//; s/ \((Y\/N|S\/N)\)$//' >"$work/questions"
grep -o -E '"(What is|How many)[^"]*"' "$page" | tr -d '"' >>"$work/questions"
[ "$(wc -l <"$work/questions")" -ge 13 ] || fail "fewer questions quoted than expected: $(cat "$work/questions")"
while IFS= read -r q; do
  grep -qaF -- "$q" "$bin" || fail "the page quotes a question the program does not ask: '$q'"
done <"$work/questions"

[ "$failures" = 0 ] && echo "manual page renders cleanly and documents options $letters"
exit $((failures > 0))
