#!/usr/bin/env bash
# `cpack -G DEB` makes a Debian package that installs the program
# (stripped) and its compressed manual page, in section utils, with a
# maintainer and a description, the copyright file, the changelog, the
# README and the bash completion; and lintian finds neither an error nor a
# warning in it.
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
for file in usr/share/man/man1/fenwix.1.gz usr/share/doc/fenwix/copyright \
            usr/share/bash-completion/completions/fenwix \
            usr/share/doc/fenwix/changelog.gz usr/share/doc/fenwix/README.md.gz; do
  grep -Eq "^-rw-r--r-- .* \./$file\$" "$work/contents" || fail "no /$file"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fenwix ] || fail "Package: $(field Package)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# Nothing beyond the C and C++ runtimes and the checksum libraries that
# the program loads (the sanitizer runtimes of an ASan build aside).
depends=$(field Depends)
echo "Depends: $depends"
rest=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' |
       grep -v -x -e libc6 -e libstdc++6 -e libgcc-s1 -e libnettle8 -e zlib1g \
         -e 'libasan[0-9]*' -e 'libubsan[0-9]*' -e '')
[ -z "$rest" ] || fail "unexpected dependencies: $rest"
echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx libnettle8 ||
  fail "the package does not depend on libnettle8, which the join loads"
# ISA-L only speeds the recovery sets' CRC-32 up; zlib stands in for it.
[ "$(field Recommends)" = libisal2 ] || fail "Recommends: $(field Recommends)"

# The packaged program is the built one, stripped; the documents are the
# tree's.
dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/fenwix
if command -v strip >/dev/null; then
  strip -o "$work/stripped" "$build/fenwix"
  cmp -s "$work/root/usr/bin/fenwix" "$work/stripped" ||
    fail "packaged binary is not the built one, stripped"
else
  echo "note: strip is missing; the packaged binary is not compared with the built one"
fi
zcat "$work/root/usr/share/man/man1/fenwix.1.gz" | cmp -s - "$2/fenwix.1" ||
  fail "packaged manual page differs from fenwix.1"
cmp -s "$work/root/usr/share/bash-completion/completions/fenwix" "$2/packaging/bash-completion/fenwix" ||
  fail "packaged bash completion differs from packaging/bash-completion/fenwix"
zcat "$doc/README.md.gz" | cmp -s - "$2/README.md" || fail "packaged README.md.gz differs from README.md"
zcat "$doc/changelog.gz" | cmp -s - "$2/packaging/debian/changelog" ||
  fail "packaged changelog.gz differs from packaging/debian/changelog"
# The licence in the copyright file is the project's LICENSE, word for word.
licence=$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed '1d; s/^ //; s/^\.$//')
[ "$licence" = "$(sed '1,2d' "$2/LICENSE")" ] || fail "the copyright file's licence is not LICENSE"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"

# lintian last, so that a machine without it still checks the rest.
if ! command -v lintian >/dev/null; then
  [ "$failures" = 0 ] || exit 1
  echo "skipped: lintian is missing (the checks above passed)"
  exit 77
fi
# No overrides count: the package is to be clean, not excused.
lintian --no-override --fail-on error,warning "$deb" >"$work/lintian" 2>&1
status=$?
cat "$work/lintian"
# Status 2 is a finding; 1 is lintian itself failing.
if [ "$status" = 2 ] || grep -Eq '^[EW]: ' "$work/lintian"; then
  fail "lintian reports errors or warnings"
elif [ "$status" != 0 ]; then
  fail "lintian could not check the package (status $status)"
fi

[ "$failures" = 0 ] && echo "the package installs /usr/bin/fenwix, its manual page and documents; lintian is clean"
exit $((failures > 0))
