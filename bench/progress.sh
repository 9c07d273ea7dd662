#!/usr/bin/env bash
# Times fenwix with its standard output on a terminal, where the status
# line of a long piece is drawn, against the same split with it on
# /dev/null, where it is not; interleaved round by round, one table of
# medians.
#
#   bash bench/progress.sh                 # 1 GiB and 4 GiB, 7 rounds
#   bash bench/progress.sh --quick         # 256 MiB only, 3 rounds
#   bash bench/progress.sh --rounds 11 --sizes "1G"
#
# The terminal is a pseudo terminal made by script(1) for every run, for
# both sides alike. Work files go to a folder under $TMPDIR (default:
# build/ in this checkout) and are removed at the end. See bench/README.md.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
sizes="1G 4G"

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0"
  exit "${1:-0}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) sizes="256M"; rounds=3 ;;
    --rounds) rounds=${2:?}; shift ;;
    --sizes) sizes=${2:?}; shift ;;
    -h|--help) usage 0 ;;
    *) echo "progress.sh: unknown argument $1" >&2; usage 2 ;;
  esac
  shift
done
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "progress.sh: --rounds needs a number" >&2; exit 2; }
command -v script >/dev/null || { echo "progress.sh: script (util-linux) is missing" >&2; exit 1; }

build="$repo/build/bench"
echo "building the release binary in $build ..." >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=g++ -DFENWIX_TESTS=OFF >/dev/null
cmake --build "$build" --target fenwix -j"$(nproc)" >/dev/null
fenwix="$build/fenwix"

base=${TMPDIR:-$repo/build}
mkdir -p "$base"
work=$(mktemp -d "$base/fenwix-progress.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"

bytes_of() {
  case "$1" in
    *G) echo $(( ${1%G} * 1024 * 1024 * 1024 )) ;;
    *M) echo $(( ${1%M} * 1024 * 1024 )) ;;
    *K) echo $(( ${1%K} * 1024 )) ;;
    *) echo "$1" ;;
  esac
}

# One timed run: the split inside a fresh pseudo terminal, its standard
# output on the terminal (tty) or on /dev/null (null). Wall and CPU
# (user + sys of script and the split) from the shell's clock. The input
# is read once before, untimed, so every run finds it cached.
run_once() {  # mode option samples
  local mode=$1 option=$2 samples=$3 target=
  [ "$mode" = null ] && target=' >/dev/null'
  cat in.bin >/dev/null
  local TIMEFORMAT='%3R %3U %3S'
  { time script -qec "'$fenwix' in.bin out $option/X$target" /dev/null \
      </dev/null >screen.txt; } 2>time.txt || {
    echo "progress.sh: the split with $option failed:" >&2
    cat screen.txt time.txt >&2
    exit 1
  }
  if [ "$mode" = tty ]; then
    # All drawings share one row, so they are counted, not the lines.
    { grep -o ' into this piece' screen.txt || true; } | wc -l >>"$samples.draws"
  fi
  local wall user sys
  read -r wall user sys <time.txt
  rm -f out.* time.txt
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.3f", u + s}')" >>"$samples"
}

median() {  # file column
  sort -n -k"$2,$2" "$1" | awk -v c="$2" '{v[NR] = $c} END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.3f", a / b; else print "n/a"}'
}

table=$work/table.txt
: >"$table"
for s in $sizes; do
  b=$(bytes_of "$s")
  need_k=$(( b * 2 / 1024 + 65536 ))
  free_k=$(df -Pk . | awk 'NR==2 {print $4}')
  if [ "$free_k" -lt "$need_k" ]; then
    echo "progress.sh: $work has $free_k KiB free, $need_k KiB needed for $s" >&2
    exit 1
  fi
  echo "size $s: making a file of random bytes ..." >&2
  head -c "$b" /dev/urandom >in.bin
  # One piece of the whole input, the longest a piece gets, and pieces of
  # 100 MB, which start the second of quiet again and again.
  whole="/S$(( (b + 999) / 1000 ))"
  for option in "$whole" /S100000; do
    rm -f samples.*
    for ((r = 1; r <= rounds; r++)); do
      echo "  $option round $r of $rounds" >&2
      run_once tty "$option" samples.tty
      run_once null "$option" samples.null
    done
    tw=$(median samples.tty 1) tc=$(median samples.tty 2)
    nw=$(median samples.null 1) nc=$(median samples.null 2)
    draws=$(sort -n samples.tty.draws | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
    printf '%-6s %-10s %8s %8s %7s %8s %8s %7s %6s\n' "$s" "$option" \
      "$tw" "$nw" "$(ratio "$tw" "$nw")" "$tc" "$nc" "$(ratio "$tc" "$nc")" "$draws" >>"$table"
  done
  rm -f in.bin samples.*
done

echo
echo "fenwix with standard output on a terminal (the status line) and on /dev/null: medians of $rounds interleaved rounds"
echo "machine: nproc $(nproc), $(uname -sr), fs $(stat -f -c %T .); each run inside script(1)'s pseudo terminal"
echo "wall and cpu (user+sys) in seconds; ratio = terminal / null (1: no effect); draws: status lines drawn in the median terminal run"
echo
printf '%-6s %-10s %8s %8s %7s %8s %8s %7s %6s\n' size option "wall tty" "null" ratio "cpu tty" "null" ratio draws
cat "$table"
