#!/usr/bin/env bash
# The bash completion file, sourced into bash: the long options after '-',
# the same ones as --help names; sizes after --size (both forms, and with
# bash's word breaks at '=' or without), nothing after --count or
# --recovery, and file names (the default completion, left to bash)
# everywhere else and after --.
# Arguments: BINARY SOURCE_DIR.
set -u
file=$2/packaging/bash-completion/fenwix
[ -f "$file" ] || { echo "FAIL: no $file"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$file"
[ "$(complete -p fenwix 2>/dev/null)" = "complete -o default -F _fenwix fenwix" ] ||
  fail "fenwix is not completed by _fenwix with the default fallback: $(complete -p fenwix 2>&1)"

# complete WORD... : the words of the line, the last one being completed;
# prints COMPREPLY, one word a line.
complete_line() {
  COMP_WORDS=(fenwix "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _fenwix
  printf '%s\n' "${COMPREPLY[@]}"
}
expect() {  # what, got, wanted
  [ "$2" = "$3" ] || fail "$1: got [$(echo "$2" | tr '\n' ' ')], want [$(echo "$3" | tr '\n' ' ')]"
}
sizes=$'1.44\n360\n700M\n1G\n4G\n4GiB\n10M\n100M'

expect "--" "$(complete_line app.log LOG --)" $'--size=\n--count=\n--lines\n--pages\n--eof\n--trim\n--media\n--batch\n--sums\n--recovery=\n--join\n--check\n--help\n--version\n--'
expect "--s" "$(complete_line --s)" $'--size=\n--sums'
expect "--si" "$(complete_line --si)" "--size="
expect "--su" "$(complete_line IN --su)" "--sums"
expect "--b" "$(complete_line IN --b)" "--batch"
expect "--l" "$(complete_line /S10 --l)" "--lines"
expect "--ve" "$(complete_line --ve)" "--version"
expect "--r" "$(complete_line IN --r)" "--recovery="
expect "-x matches nothing" "$(complete_line -x)" ""
# '=' a word break (bash's default): "--size", "=", then the value.
expect "--size = " "$(complete_line --size =)" "$sizes"
expect "--size = 1" "$(complete_line IN --size = 1)" $'1.44\n1G\n10M\n100M'
expect "--size = 4" "$(complete_line --size = 4)" $'4G\n4GiB'
# '=' no word break: the word comes whole and so do the answers.
expect "--size=7" "$(complete_line --size=7)" "--size=700M"
# shellcheck disable=SC2086 # one size a word
expect "--size=" "$(complete_line --size=)" "$(printf -- '--size=%s\n' $sizes)"
# The value as the next word.
expect "--size 1" "$(complete_line --size 1)" $'1.44\n1G\n10M\n100M'
expect "--count 3" "$(complete_line --count 3)" ""
expect "--recovery 2" "$(complete_line --recovery 2)" ""
# The long options offered are the ones the help text names, --recovery
# among them.
helped=$("$1" --help | grep -oE -- '--[a-z]+' | sort -u)
expect "the long options of --help" "$(complete_line -- | sed 's/=$//' | grep -vx -- -- | sort -u)" "$helped"
echo "$helped" | grep -qx -- --recovery || fail "--help does not name --recovery"
# Names: nothing offered, so bash completes file names; after -- even a
# word that begins with '-' is a name.
expect "a name" "$(complete_line app)" ""
expect "after --" "$(complete_line -- --s)" ""
expect "a stream" "$(complete_line -)" ""

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
