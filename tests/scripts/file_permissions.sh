#!/usr/bin/env bash
# Output and input files the program may not simply use: read-only files
# and directories, a missing directory, an unreadable input, and symbolic
# links in place of an output file. Permission cases run as an unprivileged
# user (root passes over permission bits), through setpriv when the tests
# run as root.
#   bash file_permissions.sh BINARY SOURCE_DIR
set -u
binary=$(readlink -f "$1")
failures=0
bell=$'\a'

if [ "$(id -u)" = 0 ]; then
  if ! command -v setpriv >/dev/null; then
    echo "SKIP: running as root without setpriv, so no unprivileged user"
    exit 77
  fi
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  user=nobody
else
  as_user=()
  user=$(id -un)
fi
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"

# A checkout in a private folder (a CI clone under mktemp, say) keeps the
# binary out of the user's reach: run a copy from the work folder instead.
if ! "${as_user[@]}" test -x "$binary"; then
  cp "$binary" "$work/fenwix" && chmod 755 "$work/fenwix"
  binary="$work/fenwix"
fi
if ! "${as_user[@]}" test -x "$binary"; then
  echo "SKIP: $user cannot run $binary"
  exit 77
fi

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# run DIR KEYS ARGS...: the program as the unprivileged user, keys on its
# standard input; sets status, out and err.
run() {
  local dir=$1 keys=$2
  shift 2
  out=$(cd "$dir" && printf '%s' "$keys" |
        "${as_user[@]}" "$binary" "$@" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
}

expect_eq() {  # what expected actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

fresh() {  # a directory owned by the user, holding IN
  local dir="$work/$1"
  mkdir "$dir"
  printf 'hello world\n' >"$dir/IN"
  [ "$user" = nobody ] && chown -R nobody:nogroup "$dir"
  echo "$dir"
}

# A read-only output file in a writable directory, answered Y: the
# directory entry goes, the file is made anew.
d=$(fresh readonly-file)
printf 'old\n' >"$d/OUT.001"; chmod 444 "$d/OUT.001"
[ "$user" = nobody ] && chown nobody:nogroup "$d/OUT.001"
run "$d" y IN OUT /S1
expect_eq "read-only file, Y: status" 0 "$status"
expect_eq "read-only file, Y: error" "OUT.001 already exists.$bell" "$err"
[[ "$out" == *"OUT.001 has been deleted"* ]] || fail "read-only file, Y: no deleted notice"
expect_eq "read-only file, Y: contents" "hello world" "$(cat "$d/OUT.001")"

# The same in a read-only directory: nothing can be deleted or made; the
# delete is the call that failed, and its reason is given.
d=$(fresh readonly-dir)
printf 'old\n' >"$d/OUT.001"
chmod 555 "$d"
run "$d" y IN OUT /S1
expect_eq "read-only directory, Y: status" 1 "$status"
expect_eq "read-only directory, Y: errors" \
  "OUT.001 already exists.$bell"$'\n'"Error writing output file$bell"$'\n'"fenwix: OUT.001: Permission denied" "$err"
expect_eq "read-only directory, Y: old file" old "$(cat "$d/OUT.001")"
chmod 755 "$d"

# A series in a directory that does not exist.
d=$(fresh missing-dir)
run "$d" "" IN nodir/PART /S1 /X
expect_eq "missing directory: status" 1 "$status"
expect_eq "missing directory: error" \
  "Error writing output file$bell"$'\n'"fenwix: nodir/PART.001: No such file or directory" "$err"
[ -e "$d/nodir" ] && fail "missing directory: it was made"

# An input the user may not read: error 4, in batch and interactive runs.
d=$(fresh unreadable)
printf 'secret\n' >"$d/SECRET"; chown root "$d/SECRET" 2>/dev/null; chmod 000 "$d/SECRET"
if "${as_user[@]}" test -r "$d/SECRET"; then
  echo "note: $user can read a mode 000 file; unreadable input not tried"
else
  run "$d" "" SECRET OUT /S1 /X
  expect_eq "unreadable input, batch: status" 1 "$status"
  [[ "$err" == "Input file not found$bell"$'\n'"fenwix: SECRET: Permission denied"$'\n'"You must have correct file names with /X option$bell"$'\n'"Syntax:"* ]] ||
    fail "unreadable input, batch: errors [$err]"
  rm -f "$d/OUT.001"  # made all the same: both names came on the command line
  run "$d" $'\r' SECRET OUT /S1
  expect_eq "unreadable input, interactive: status" 1 "$status"
  expect_eq "unreadable input, interactive: error" \
    "Input file not found$bell"$'\n'"fenwix: SECRET: Permission denied" "$err"
  [[ "$out" == *"Input File = "* ]] || fail "unreadable input, interactive: name not asked again"
fi

# Symbolic links in place of output files. The file a link leads to is
# never changed, and a dangling link counts as a file that exists.
d=$(fresh links)
printf 'victim\n' >"$d/VICTIM"
link() { rm -f "$d/OUT.001" "$d/OUT.002"; ln -s "$1" "$d/$2"; }

link VICTIM OUT.001
run "$d" "" IN OUT /S1 /X
expect_eq "link, batch: status" 1 "$status"
[[ "$err" == "OUT.001 already exists.$bell"$'\n'"You must have correct file names with /X option$bell"$'\n'"Syntax:"* ]] ||
  fail "link, batch: errors [$err]"
[ -L "$d/OUT.001" ] || fail "link, batch: the link was removed"

link VICTIM OUT.001
run "$d" y IN OUT /S1
expect_eq "link, Y: status" 0 "$status"
[ -L "$d/OUT.001" ] && fail "link, Y: still a link"
expect_eq "link, Y: new file" "hello world" "$(cat "$d/OUT.001")"

link NOWHERE OUT.001
run "$d" "" IN OUT /S1 /X
expect_eq "dangling link, batch: status" 1 "$status"
[[ "$err" == "OUT.001 already exists.$bell"* ]] || fail "dangling link, batch: not taken as existing [$err]"
run "$d" y IN OUT /S1
expect_eq "dangling link, Y: status" 0 "$status"
[ -L "$d/OUT.001" ] && fail "dangling link, Y: still a link"
[ -e "$d/NOWHERE" ] && fail "dangling link, Y: its target was made"

# A link in place of a later piece, batch: the first piece is whole, the
# run ends at the link, and what it leads to is untouched.
rm -f "$d/OUT.001"
head -c 1500 /dev/zero | tr '\0' 'z' >"$d/IN2"
link VICTIM OUT.002
run "$d" "" IN2 OUT /S1 /X
expect_eq "later link, batch: status" 1 "$status"
expect_eq "later link, batch: errors" \
  "OUT.002 already exists.$bell"$'\n'"Error writing output file$bell" "$err"
expect_eq "later link, batch: first piece" 1000 "$(stat -c %s "$d/OUT.001")"
[ -L "$d/OUT.002" ] || fail "later link, batch: the link was replaced"

expect_eq "the victim" victim "$(cat "$d/VICTIM")"

[ "$failures" = 0 ] && echo "file permissions: all cases pass (as $user)"
[ "$failures" = 0 ]
