#!/usr/bin/env bash
# An input beyond 4 GiB: a sparse file with marker bytes at known offsets,
# split by count (/N2) and by a size of 2.5 GB (/S2500000). Both plans and
# every piece must come out right, well past the 32-bit lengths. The pieces
# are really written (about 4.3 GB per run) and removed after each run.
# Usage: large_input.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

length=$((4 * 1024 * 1024 * 1024 + 1000003))  # 4295967299
need_kb=$((length / 1024 + 512 * 1024))
avail_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "${avail_kb:-0}" -lt "$need_kb" ]; then
  echo "skipped: $((need_kb / 1024)) MiB free needed in $work, $((avail_kb / 1024)) MiB there"
  exit 77
fi

truncate -s "$length" "$work/IN"
half=$(((length + 1) / 2))  # /N2: 2147983650
# Markers: the ends of the input, both sides of each planned cut, and the
# 2^31 and 2^32 offsets.
offsets=(0 1 $((half - 1)) "$half" 2147483647 2147483648 2499999999
  2500000000 4294967295 4294967296 $((length - 1)))
for i in "${!offsets[@]}"; do
  printf "M%02d" "$i" | dd of="$work/IN" bs=1 seek="${offsets[$i]}" \
    conv=notrunc status=none
done
# The last marker would run past the end; cut back to the length.
truncate -s "$length" "$work/IN"

# cmp of COUNT bytes of the input at IN_OFFSET and of PIECE at its offset.
same_region() {
  local piece=$1 in_offset=$2 piece_offset=$3 count=$4
  cmp -s <(dd if="$work/IN" iflag=skip_bytes,count_bytes skip="$in_offset" \
             count="$count" bs=1M status=none) \
         <(dd if="$work/$piece" iflag=skip_bytes,count_bytes \
             skip="$piece_offset" count="$count" bs=1M status=none)
}

# Runs one split and checks the piece sizes, then that each marker is in
# the piece and at the place the cuts put it (a region of 64 KiB around
# it compared with the input).
check_split() {
  local option=$1
  shift
  local sizes=("$@")
  (cd "$work" && "$bin" IN OUT "$option" </dev/null >out 2>err)
  local status=$?
  [ "$status" = 0 ] || fail "$option: status $status: $(cat "$work/err")"
  local count=${#sizes[@]} start=0 n
  for ((n = 1; n <= count; n++)); do
    local name
    name=$(printf 'OUT.%03d' "$n")
    local actual
    actual=$(stat -c %s "$work/$name" 2>/dev/null || echo missing)
    [ "$actual" = "${sizes[$((n - 1))]}" ] ||
      fail "$option: $name is $actual bytes, want ${sizes[$((n - 1))]}"
    for offset in "${offsets[@]}"; do
      local end=$((start + sizes[n - 1]))
      ((offset >= start && offset < end)) || continue
      local from=$((offset > start + 32768 ? offset - 32768 : start))
      local to=$((offset + 32768 < end ? offset + 32768 : end))
      same_region "$name" "$from" $((from - start)) $((to - from)) ||
        fail "$option: $name differs from the input around input offset $offset"
    done
    start=$((start + sizes[n - 1]))
  done
  [ ! -e "$work/$(printf 'OUT.%03d' $((count + 1)))" ] ||
    fail "$option: a piece too many"
  grep -c '^Writing ' "$work/out" | grep -qx "$count" ||
    fail "$option: progress lines: $(cat "$work/out")"
  rm -f "$work"/OUT.*
}

check_split /N2/X "$half" $((length - half))
check_split /S2500000/X 2500000000 $((length - 2500000000))

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
