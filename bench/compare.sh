#!/usr/bin/env bash
# Times fenwix against GNU split (and cp as the bare copy) on the same
# inputs, interleaved round by round, and prints one table of medians.
#
#   bash bench/compare.sh            # 64 MiB, 256 MiB and 1 GiB, 7 rounds
#   bash bench/compare.sh --quick    # 64 MiB and 256 MiB only
#   bash bench/compare.sh --rounds 11 --sizes "1G"
#   bash bench/compare.sh --only pipe --sizes 1G   # the pipe case alone
#
# The work files go to a folder under $TMPDIR (default: build/ in this
# checkout), inputs and outputs on the same filesystem, and are removed at
# the end. See bench/README.md.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
sizes="64M 256M 1G"
only=all

usage() {
  sed -n '2,12s/^# \{0,1\}//p' "$0"
  exit "${1:-0}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) sizes="64M 256M" ;;
    --rounds) rounds=${2:?}; shift ;;
    --sizes) sizes=${2:?}; shift ;;
    --only) only=${2:?}; shift ;;
    -h|--help) usage 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; usage 2 ;;
  esac
  shift
done
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "compare.sh: --rounds needs a number" >&2; exit 2; }
case "$only" in
  all|file|pipe) ;;
  *) echo "compare.sh: --only takes all, file or pipe" >&2; exit 2 ;;
esac

for tool in split cp seq head cmp taskset; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done
gnutime=/usr/bin/time
if ! "$gnutime" -f %M true >/dev/null 2>&1; then
  echo "compare.sh: GNU time (/usr/bin/time, Debian package 'time') is missing: peak memory is shown as n/a" >&2
  gnutime=
fi

# The release build, in a folder of its own so that the tests need not be
# configured (they want GoogleTest). Incremental: quick when nothing changed.
build="$repo/build/bench"
echo "building the release binary in $build ..." >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=g++ -DFENWIX_TESTS=OFF >/dev/null
cmake --build "$build" --target fenwix -j"$(nproc)" >/dev/null
fenwix="$build/fenwix"

base=${TMPDIR:-$repo/build}
mkdir -p "$base"
work=$(mktemp -d "$base/fenwix-bench.XXXXXX")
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

largest=0
for s in $sizes; do
  b=$(bytes_of "$s")
  [ "$b" -gt "$largest" ] && largest=$b
done
# Two inputs and one set of outputs at a time, plus some room.
need_k=$(( largest * 3 / 1024 + 65536 ))
free_k=$(df -Pk . | awk 'NR==2 {print $4}')
if [ "$free_k" -lt "$need_k" ]; then
  echo "compare.sh: $work has $free_k KiB free, $need_k KiB needed" >&2
  exit 1
fi

# One timed run of a command by its label: wall and CPU (user+sys) in
# seconds from the shell's clock,
# peak resident memory in KiB from GNU time. The input is read once just
# before, untimed, so that every run of either side finds it in the page
# cache (this machine can evict cached pages by itself). Outputs are
# removed afterwards, also untimed. The pipe cases time the whole pipeline
# (`cat IN | ...`, so their CPU time includes cat's) and take the peak
# memory of the command after the pipe alone.
run_once() {  # label
  local label=$1 input=rand.bin status=0 rss=n/a piped=0
  local -a argv
  case "$label" in
    fS) argv=("$fenwix" rand.bin out /S100000/X) ;;
    sb) argv=(split -b 100000000 rand.bin) ;;
    cp) argv=(cp rand.bin COPY) ;;
    fL) argv=("$fenwix" lines.txt out /S100000/L/X); input=lines.txt ;;
    sC) argv=(split -C 100000000 lines.txt); input=lines.txt ;;
    fE) argv=("$fenwix" lines.txt out /S100000/E/X); input=lines.txt ;;
    sl) argv=(split -b 100000000 lines.txt); input=lines.txt ;;
    fN) argv=("$fenwix" rand.bin out /N10/X) ;;
    sn) argv=(split -n 10 rand.bin) ;;
    # The same splits on one CPU, where the pieces go one by one (the
    # baseline of the side-by-side copy), and on two.
    1S) argv=(taskset -c 0 "$fenwix" rand.bin out /S100000/X) ;;
    1L) argv=(taskset -c 0 "$fenwix" lines.txt out /S100000/L/X); input=lines.txt ;;
    1N) argv=(taskset -c 0 "$fenwix" rand.bin out /N10/X) ;;
    2S) argv=(taskset -c 0,1 "$fenwix" rand.bin out /S100000/X) ;;
    2L) argv=(taskset -c 0,1 "$fenwix" lines.txt out /S100000/L/X); input=lines.txt ;;
    2N) argv=(taskset -c 0,1 "$fenwix" rand.bin out /N10/X) ;;
    fp) argv=("$fenwix" - out /S100000/X); piped=1 ;;
    sp) argv=(split -b 100000000 - x); piped=1 ;;
    cc) argv=(sh -c 'exec cat >COPY'); piped=1 ;;
  esac
  cat "$input" >/dev/null
  local TIMEFORMAT='%3R %3U %3S'
  if [ "$piped" = 1 ] && [ -n "$gnutime" ]; then
    { time cat "$input" | "$gnutime" -f %M -o rss.txt "${argv[@]}" >/dev/null 2>err.txt; } 2>time.txt || status=$?
    [ "$status" -ne 0 ] || rss=$(tail -n 1 rss.txt)
  elif [ "$piped" = 1 ]; then
    { time cat "$input" | "${argv[@]}" >/dev/null 2>err.txt; } 2>time.txt || status=$?
  elif [ -n "$gnutime" ]; then
    { time "$gnutime" -f %M -o rss.txt "${argv[@]}" >/dev/null 2>err.txt; } 2>time.txt || status=$?
    [ "$status" -ne 0 ] || rss=$(tail -n 1 rss.txt)
  else
    { time "${argv[@]}" >/dev/null 2>err.txt; } 2>time.txt || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "compare.sh: '${argv[*]}' failed with status $status:" >&2
    cat err.txt >&2
    exit 1
  fi
  local wall user sys
  read -r wall user sys <time.txt
  rm -f out.* x?? COPY rss.txt err.txt time.txt
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.3f", u + s}') $rss" >>"samples.$label"
}

median() {  # file column
  sort -n -k"$2,$2" "$1" | awk -v c="$2" '{v[NR] = $c} END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Largest less smallest wall time of the rounds, as a share of the median.
spread() {  # file
  sort -n -k1,1 "$1" | awk '{v[NR] = $1} END {
    m = v[int((NR + 1) / 2)]; if (m > 0) printf "%.2f", (v[NR] - v[1]) / m; else print "n/a" }'
}

peak() {  # file
  awk '$3 != "n/a" && $3 > m {m = $3} END {print (m == "" ? "n/a" : m)}' "$1"
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'
}

# The commands compared, by label (run_once knows them): fenwix, then its peer.
# The splits on one and two CPUs (labels 1x and 2x) are the side-by-side
# copy's baselines; they run with the file splits.
case "$only" in
  all) order="fS sb cp fL sC fE sl fN sn 1S 2S 1L 2L 1N 2N fp sp cc"
       pairs="fS:sb fS:cp fL:sC fE:sl fN:sn fp:sp fp:cc" ;;
  file) order="fS sb cp fL sC fE sl fN sn 1S 2S 1L 2L 1N 2N"
        pairs="fS:sb fS:cp fL:sC fE:sl fN:sn" ;;
  pipe) order="fp sp cc"
        pairs="fp:sp fp:cc" ;;
esac
declare -A shown=(
  [fS]="fenwix IN OUT /S100000/X" [sb]="split -b 100000000 IN" [cp]="cp IN COPY"
  [fL]="fenwix IN OUT /S100000/L/X" [sC]="split -C 100000000 IN"
  [fE]="fenwix IN OUT /S100000/E/X" [sl]="split -b 100000000 IN"
  [fN]="fenwix IN OUT /N10/X" [sn]="split -n 10 IN"
  [1S]="(1 CPU) fenwix /S100000/X" [1L]="(1 CPU) fenwix /S100000/L/X"
  [1N]="(1 CPU) fenwix /N10/X" [2S]="(2 CPUs) fenwix /S100000/X"
  [2L]="(2 CPUs) fenwix /S100000/L/X" [2N]="(2 CPUs) fenwix /N10/X"
  [fp]="cat IN | fenwix - OUT /S100000/X" [sp]="cat IN | split -b 100000000 - x"
  [cc]="cat IN | cat > FILE")

table=$work/table.txt
growth=$work/growth.txt
goals=$work/goals.txt
: >"$table"
: >"$growth"
: >"$goals"

for s in $sizes; do
  b=$(bytes_of "$s")
  echo "size $s: making a file of random bytes and a text file of lines ..." >&2
  head -c "$b" /dev/urandom >rand.bin
  (seq 1 999999999 || true) | head -c "$b" >lines.txt

  # The plain size split, from the file and from a pipe, must give GNU
  # split's pieces, byte for byte.
  split -b 100000000 rand.bin
  for how in file pipe; do
    if [ $how = file ]; then
      "$fenwix" rand.bin out /S100000/X >/dev/null
    else
      cat rand.bin | "$fenwix" - out /S100000/X >/dev/null
    fi
    pieces=0
    for f in x??; do
      pieces=$((pieces + 1))
      cmp -s "$f" "out.$(printf %03d "$pieces")" || {
        echo "compare.sh: fenwix piece $pieces (from a $how) differs from GNU split's $f" >&2; exit 1; }
    done
    [ ! -e "out.$(printf %03d $((pieces + 1)))" ] || {
      echo "compare.sh: fenwix wrote more pieces (from a $how) than GNU split" >&2; exit 1; }
    rm -f out.*
  done
  rm -f x??

  rm -f samples.*
  for ((r = 1; r <= rounds; r++)); do
    echo "  round $r of $rounds" >&2
    for label in $order; do
      run_once "$label"
    done
  done

  for pair in $pairs; do
    a=${pair%:*} p=${pair#*:}
    aw=$(median "samples.$a" 1) ac=$(median "samples.$a" 2)
    pw=$(median "samples.$p" 1) pc=$(median "samples.$p" 2)
    printf '%-6s %-34s %-32s %7s %7s %6s %7s %7s %6s %8s %8s\n' \
      "$s" "${shown[$a]}" "${shown[$p]}" "$aw" "$pw" "$(ratio "$aw" "$pw")" \
      "$ac" "$pc" "$(ratio "$ac" "$pc")" "$(peak "samples.$a")" "$(peak "samples.$p")" >>"$table"
  done
  # The side-by-side copy against cp, GNU split and itself on one CPU
  # (whose pieces go one by one), and on two CPUs against one.
  for split in S:sb L:sC N:sn; do
    [ "$only" != pipe ] || break
    f=f${split%:*} p=${split#*:} one=1${split%:*} two=2${split%:*}
    fw=$(median "samples.$f" 1) fc=$(median "samples.$f" 2)
    cw=$(median samples.cp 1) pw=$(median "samples.$p" 1)
    ow=$(median "samples.$one" 1) oc=$(median "samples.$one" 2)
    tw=$(median "samples.$two" 1)
    printf '%-6s %-28s %6s %6s %6s %6s %6s %6s %6s %6s %8s %8s %6s %6s\n' \
      "$s" "${shown[$f]}" "$fw" "$(ratio "$fw" "$cw")" "$(ratio "$fw" "$pw")" \
      "$fc" "$oc" "$(ratio "$fc" "$oc")" "$ow" "$tw" \
      "$(peak "samples.$f")" "$(peak "samples.$p")" "$(ratio "$tw" "$ow")" \
      "$(awk -v a="$(spread "samples.$f")" 'BEGIN {print a}')" >>"$goals"
  done
  for label in $order; do
    w=$(median "samples.$label" 1)
    printf '%s %s %s %s\n' "$label" "$s" "$w" \
      "$(awk -v w="$w" -v b="$b" 'BEGIN {printf "%.3f", w * 1073741824 / b}')" >>"$growth"
  done
  rm -f rand.bin lines.txt samples.*
done

echo
echo "fenwix against GNU split, cp and cat: medians of $rounds interleaved rounds (A B A B ...)"
echo "machine: nproc $(nproc), $(uname -sr), $(split --version | head -n 1), fs $(stat -f -c %T .)"
echo "page cache: nothing is dropped; each input is read once, untimed, before every run of either side, so both see the same warm cache"
echo "wall and cpu (user+sys) in seconds; ratio = fenwix / peer (below 1: fenwix faster); peak RSS in KiB (largest of the rounds)"
echo
printf '%-6s %-34s %-32s %7s %7s %6s %7s %7s %6s %8s %8s\n' \
  size "fenwix" "peer" "wall" "peer" ratio "cpu" "peer" ratio "RSS" "peer RSS"
cat "$table"
echo
if [ "$only" != pipe ]; then
  echo "pieces side by side: fenwix with all $(nproc) CPUs against cp, GNU split (-b, -C, -n 10 in turn) and"
  echo "itself on one CPU (taskset -c 0: one piece after the other) and on two (taskset -c 0,1)"
  printf '%-6s %-28s %6s %6s %6s %6s %6s %6s %6s %6s %8s %8s %6s %6s\n' \
    size fenwix wall /cp /split cpu "cpu 1" ratio "wall 1" "wall 2" RSS "split RSS" "2 / 1" spread
  cat "$goals"
  echo
fi
echo "growth: median wall seconds per size, and scaled to 1 GiB of input"
printf '%-34s' command
for s in $sizes; do printf ' %16s' "$s"; done
echo
for label in $order; do
  printf '%-34s' "${shown[$label]}"
  for s in $sizes; do
    awk -v l="$label" -v s="$s" '$1 == l && $2 == s {printf " %7s (%6s)", $3, $4}' "$growth"
  done
  echo
done
