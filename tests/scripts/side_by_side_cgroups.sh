#!/usr/bin/env bash
# Runs confined by a cgroup, where the side-by-side copy must never fail or
# stall where one piece after the other succeeds: a pids limit that leaves
# the program no thread (the run completes, and a TERM in the middle of a
# slow one ends it as it ends one by one, right away), and a memory limit
# of 8 MB (the run completes). Root is not held to ulimit -u, so a cgroup
# is the way to refuse it threads. Needs root and a writable cgroup
# hierarchy (unified, or version 1's pids and memory controllers);
# skipped without them.
# Usage: side_by_side_cgroups.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
fault_fs=$(dirname "$bin")/tests/fenwix_fault_fs
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root to make a cgroup"
  exit 77
fi

work=$(mktemp -d)
cgroups=()
fuse_pid=
cleanup() {
  if [ -n "$fuse_pid" ]; then
    fusermount3 -u "$work/fs" 2>/dev/null || umount -l "$work/fs" 2>/dev/null
    kill "$fuse_pid" 2>/dev/null
    wait "$fuse_pid" 2>/dev/null
  fi
  local dir
  for dir in "${cgroups[@]}"; do
    rmdir "$dir" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Makes a cgroup of this script's own under the controller and writes the
# limit into the first of the limit files it has; false when that cannot
# be done here. The unified hierarchy takes it below its root (no process
# may sit in a cgroup that hands controllers down, and the root is the one
# exception); version 1 below the script's own cgroup of that controller.
made=
make_cgroup() {  # controller, limit, limit files...
  local controller=$1 limit=$2 dir file
  shift 2
  if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    grep -qw "$controller" /sys/fs/cgroup/cgroup.controllers || return 1
    echo "+$controller" >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null
    dir=/sys/fs/cgroup/fenwix-test-$$-$controller
  else
    local path
    path=$(awk -F: -v c="$controller" \
      '{ n = split($2, names, ","); for (i = 1; i <= n; i++) if (names[i] == c) print $3 }' \
      /proc/self/cgroup)
    [ -n "$path" ] && [ -d "/sys/fs/cgroup/$controller" ] || return 1
    dir=/sys/fs/cgroup/$controller${path%/}/fenwix-test-$$
  fi
  mkdir "$dir" 2>/dev/null || return 1
  cgroups+=("$dir")
  for file in "$@"; do
    if [ -f "$dir/$file" ]; then
      echo "$limit" >"$dir/$file" 2>/dev/null || return 1
      made=$dir
      return 0
    fi
  done
  return 1
}

# The command, as a process of the cgroup from its first instruction on.
in_cgroup() {  # cgroup, command...
  sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$@"
}

# True when the pieces P.001 on, in order, are the input byte for byte.
joined_is() {  # series folder, input
  local pieces=("$1"/P.*)
  [ -e "${pieces[0]}" ] && cat "${pieces[@]}" | cmp -s - "$2"
}

# The sanitizer build's leak check stops the program's threads from one of
# its own at exit, which a pids limit refuses, and its shadow memory alone
# is more than 8 MB.
sanitized=
if grep -qa __asan_init "$bin"; then
  sanitized=1
  export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
fi

head -c $((64 << 20)) /dev/urandom >"$work/IN"
ran=0

# No thread to be had: the pieces go one after the other, all of them.
if make_cgroup pids 1 pids.max; then
  pids=$made
  ran=$((ran + 1))
  mkdir "$work/no-threads"
  (cd "$work/no-threads" && in_cgroup "$pids" "$bin" ../IN P /N10 /X \
    </dev/null >out 2>err)
  status=$?
  [ "$status" = 0 ] || fail "without threads: status $status, $(cat "$work/no-threads/err")"
  joined_is "$work/no-threads" "$work/IN" ||
    fail "without threads: the pieces are not the input"

  # A slow input that takes four seconds to read, in eight pieces: once
  # the first is complete, TERM ends the run then and there, leaving that
  # piece and never reaching the last, as one by one does.
  if [ ! -x "$fault_fs" ] || [ ! -w /dev/fuse ]; then
    echo "skipped: TERM without threads, as there is no fault_fs or /dev/fuse"
  else
    mkdir "$work/fs" "$work/slow"
    "$fault_fs" "$work/fs" -f --size=8000000 --slow-rate=2000000 2>/dev/null &
    fuse_pid=$!
    for _ in $(seq 100); do
      [ -e "$work/fs/stats" ] && break
      sleep 0.1
    done
    if [ ! -e "$work/fs/stats" ]; then
      echo "skipped: TERM without threads, as fault_fs could not be mounted"
    else
      (cd "$work/slow" && exec sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' \
        "$pids" "$bin" ../fs/slow P /S1000 /X </dev/null >out 2>err) &
      run=$!
      # The second piece is begun once the first is complete; the wait is
      # bounded only so that a run that never gets there cannot hang here.
      for _ in $(seq 600); do
        grep -q "Writing P.002" "$work/slow/out" 2>/dev/null && break
        kill -0 "$run" 2>/dev/null || break
        sleep 0.05
      done
      kill -TERM "$run" 2>/dev/null
      wait "$run"
      status=$?
      [ "$status" = 143 ] || fail "TERM without threads: status $status, $(cat "$work/slow/out")"
      # The slow file holds the bytes of the fast one, 0x1A excepted.
      tr '\032' '\033' <"$work/fs/input" | head -c 1000000 >"$work/first"
      cmp -s "$work/first" "$work/slow/P.001" ||
        fail "TERM without threads: the first piece is not complete"
      [ ! -e "$work/slow/P.008" ] ||
        fail "TERM without threads: the run went on to the last piece"
    fi
  fi
else
  echo "skipped: no pids cgroup can be made here"
fi

# A memory cgroup of 8 MB, in which two workers' pipes and the pages they
# dirty do not fit: the run goes one by one and completes. (Version 1's
# memory controller does not hold a writer back by its cgroup's dirty
# pages; under the load of the whole suite a 4 MB cgroup was once killed
# while the disk fell behind, one by one or not.)
if [ -n "$sanitized" ]; then
  echo "skipped: 8 MB of memory, as the sanitizer build needs more itself"
elif make_cgroup memory $((8 << 20)) memory.max memory.limit_in_bytes; then
  ran=$((ran + 1))
  mkdir "$work/small-memory"
  (cd "$work/small-memory" && in_cgroup "$made" "$bin" ../IN P /N10 /X \
    </dev/null >out 2>err)
  status=$?
  [ "$status" = 0 ] || fail "in 8 MB of memory: status $status, $(cat "$work/small-memory/err")"
  joined_is "$work/small-memory" "$work/IN" ||
    fail "in 8 MB of memory: the pieces are not the input"
else
  echo "skipped: no memory cgroup can be made here"
fi

if [ "$ran" = 0 ]; then
  echo "skipped: no cgroup can be made here"
  exit 77
fi
[ "$failures" = 0 ]
