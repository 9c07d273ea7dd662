#!/usr/bin/env bash
# The README's first command, taken from the README itself and run in a
# clean copy of the source tree: it must build the program without the
# tests, split the sample and show that the pieces join back, and do so
# again when run a second time. Then the
# install commands of the README's guide, with a home folder of its own.
# Arguments: BINARY SOURCE_DIR.
set -u
src=$(realpath "$2")
for tool in cmake tar; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

quick=$(sed -n '/^## Two commands/,/^## /p' "$src/README.md" |
        sed -n '/^```sh$/,/^```$/p' | grep -v '^```' | grep -v 'test-all')
[ -n "$quick" ] || { echo "FAIL: no build command under '## Two commands' in README.md"; exit 1; }
[ "$(echo "$quick" | wc -l)" = 1 ] || { echo "FAIL: more than one build command: $quick"; exit 1; }

mkdir "$work/tree"
(cd "$src" && tar --exclude=./build --exclude=./demo --exclude=./.git -cf - .) |
  tar -xf - -C "$work/tree"
cd "$work/tree"
echo "running: $quick"
bash -e -c "$quick" >"$work/quick.log" 2>&1 || { cat "$work/quick.log"; fail "the quick command failed"; }
grep -q '^the pieces join back to sample.txt$' "$work/quick.log" ||
  fail "the quick command did not end with its message: $(tail -5 "$work/quick.log")"
[ -f demo/PART.001 ] || fail "the quick command made no PART.001"
# What the README says of the pieces: each ends on a line end at or before
# the next multiple of 500000 bytes, and PART.003 is a little over.
total=0 n=0
for piece in demo/PART.*; do
  n=$((n + 1)) total=$((total + $(stat -c %s "$piece")))
  [ "$piece" = "$(ls demo/PART.* | tail -1)" ] && break
  [ "$(tail -c 1 "$piece" | od -An -c | tr -d ' ')" = '\n' ] || fail "$piece does not end on a line end"
  [ "$total" -le $((n * 500000 + 1)) ] || fail "$piece ends at byte $total, past $((n * 500000))"
done
said=$(grep -o '`PART.003` is [0-9]* bytes' "$src/README.md" | grep -o '[0-9][0-9]*' | tail -1)
[ "$said" = "$(stat -c %s demo/PART.003)" ] ||
  fail "the README says PART.003 is $said bytes; it is $(stat -c %s demo/PART.003)"
# A second run, as a user trying it again would: it starts afresh.
bash -e -c "$quick" >"$work/again.log" 2>&1 || { cat "$work/again.log"; fail "the quick command failed the second time"; }

# Install into a home of this test's own.
export HOME=$work/home
mkdir "$HOME"
cmake --install build/quick --prefix ~/.local >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
[ -x "$HOME/.local/bin/fenwix" ] || fail "no ~/.local/bin/fenwix"
if command -v man >/dev/null; then
  found=$(PATH=$HOME/.local/bin:$PATH man -w fenwix 2>&1)
  [ "$found" = "$HOME/.local/share/man/man1/fenwix.1" ] || fail "man fenwix finds: $found"
else
  echo "note: man is missing; 'man fenwix' finding the page is not checked"
fi

if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  (cd build/quick && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
  # README: sudo apt install ./build/quick/fenwix_2.2.0_*.deb
  dpkg-deb -c ./build/quick/fenwix_2.2.0_*.deb >"$work/contents" ||
    fail "the README names a package file that cpack did not make: $(ls build/quick/*.deb)"
  grep -q ' \./usr/bin/fenwix$' "$work/contents" || fail "the package has no /usr/bin/fenwix"
else
  echo "note: cpack or dpkg-deb is missing; the package commands are not run"
fi

[ "$failures" = 0 ] && echo "the README's build, split, install and package commands work"
exit $((failures > 0))
