#!/usr/bin/env bash
# Prints the peak resident memory of fenwix for each kind of run, with GNU
# split's for the same input and that of a program that does nothing, as
# the median, the smallest and the largest of some rounds, and marks the
# fenwix runs whose median is above the goal of 1331 KiB.
#
#   bash bench/memory.sh               # 1 GiB inputs (11 pieces), 11 rounds
#   bash bench/memory.sh --rounds 21 --size 256M
#   bash bench/memory.sh --binary PATH # another build of fenwix
#
# The work files go to a folder under $TMPDIR (default: build/ in this
# checkout) and are removed at the end. See bench/README.md.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=11
size=1G
fenwix=

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0"
  exit "${1:-0}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift ;;
    --size) size=${2:?}; shift ;;
    --binary) fenwix=${2:?}; shift ;;
    -h|--help) usage 0 ;;
    *) echo "memory.sh: unknown argument $1" >&2; usage 2 ;;
  esac
  shift
done
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "memory.sh: --rounds needs a number" >&2; exit 2; }

for tool in split seq head taskset true; do
  command -v "$tool" >/dev/null || { echo "memory.sh: $tool is missing" >&2; exit 1; }
done
gnutime=/usr/bin/time
"$gnutime" -f %M true >/dev/null 2>&1 ||
  { echo "memory.sh: GNU time (/usr/bin/time, Debian package 'time') is missing" >&2; exit 1; }

if [ -z "$fenwix" ]; then
  build="$repo/build/bench"
  echo "building the release binary in $build ..." >&2
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=g++ -DFENWIX_TESTS=OFF >/dev/null
  cmake --build "$build" --target fenwix -j8 >/dev/null
  fenwix="$build/fenwix"
fi

base=${TMPDIR:-$repo/build}
mkdir -p "$base"
work=$(mktemp -d "$base/fenwix-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"

case "$size" in
  *G) bytes=$(( ${size%G} * 1024 * 1024 * 1024 )) ;;
  *M) bytes=$(( ${size%M} * 1024 * 1024 )) ;;
  *) bytes=$size ;;
esac
head -c "$bytes" /dev/urandom >random
{ seq 1 1000000000 || true; } | head -c "$bytes" >lines
# One piece of a smaller file: no workers, the system copy alone.
head -c $(( 64 * 1024 * 1024 )) random >small
piece=100000  # in K: 11 pieces of 1 GiB

# The peak of one command line, in KiB. GNU time reports the largest
# resident set the process had, whatever it ran before: a command it
# starts through another program (taskset) would report that program's.
# So the one-CPU runs put GNU time itself under taskset.
peak() {
  rm -rf out
  mkdir out
  eval "$1" >/dev/null 2>&1 || { echo "memory.sh: failed: $1" >&2; exit 1; }
  tail -n 1 kib
}

T="$gnutime -o kib -f %M"
kinds=(
  "side by side|$T $fenwix random out/P /S$piece/X"
  "one by one (1 CPU)|taskset -c 0 $T $fenwix random out/P /S$piece/X"
  "one piece of 64 MiB|$T $fenwix small out/P /S$piece/X"
  "lines /L|$T $fenwix lines out/P /S$piece/L/X"
  "end-of-file cut /E|$T $fenwix lines out/P /S$piece/E/X"
  "ten pieces /N10|$T $fenwix random out/P /N10/X"
  "from a pipe|cat random | $T $fenwix - out/P /S$piece/X"
  "--help|$T $fenwix --help"
  "GNU split -b|$T split -b ${piece}K random out/x"
  "GNU split -b, 1 CPU|taskset -c 0 $T split -b ${piece}K random out/x"
  "GNU split -b, a pipe|cat random | $T split -b ${piece}K - out/x"
  "true (no work)|$T true"
)

declare -A samples
for ((r = 1; r <= rounds; r++)); do
  for k in "${kinds[@]}"; do
    samples[${k%%|*}]+=" $(peak "${k#*|}")"
  done
done

goal=1331
echo "peak resident memory in KiB, $rounds rounds of $size ($(nproc) CPUs, load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-22s %8s %8s %8s\n' "run" median min max
for k in "${kinds[@]}"; do
  name=${k%%|*}
  fenwixRun=0
  case "${k#*|}" in *"$fenwix"*) fenwixRun=1 ;; esac
  # shellcheck disable=SC2086
  printf '%s\n' ${samples[$name]} | sort -n | awk -v name="$name" \
    -v goal="$goal" -v mark="$fenwixRun" '
    { v[NR] = $1 }
    END {
      m = v[int((NR + 1) / 2)]
      over = (mark && m > goal) ? "  above " goal : ""
      printf "%-22s %8d %8d %8d%s\n", name, m, v[1], v[NR], over
    }'
done
