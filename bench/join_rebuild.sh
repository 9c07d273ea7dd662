#!/usr/bin/env bash
# Times the join that rebuilds one deleted middle piece of full size from
# the recovery set beside it (fenwix /J, one recovery slice) against the
# unchecked join of the whole pieces with cat, and against the verified
# join with nothing lost, on the same pieces, interleaved round by round;
# prints a table of medians and peak memory, the core count and the load.
#
#   bash bench/join_rebuild.sh               # 1 GiB in 11 pieces, 7 rounds
#   bash bench/join_rebuild.sh --size 256M --rounds 5
#
# The set is the split's own (/R1). The work files go to a folder under
# $TMPDIR (default: build/ in this checkout) and are removed at the end.
# See bench/README.md.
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
    *) echo "join_rebuild.sh: unknown argument $1" >&2; usage 2 ;;
  esac
  shift
done
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "join_rebuild.sh: --rounds needs a number" >&2; exit 2; }
for tool in cat head cmp bc; do
  command -v "$tool" >/dev/null || { echo "join_rebuild.sh: $tool is missing" >&2; exit 1; }
done
source "$repo/bench/bench_common.bash"
bench_setup "$repo" rebuild-bench

case "$size" in
  *G) bytes=$(( ${size%G} * 1024 * 1024 * 1024 )) ;;
  *M) bytes=$(( ${size%M} * 1024 * 1024 )) ;;
  *) bytes=$size ;;
esac
echo "making $size of random bytes, its pieces and a recovery set ..." >&2
head -c "$bytes" /dev/urandom > in
"$fenwix" in bk /S100000/X/R1 >/dev/null
pieces=$(ls bk.[0-9][0-9][0-9] | wc -l)
# The middle piece, of full size.
lost=$(printf 'bk.%03d' $(( (pieces + 1) / 2 )))
mkdir held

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
names=(cat whole rebuilt)
declare -A commands=(
  [cat]="cat bk.[0-9][0-9][0-9] > out"
  [whole]="'$fenwix' /J bk out"
  [rebuilt]="'$fenwix' /J bk out"
)
labels=([cat]="cat STEM.[0-9][0-9][0-9] > FILE" [whole]="fenwix /J, nothing lost"
        [rebuilt]="fenwix /J, $lost rebuilt")
mv "$lost" held/
"$fenwix" /J bk out >/dev/null && cmp -s out in ||
  { echo "join_rebuild.sh: the rebuilding join does not give the input back" >&2; exit 1; }
mv "held/$lost" .
for (( round = 1; round <= rounds; round++ )); do
  for name in "${names[@]}"; do
    # The piece is lost only for the join that rebuilds it.
    [ "$name" = rebuilt ] && mv "$lost" held/
    read -r s m < <(measure "${commands[$name]}")
    [ "$name" = rebuilt ] && mv "held/$lost" .
    secs[$name]+="$s "
    kb[$name]+="$m "
  done
done

echo
echo "join of $size in $pieces pieces with one recovery slice, medians of $rounds interleaved rounds"
echo "cores: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %9s %9s %10s\n' command seconds "x cat" "peak KB"
cat_median=$(tr ' ' '\n' <<<"${secs[cat]}" | grep . | median)
for name in "${names[@]}"; do
  s=$(tr ' ' '\n' <<<"${secs[$name]}" | grep . | median)
  m=$(tr ' ' '\n' <<<"${kb[$name]}" | grep . | median)
  printf '%-34s %9.3f %9.2f %10s\n' "${labels[$name]}" "$s" "$(echo "$s / $cat_median" | bc -l)" "$m"
done
