#!/usr/bin/env bash
# Times the program's own split with /R1 and /R2 (pieces of 100000 K, so
# 11 of 1 GiB) against the same split without /R, with /C alone, and cp;
# then the PAR2 recovery engine alone (through the test driver par2_make,
# on one thread and on a thread a piece) on a file of random bytes cut
# into pieces, for k = 1 and k = 2 recovery slices, against par2 create
# of one slice per piece; then the GF(2^16) multiply-add alone, vector
# and plain kernels, on one core, over regions in the cache (256 KiB) and
# beyond it (64 MiB). Prints medians.
#
#   bash bench/par2.sh                 # 1 GiB in 11 pieces, 3 rounds
#   bash bench/par2.sh --size 256M --pieces 11 --rounds 5
#
# The work files go to a folder under $TMPDIR (default: build/ in this
# checkout) and are removed at the end.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=3
size=1G
pieces=11

usage() {
  sed -n '2,15s/^# \{0,1\}//p' "$0"
  exit "${1:-0}"
}
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift ;;
    --size) size=${2:?}; shift ;;
    --pieces) pieces=${2:?}; shift ;;
    -h|--help) usage 0 ;;
    *) echo "par2.sh: unknown argument $1" >&2; usage 2 ;;
  esac
  shift
done
for tool in cp head par2 awk sort; do
  command -v "$tool" >/dev/null || { echo "par2.sh: $tool is missing" >&2; exit 1; }
done

# The driver lives with the tests, so this build configures them too.
build="$repo/build/bench-par2"
echo "building fenwix and par2_make in $build ..." >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$build" --target fenwix par2_make -j8 >/dev/null
fenwix="$build/fenwix"
make="$build/tests/par2_make"

bytes_of() {
  case "$1" in
    *G) echo $(( ${1%G} * 1024 * 1024 * 1024 )) ;;
    *M) echo $(( ${1%M} * 1024 * 1024 )) ;;
    *) echo "$1" ;;
  esac
}
bytes=$(bytes_of "$size")

base=${TMPDIR:-$repo/build}
mkdir -p "$base"
work=$(mktemp -d "$base/fenwix-par2-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cd "$work"

head -c "$bytes" /dev/urandom >rand.bin
mkdir pieces split
(cd pieces && "$fenwix" ../rand.bin data.bin "/N$pieces/X" >/dev/null)
largest=$(stat -c %s pieces/* | sort -n | tail -n 1)
slice=$(( (largest + 3) / 4 * 4 ))
# A thread a piece where there are the cores, as par2 create takes them all.
threads=$(( pieces < $(nproc) ? pieces : $(nproc) ))

# One timed run: wall seconds from the shell's clock, CPU (user+sys).
# The pieces are read once before, untimed, so that every run finds them
# in the page cache; the outputs are removed afterwards, untimed.
run_once() {  # label
  local label=$1
  local -a argv
  case "$label" in
    cp) argv=(cp rand.bin COPY) ;;
    s0) argv=("$fenwix" rand.bin split/data.bin /S100000/X) ;;
    sc) argv=("$fenwix" rand.bin split/data.bin /S100000/X/C) ;;
    s1) argv=("$fenwix" rand.bin split/data.bin /S100000/X/R1) ;;
    s2) argv=("$fenwix" rand.bin split/data.bin /S100000/X/R2) ;;
    k1) argv=("$make" --recovery 1 pieces/data.bin.[0-9]*) ;;
    k2) argv=("$make" --recovery 2 pieces/data.bin.[0-9]*) ;;
    p1) argv=("$make" --plain --recovery 1 pieces/data.bin.[0-9]*) ;;
    p2) argv=("$make" --plain --recovery 2 pieces/data.bin.[0-9]*) ;;
    t1) argv=("$make" --threads "$threads" --recovery 1 pieces/data.bin.[0-9]*) ;;
    t2) argv=("$make" --threads "$threads" --recovery 2 pieces/data.bin.[0-9]*) ;;
    c1) argv=(par2 create -q -q -s"$slice" -c1 -n1 pieces/set.par2 pieces/data.bin.[0-9]*) ;;
    c2) argv=(par2 create -q -q -s"$slice" -c2 -n1 pieces/set.par2 pieces/data.bin.[0-9]*) ;;
  esac
  cat rand.bin pieces/data.bin.[0-9]* >/dev/null
  local TIMEFORMAT='%3R %3U %3S'
  { time "${argv[@]}" >/dev/null 2>err.txt; } 2>time.txt ||
    { echo "par2.sh: '${argv[*]}' failed:" >&2; cat err.txt >&2; exit 1; }
  rm -f COPY pieces/*.par2 split/*
  awk -v l="$label" '{printf "%s %s %.3f\n", l, $1, $2 + $3}' time.txt >>times.txt
}

labels="cp s0 sc s1 s2 k1 p1 t1 c1 k2 p2 t2 c2"
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds ..." >&2
  for l in $labels; do run_once "$l"; done
done

median() {  # label column
  awk -v l="$1" -v c="$2" '$1 == l {print $c}' times.txt | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
name_of() {
  case "$1" in
    cp) echo "cp of the file" ;;
    s0) echo "fenwix /S100000 (side by side)" ;;
    sc) echo "fenwix /S100000 /C" ;;
    s1) echo "fenwix /S100000 /R1" ;;
    s2) echo "fenwix /S100000 /R2" ;;
    k1) echo "par2_make k=1" ;;
    p1) echo "par2_make k=1, plain kernel" ;;
    t1) echo "par2_make k=1, $threads threads" ;;
    c1) echo "par2 create, 1 slice a piece, k=1" ;;
    k2) echo "par2_make k=2" ;;
    p2) echo "par2_make k=2, plain kernel" ;;
    t2) echo "par2_make k=2, $threads threads" ;;
    c2) echo "par2 create, 1 slice a piece, k=2" ;;
  esac
}

cp_wall=$(median cp 2)
echo
echo "$size of random bytes in $pieces pieces (slice $slice bytes), $rounds rounds, medians;"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), AVX2: $(grep -q -w avx2 /proc/cpuinfo && echo yes || echo no)"
echo
printf '| %-36s | %8s | %8s | %8s |\n' "run" "wall s" "CPU s" "x cp"
printf '|%s|%s|%s|%s|\n' "--------------------------------------" "----------" "----------" "----------"
for l in $labels; do
  wall=$(median "$l" 2)
  cpu=$(median "$l" 3)
  printf '| %-36s | %8.3f | %8.3f | %8.2f |\n' "$(name_of "$l")" "$wall" "$cpu" \
    "$(awk -v a="$wall" -v b="$cp_wall" 'BEGIN {print a / b}')"
done
split_wall=$(median s0 2)
echo
for l in s1 s2; do
  echo "$(name_of "$l"): $(awk -v a="$(median "$l" 2)" -v b="$split_wall" 'BEGIN {printf "%.2f", a / b}') times the split without /R"
done
echo
echo "CRC-32 from $("$make" --crc-library)"
echo "GF(2^16) multiply-add alone, one core, GB/s of source:"
for kib in 256 65536; do
  echo "  regions of $kib KiB: $("$make" --kernel-speed "$kib"), $("$make" --plain --kernel-speed "$kib")"
done
