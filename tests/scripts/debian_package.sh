#!/usr/bin/env bash
# `cpack -G DEB` makes a Debian package that installs the program and its
# manual page, in section utils, with a maintainer and a description.
# Arguments: BINARY SOURCE_DIR; the build directory is the binary's.
set -u
build=$(dirname "$(realpath "$1")")
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
[ -f "$build/CPackConfig.cmake" ] || { echo "FAIL: no CPackConfig.cmake in $build"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Packaged into a folder of its own, so the build directory stays clean.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$work"/fenwix_*.deb)
[ -f "${debs[0]}" ] || { cat "$work/log"; echo "FAIL: no fenwix_*.deb made"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$work/contents"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
grep -Eq '^-rwxr-xr-x .* \./usr/bin/fenwix$' "$work/contents" || fail "no executable /usr/bin/fenwix"
grep -Eq '^-rw-r--r-- .* \./usr/share/man/man1/fenwix\.1(\.gz)?$' "$work/contents" ||
  fail "no /usr/share/man/man1/fenwix.1"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fenwix ] || fail "Package: $(field Package)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# Nothing beyond the C and C++ runtimes (the sanitizer runtimes of an
# ASan build aside).
depends=$(field Depends)
echo "Depends: $depends"
rest=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' |
       grep -v -x -e libc6 -e libstdc++6 -e libgcc-s1 -e 'libasan[0-9]*' -e 'libubsan[0-9]*' -e '')
[ -z "$rest" ] || fail "unexpected dependencies: $rest"

# The packaged program is the built one.
dpkg-deb -x "$deb" "$work/root"
cmp -s "$work/root/usr/bin/fenwix" "$build/fenwix" || fail "packaged binary differs from the built one"
cmp -s "$work/root/usr/share/man/man1/fenwix.1" "$2/fenwix.1" || fail "packaged manual page differs from fenwix.1"

[ "$failures" = 0 ] && echo "the package installs /usr/bin/fenwix and its manual page"
exit $((failures > 0))
