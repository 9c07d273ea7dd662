#!/usr/bin/env bash
# Descriptors inherited from the parent count against the open-files
# limit: with 40 of them and a limit of 532, 500 pieces cannot all be open
# at once, so they go one after the other and the run completes; with none
# inherited the same limit holds them all. Either way the pieces are the
# input byte for byte.
# Usage: side_by_side_descriptors.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

head -c 20000000 /dev/urandom >"$work/IN"
for inherited in 40 0; do
  dir=$work/held-$inherited
  mkdir "$dir"
  # Soft and hard limit alike, so that the program cannot raise it.
  (cd "$dir" && bash -c '
    ulimit -n 532 || exit 99
    for ((fd = 10; fd < 10 + $1; fd++)); do
      eval "exec $fd</dev/null"
    done
    exec "$0" ../IN P /N500 /X' "$bin" "$inherited" </dev/null >"$dir/out" 2>"$dir/err")
  status=$?
  [ "$status" = 0 ] ||
    fail "$inherited inherited descriptors: status $status, $(cat "$dir/err")"
  count=$(find "$dir" -name 'P.*' | wc -l)
  [ "$count" = 500 ] || fail "$inherited inherited descriptors: $count pieces"
  cat "$dir"/P.* | cmp -s - "$work/IN" ||
    fail "$inherited inherited descriptors: the pieces are not the input"
done
[ "$failures" = 0 ]
