#!/usr/bin/env bash
# Every command the README shows in a ```sh block is run by one of the
# tests/scripts/readme_*.sh tests, so the README cannot drift from what
# the program does. A script line runs a README line when it is that line
# (a leading "sudo " aside, the tests run as they are), optionally
# followed by redirections or "&&"/"||"; or when a "# README: LINE"
# comment stands above a stand-in for a command too big or too
# privileged to run here. A stand-in for a fenwix command keeps its form:
# only numbers may differ. Commands under "## Two commands" are exempt:
# readme_quick_start.sh runs the build command straight from the README,
# and the other one runs this very suite.
# Arguments: BINARY SOURCE_DIR.
set -u
src=$(realpath "$2")
readme=$src/README.md
scripts=("$src"/tests/scripts/readme_*.sh)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
trim() { sed -E 's/^[[:space:]]+//; s/[[:space:]]+$//'; }

# README command lines: inside ```sh fences, outside "## Two commands",
# without blank and comment lines.
readme_commands=$(awk '
  /^## / { exempt = ($0 == "## Two commands") }
  /^[[:space:]]*```/ {
    if (inblock) { inblock = 0 } else if ($0 ~ /```sh[[:space:]]*$/) { inblock = 1 }
    next
  }
  inblock && !exempt { print }' "$readme" | trim | grep -v -e '^$' -e '^#')
[ -n "$readme_commands" ] || { echo "FAIL: no sh commands found in README.md"; exit 1; }

script_lines=$(cat "${scripts[@]}" | trim)
annotations=$(echo "$script_lines" | sed -n 's/^# README: //p')
count=0
while IFS= read -r cmd; do
  count=$((count + 1))
  plain=${cmd#sudo }
  if echo "$annotations" | grep -qxF -- "$cmd"; then
    continue
  fi
  found=0
  while IFS= read -r line; do
    if [ "$line" = "$plain" ]; then found=1; break; fi
    case $line in
      "$plain "[\<\>\&\|0-9]*) found=1; break ;;
    esac
  done < <(echo "$script_lines" | grep -F -- "$plain")
  [ "$found" = 1 ] || fail "README command not run by any readme_*.sh test: $cmd"
done <<<"$readme_commands"

# A stand-in for a fenwix line has the same form, numbers (with decimals
# or not) aside: /S0.004G stands in for /S4G.
form() { sed -E 's/ [<>&|0-9].*$//; s/[0-9]*\.?[0-9]+/N/g'; }
for script in "${scripts[@]}"; do
  while IFS=$'\t' read -r want standin; do
    standin=$(echo "$standin" | trim)
    [ "$(echo "$want" | form)" = "$(echo "$standin" | form)" ] ||
      fail "$(basename "$script"): the stand-in '$standin' is not of the form of '$want'"
  done < <(awk '/^[[:space:]]*# README: fenwix / { sub(/^[[:space:]]*# README: /, ""); want = $0; next }
                want != "" { print want "\t" $0; want = "" }' "$script")
done

[ "$failures" = 0 ] && echo "all $count README commands are run by the readme_*.sh tests"
exit $((failures > 0))
