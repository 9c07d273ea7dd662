#!/usr/bin/env bash
# Times the verified join of a series (fenwix /J) against the unchecked
# join with cat, and against cat followed by sha256sum -c, on the same
# pieces, interleaved round by round; prints a table of medians and peak
# memory, the core count, the load and whether the processor has SHA
# instructions.
#
#   bash bench/join.sh               # 1 GiB in 11 pieces, 7 rounds
#   bash bench/join.sh --size 256M --rounds 5
#
# The work files go to a folder under $TMPDIR (default: build/ in this
# checkout) and are removed at the end. See bench/README.md.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
size=1G

usage() {
  sed -n '2,12s/^# \{0,1\}//p' "$0"
  exit "${1:-0}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift ;;
    --size) size=${2:?}; shift ;;
    -h|--help) usage 0 ;;
    *) echo "join.sh: unknown argument $1" >&2; usage 2 ;;
  esac
  shift
done
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "join.sh: --rounds needs a number" >&2; exit 2; }
for tool in cat sha256sum head cmp; do
  command -v "$tool" >/dev/null || { echo "join.sh: $tool is missing" >&2; exit 1; }
done
source "$repo/bench/bench_common.bash"
bench_setup "$repo" join-bench

case "$size" in
  *G) bytes=$(( ${size%G} * 1024 * 1024 * 1024 )) ;;
  *M) bytes=$(( ${size%M} * 1024 * 1024 )) ;;
  *) bytes=$size ;;
esac
echo "making $size of random bytes and its pieces ..." >&2
head -c "$bytes" /dev/urandom > in
"$fenwix" in bk /S100000/X >/dev/null
sha256sum bk.[0-9][0-9][0-9] > bk-SUMS.sha256
pieces=$(wc -l < bk-SUMS.sha256)

# Seconds (wall) of one command line, and the peak kilobytes of the first
# command in it (GNU time runs that one alone, in this shell).
measure() {
  local start end
  rm -f out
  sync
  echo n/a > mem
  start=$(date +%s.%N)
  eval "${gnutime:+$gnutime -f %M -o mem} $1" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat mem)"
}

declare -A secs kb labels
names=(cat verified cat_then_check)
declare -A commands=(
  [cat]="cat bk.[0-9][0-9][0-9] > out"
  [verified]="'$fenwix' /J bk out"
  [cat_then_check]="cat bk.[0-9][0-9][0-9] > out && sha256sum -c --quiet bk-SUMS.sha256"
)
labels=([cat]="cat STEM.[0-9][0-9][0-9] > FILE" [verified]="fenwix /J STEM FILE"
        [cat_then_check]="cat ... > FILE && sha256sum -c")
"$fenwix" /J bk out >/dev/null && cmp -s out in ||
  { echo "join.sh: the join does not give the input back" >&2; exit 1; }
for (( round = 1; round <= rounds; round++ )); do
  for name in "${names[@]}"; do
    read -r s m < <(measure "${commands[$name]}")
    secs[$name]+="$s "
    kb[$name]+="$m "
  done
done

sha=no
grep -q sha_ni /proc/cpuinfo && sha=yes
echo
echo "join of $size in $pieces pieces, medians of $rounds interleaved rounds"
echo "cores: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg), SHA instructions: $sha"
printf '%-34s %9s %9s %10s\n' command seconds "x cat" "peak KB"
cat_median=$(tr ' ' '\n' <<<"${secs[cat]}" | grep . | median)
for name in "${names[@]}"; do
  s=$(tr ' ' '\n' <<<"${secs[$name]}" | grep . | median)
  m=$(tr ' ' '\n' <<<"${kb[$name]}" | grep . | median)
  printf '%-34s %9.3f %9.2f %10s\n' "${labels[$name]}" "$s" "$(echo "$s / $cat_median" | bc -l)" "$m"
done
