#!/usr/bin/env bash
# `cmake --install` into a fresh prefix puts the program in bin/, its
# manual page in share/man/man1/ and its bash completion in
# share/bash-completion/completions/, and the installed program splits a
# file.
# Arguments: BINARY SOURCE_DIR; the build directory is the binary's.
set -u
build=$(dirname "$(realpath "$1")")
command -v cmake >/dev/null || { echo "skipped: cmake is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

if ! cmake --install "$build" --prefix "$prefix" >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: cmake --install"
  exit 1
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -x "$prefix/bin/fenwix" ] || fail "no executable bin/fenwix"
[ -f "$prefix/share/man/man1/fenwix.1" ] || fail "no share/man/man1/fenwix.1"
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./bin/fenwix ./share/bash-completion/completions/fenwix ./share/man/man1/fenwix.1 " ] ||
  fail "installed files: $installed"

cmp -s "$prefix/share/bash-completion/completions/fenwix" "$2/packaging/bash-completion/fenwix" ||
  fail "the installed completion is not packaging/bash-completion/fenwix"

# The installed program, found on PATH as a user would run it.
mkdir "$work/run" && cd "$work/run"
seq 1 2000 > numbers.txt
PATH=$prefix/bin:$PATH fenwix numbers.txt PART /S3/L/X >out 2>err
status=$?
[ "$status" = 0 ] || fail "installed fenwix: status $status: $(cat err)"
[ "$(ls PART.*)" = "$(printf 'PART.001\nPART.002\nPART.003\n')" ] ||
  fail "pieces: $(ls PART.* | tr '\n' ' ')"
cat PART.* | cmp -s - numbers.txt || fail "the pieces do not join back"
for piece in PART.*; do
  [ "$(tail -c 1 "$piece" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "$piece does not end on a line end"
done

# man finds the page under the prefix's share/man.
if command -v man >/dev/null; then
  found=$(MANPATH=$prefix/share/man man -w fenwix 2>&1)
  [ "$found" = "$prefix/share/man/man1/fenwix.1" ] || fail "man -w fenwix: $found"
else
  echo "note: man is missing; the lookup of the installed page is not checked"
fi

[ "$failures" = 0 ] && echo "installed into $prefix and split a file with it"
exit $((failures > 0))
