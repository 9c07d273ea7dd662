#!/usr/bin/env bash
# scripts/demo.sh on a machine that lacks build tools: not as root, or
# without apt-get, it names exactly the missing ones in one line and stops
# before building anything; as root it asks apt-get for exactly those.
# The machine is played by a PATH of a few tools and a stand-in apt-get
# that writes down how it was called.
# Arguments: BINARY SOURCE_DIR.
set -u
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
chmod 755 "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/tree/scripts"
cp "$src/scripts/demo.sh" "$work/tree/scripts/"
chmod -R a+rX "$work/tree"
bash=$(command -v bash)

# A PATH holding the tools demo.sh itself uses and, when asked, some of the
# build's and a stand-in apt-get.
machine() { # DIR TOOL...
  local dir=$1 tool
  shift
  mkdir -p "$dir"
  for tool in dirname id mktemp tail rm "$@"; do
    if [ "$tool" = apt-get ]; then
      printf '#!%s\necho "$*" >>%s/apt-calls\nexit 1\n' "$bash" "$dir" >"$dir/apt-get"
      chmod 755 "$dir/apt-get"
    else
      ln -s "$(command -v "$tool")" "$dir/$tool"
    fi
  done
  chmod -R a+rX "$dir"
}

if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null; then
    as_user=("$(command -v setpriv)" --reuid=nobody --regid=nogroup --clear-groups --)
  else
    as_user=()
    echo "note: no setpriv, so the case of a user without root is not run"
  fi
else
  as_user=("$(command -v env)")
fi

# Runs demo.sh as WHO (root or user) on MACHINE; out and err land in $work.
run_demo() { # WHO DIR
  local who=$1 dir=$2
  local run=()
  [ "$who" = user ] && run=("${as_user[@]}")
  # The log that demo.sh keeps of a failed apt-get goes to $work/tmp.
  (cd "$work/tree" && PATH=$dir TMPDIR=$work/tmp "${run[@]}" "$bash" scripts/demo.sh) \
    >"$work/out" 2>"$work/err"
}

# who | tools there | missing, as named
cases='user|apt-get|cmake make g++
user|cmake make apt-get|g++
root||cmake make g++
root|make|cmake g++'
while IFS='|' read -r who tools missing; do
  name="$who with '$tools'"
  if [ "$who" = user ] && [ ${#as_user[@]} = 0 ]; then continue; fi
  if [ "$who" = root ] && [ "$(id -u)" != 0 ]; then continue; fi
  dir=$work/machine-${who}-${tools// /-}
  # shellcheck disable=SC2086
  machine "$dir" $tools
  run_demo "$who" "$dir"
  status=$?
  [ "$status" = 1 ] || fail "$name: status $status"
  want="demo: the build needs $missing; install them (as root: apt-get install $missing) and run this again"
  [ "$(cat "$work/err")" = "$want" ] || fail "$name: stderr: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "$name: stdout: $(cat "$work/out")"
  [ -e "$dir/apt-calls" ] && fail "$name: apt-get was called: $(cat "$dir/apt-calls")"
  [ -e "$work/tree/build" ] && fail "$name: it went on to build"
done <<<"$cases"

# As root with apt-get, it asks for what is missing, and stops when that
# fails.
if [ "$(id -u)" = 0 ]; then
  dir=$work/machine-root-apt
  machine "$dir" make apt-get
  run_demo root "$dir"
  status=$?
  [ "$status" = 1 ] || fail "root with apt-get: status $status"
  [ "$(cat "$work/out")" = "demo: installing cmake g++ with apt-get" ] ||
    fail "root with apt-get: stdout: $(cat "$work/out")"
  grep -q '^demo: apt-get could not install cmake g++ ' "$work/err" ||
    fail "root with apt-get: stderr: $(cat "$work/err")"
  [ "$(cat "$dir/apt-calls" 2>/dev/null)" = "update -q" ] ||
    fail "root with apt-get: apt-get calls: $(cat "$dir/apt-calls" 2>/dev/null)"
  # Now an apt-get whose update works: the install names the packages.
  sed -i 's/^exit 1$/[ "$1" = update ]/' "$dir/apt-get"
  rm -f "$dir/apt-calls"
  run_demo root "$dir"
  [ "$(cat "$dir/apt-calls" 2>/dev/null)" = "update -q
install -y -q --no-install-recommends cmake g++" ] ||
    fail "root with apt-get: apt-get calls: $(cat "$dir/apt-calls" 2>/dev/null)"
  [ -e "$work/tree/build" ] && fail "root with apt-get: it went on to build after apt-get failed"
fi

[ "$failures" = 0 ] && echo "demo.sh names the missing build tools, and as root asks apt-get for them"
exit $((failures > 0))
