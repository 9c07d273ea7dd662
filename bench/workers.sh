#!/usr/bin/env bash
# How the side-by-side copy scales with the CPUs it may use: the same split
# under taskset -c 0, 0-1, 0-2 ... (the program takes no more workers than
# its affinity mask allows), interleaved round by round, medians of wall and
# CPU time. This is how the cap on the workers was chosen.
#
#   bash bench/workers.sh                       # 1 GiB, /S100000/X, 7 rounds
#   bash bench/workers.sh --cpus "1 2 4 6 8" --rounds 11 --options /N10/X
#   bash bench/workers.sh --binary PATH         # another build of fenwix
#
# Work files go to a folder under $TMPDIR (default: build/ in this
# checkout) and are removed at the end.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
cpus="1 2 3 4 5 6 8 10 12"
options=/S100000/X
size=$((1024 * 1024 * 1024))
fenwix=

while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift ;;
    --cpus) cpus=${2:?}; shift ;;
    --options) options=${2:?}; shift ;;
    --binary) fenwix=${2:?}; shift ;;
    -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "workers.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

command -v taskset >/dev/null || { echo "workers.sh: taskset is missing" >&2; exit 1; }
if [ -z "$fenwix" ]; then
  build="$repo/build/bench"
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=g++ -DFENWIX_TESTS=OFF >/dev/null
  cmake --build "$build" --target fenwix -j4 >/dev/null
  fenwix="$build/fenwix"
fi
fenwix=$(realpath "$fenwix")
available=$(nproc)

base=${TMPDIR:-$repo/build}
mkdir -p "$base"
work=$(mktemp -d "$base/fenwix-workers.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"
head -c "$size" /dev/urandom >in.bin

for ((r = 1; r <= rounds; r++)); do
  for n in $cpus; do
    [ "$n" -le "$available" ] || continue
    cat in.bin >/dev/null
    TIMEFORMAT='%3R %3U %3S'
    { time taskset -c "0-$((n - 1))" "$fenwix" in.bin out "$options" >/dev/null; } 2>t.txt ||
      { echo "workers.sh: fenwix failed on $n CPUs:" >&2; cat t.txt >&2; exit 1; }
    read -r wall user sys <t.txt
    echo "$n $wall $(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.3f", u + s}')" >>samples
    rm -f out.*
  done
done

echo "fenwix in.bin out $options on 1 GiB, $rounds interleaved rounds, nproc $available, fs $(stat -f -c %T .)"
printf '%5s %8s %8s %8s %8s %8s\n' cpus wall "(min" "max)" cpu "cpu/1"
one=
for n in $cpus; do
  [ "$n" -le "$available" ] || continue
  awk -v n="$n" '$1 == n' samples | sort -n -k2,2 >w.txt
  awk -v n="$n" '$1 == n' samples | sort -n -k3,3 >c.txt
  wall=$(awk '{v[NR] = $2} END {print v[int((NR + 1) / 2)]}' w.txt)
  low=$(head -n 1 w.txt | awk '{print $2}')
  high=$(tail -n 1 w.txt | awk '{print $2}')
  cpu=$(awk '{v[NR] = $3} END {print v[int((NR + 1) / 2)]}' c.txt)
  [ -n "$one" ] || one=$cpu
  printf '%5s %8s %8s %8s %8s %8s\n' "$n" "$wall" "$low" "$high" "$cpu" \
    "$(awk -v a="$cpu" -v b="$one" 'BEGIN {printf "%.2f", a / b}')"
done
