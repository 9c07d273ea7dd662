#!/usr/bin/env bash
# Times the split with its checksum list (fenwix /C) against the same split
# without it, against cp, and from a pipe against cat | cat, interleaved
# round by round; prints a table of medians and fenwix's peak memory, the
# core count, the load and whether the processor has SHA instructions.
#
#   bash bench/sums.sh               # 1 GiB, 11 and 108 pieces, 7 rounds
#   bash bench/sums.sh --size 256M --rounds 5
#
# The work files go to a folder under $TMPDIR (default: build/ in this
# checkout) and are removed at the end. See bench/README.md.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
size=1G

usage() {
  sed -n '2,11s/^# \{0,1\}//p' "$0"
  exit "${1:-0}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift ;;
    --size) size=${2:?}; shift ;;
    -h|--help) usage 0 ;;
    *) echo "sums.sh: unknown argument $1" >&2; usage 2 ;;
  esac
  shift
done
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "sums.sh: --rounds needs a number" >&2; exit 2; }
for tool in cat cp sha256sum head bc; do
  command -v "$tool" >/dev/null || { echo "sums.sh: $tool is missing" >&2; exit 1; }
done
source "$repo/bench/bench_common.bash"
bench_setup "$repo" sums-bench

case "$size" in
  *G) bytes=$(( ${size%G} * 1024 * 1024 * 1024 )) ;;
  *M) bytes=$(( ${size%M} * 1024 * 1024 )) ;;
  *) bytes=$size ;;
esac
echo "making $size of random bytes ..." >&2
head -c "$bytes" /dev/urandom > in

# Seconds (wall) of one command line, and the peak kilobytes of the
# command that MEM stands before in it (GNU time runs that one).
measure() {
  local start end line
  rm -f bk.* bk-SUMS* out
  sync
  echo n/a > mem
  line=${1//MEM/${gnutime:+$gnutime -f %M -o mem}}
  start=$(date +%s.%N)
  eval "$line" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat mem)"
}

names=(cp split11 sums11 split108 sums108 catcat pipe11 pipesums11)
declare -A secs kb
declare -A commands=(
  [cp]="MEM cp in out"
  [split11]="MEM '$fenwix' in bk /S100000/X"
  [sums11]="MEM '$fenwix' in bk /S100000/X/C"
  [split108]="MEM '$fenwix' in bk /S10000/X"
  [sums108]="MEM '$fenwix' in bk /S10000/X/C"
  [catcat]="cat in | MEM cat > out"
  [pipe11]="cat in | MEM '$fenwix' - bk /S100000/X"
  [pipesums11]="cat in | MEM '$fenwix' - bk /S100000/X/C"
)
declare -A labels=(
  [cp]="cp IN FILE" [split11]="fenwix IN /S100000 (11)"
  [sums11]="fenwix IN /S100000 /C" [split108]="fenwix IN /S10000 (108)"
  [sums108]="fenwix IN /S10000 /C" [catcat]="cat IN | cat > FILE"
  [pipe11]="cat IN | fenwix - /S100000" [pipesums11]="cat IN | fenwix - /S100000 /C"
)
# What each row is held against, and the goal where there is one.
declare -A against=(
  [sums11]=split11 [sums108]=split108 [pipesums11]=catcat [pipe11]=catcat
)
"$fenwix" in bk /S100000/X/C >/dev/null && sha256sum -c --quiet bk-SUMS.sha256 ||
  { echo "sums.sh: the list of a split does not check" >&2; exit 1; }
for (( round = 1; round <= rounds; round++ )); do
  for name in "${names[@]}"; do
    read -r s m < <(measure "${commands[$name]}")
    secs[$name]+="$s "
    kb[$name]+="$m "
  done
done

sha=no
grep -q sha_ni /proc/cpuinfo && sha=yes
declare -A med
for name in "${names[@]}"; do
  med[$name]=$(tr ' ' '\n' <<<"${secs[$name]}" | grep . | median)
done
echo
echo "split of $size, medians of $rounds interleaved rounds"
echo "cores: $(nproc), load after: $(cut -d' ' -f1-3 /proc/loadavg), SHA instructions: $sha"
printf '%-34s %9s %9s %14s %10s\n' command seconds "x cp" "x against" "peak KB"
for name in "${names[@]}"; do
  s=${med[$name]}
  m=$(tr ' ' '\n' <<<"${kb[$name]}" | grep . | median)
  ratio=""
  if [ -n "${against[$name]:-}" ]; then
    ratio=$(printf '%.2f %s' "$(echo "$s / ${med[${against[$name]}]}" | bc -l)" "${against[$name]}")
  fi
  printf '%-34s %9.3f %9.2f %14s %10s\n' "${labels[$name]}" "$s" \
    "$(echo "$s / ${med[cp]}" | bc -l)" "$ratio" "$m"
done
