#!/usr/bin/env bash
# scripts/install-test-deps.sh against a stand-in Debian: dpkg-query reads
# a list of installed packages, apt-get installs into it and, like the real
# one, refuses a whole request that names a package it does not have. One
# unavailable package must keep back only itself; a missing build package
# ends the run with one line; without root nothing is installed.
# Arguments: BINARY SOURCE_DIR.
set -u
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
bash=$(command -v bash)

mkdir "$work/bin" "$work/tmp"
for tool in grep mktemp rm; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
cat >"$work/bin/dpkg-query" <<EOF
#!$bash
# dpkg-query -W -f=FORMAT PACKAGE
grep -qx -- "\$3" "$work/installed" && printf 'install ok installed'
EOF
cat >"$work/bin/apt-get" <<EOF
#!$bash
echo "\$*" >>"$work/apt-calls"
[ "\$1" = update ] && exit 0
shift 4  # install -y -q --no-install-recommends
for p in "\$@"; do
  grep -qx -- "\$p" "$work/unavailable" && { echo "E: Unable to locate package \$p"; exit 100; }
done
printf '%s\n' "\$@" >>"$work/installed"
EOF
cat >"$work/bin/id" <<EOF
#!$bash
read -r uid <"$work/uid" && echo "\$uid"
EOF
chmod 755 "$work/bin"/*

# Runs the script with INSTALLED and UNAVAILABLE (space-separated) as UID.
run() { # UID INSTALLED UNAVAILABLE
  echo "$1" >"$work/uid"
  printf '%s\n' $2 >"$work/installed"
  printf '%s\n' $3 >"$work/unavailable"
  rm -f "$work/apt-calls" "$work"/tmp/*
  PATH=$work/bin TMPDIR=$work/tmp "$bash" "$src/scripts/install-test-deps.sh" >"$work/out" 2>"$work/err"
  status=$?
}
calls() { cat "$work/apt-calls" 2>/dev/null; }

# A bare machine as root: everything it names gets installed but the one
# package the distribution lacks.
run 0 "" libclang-rt-14-dev
[ "$status" = 0 ] || fail "bare machine: status $status: $(cat "$work/err")"
wanted=$(sed -n 's/^install-test-deps: installing //p' "$work/out" | tr ' ' '\n')
for p in cmake make g++ libgtest-dev lintian clang libfuse3-dev libclang-rt-14-dev; do
  echo "$wanted" | grep -qx -- "$p" || fail "bare machine: $p is not among those installed: $wanted"
done
got=$(sort "$work/installed" | grep -v '^$')
[ "$got" = "$(echo "$wanted" | grep -vx libclang-rt-14-dev | sort)" ] ||
  fail "bare machine: installed $(echo "$got" | tr "\n" " "), wanted all it named but libclang-rt-14-dev"
grep -qx 'install-test-deps: could not install libclang-rt-14-dev' "$work/out" ||
  fail "bare machine: no line for the package that could not be installed: $(cat "$work/out")"
grep -q '^install-test-deps: not installed: libclang-rt-14-dev (the tests that need them will say they are skipped' "$work/out" ||
  fail "bare machine: no closing line for what is missing: $(cat "$work/out")"
[ "$(calls | head -n 1)" = "update -q" ] || fail "bare machine: apt-get update first, not $(calls | head -n 1)"
everything=$wanted

# Everything there: nothing to say, nothing to run.
run 0 "$everything" ""
[ "$status" = 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] && [ -z "$(calls)" ] ||
  fail "nothing missing: status $status, said $(cat "$work/out" "$work/err"), apt-get $(calls)"

# One missing: asked for alone, in one request.
run 0 "$(echo "$everything" | grep -vx lintian)" ""
[ "$status" = 0 ] || fail "lintian missing: status $status"
[ "$(calls)" = "update -q
install -y -q --no-install-recommends lintian" ] || fail "lintian missing: apt-get calls: $(calls)"
grep -qx 'install-test-deps: installing lintian' "$work/out" || fail "lintian missing: $(cat "$work/out")"

# A build package the distribution lacks: nothing can be tested.
run 0 "$(echo "$everything" | grep -vx -e g++ -e mandoc)" g++
[ "$status" = 1 ] || fail "no g++ to be had: status $status"
[ "$(cat "$work/err")" = "install-test-deps: cannot build or test without g++ (apt-get's log: $(ls "$work"/tmp/fenwix-apt.*))" ] ||
  fail "no g++ to be had: stderr: $(cat "$work/err")"
grep -qx mandoc "$work/installed" || fail "no g++ to be had: mandoc was not installed all the same"

# Not root: nothing installed; a missing build package stops the run with
# one line, a missing optional one does not.
run 1000 "$(echo "$everything" | grep -vx -e cmake -e mandoc)" ""
[ "$status" = 1 ] || fail "not root, no cmake: status $status"
[ "$(cat "$work/err")" = "install-test-deps: the build needs cmake; as root: apt-get install cmake mandoc" ] ||
  fail "not root, no cmake: stderr: $(cat "$work/err")"
run 1000 "$(echo "$everything" | grep -vx mandoc)" ""
[ "$status" = 0 ] || fail "not root, no mandoc: status $status"
[ "$(cat "$work/out")" = "install-test-deps: not root, so not installing mandoc (the tests that need them will say they are skipped)" ] ||
  fail "not root, no mandoc: $(cat "$work/out")"
[ -z "$(calls)" ] || fail "not root: apt-get was called: $(calls)"

[ "$failures" = 0 ] && echo "install-test-deps.sh installs what is missing, one unavailable package keeping back only itself"
exit $((failures > 0))
