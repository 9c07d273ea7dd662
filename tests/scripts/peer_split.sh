#!/usr/bin/env bash
# Plain size splits of the real binary against GNU split -b: the same
# pieces, byte for byte, over random inputs and sizes below, at and above
# the copy buffer (31744 bytes) and input lengths around whole buffers.
# Then line and page splits of random text: joined, the pieces give back
# the input, and the first k pieces hold k times the size, give or take
# the boundary window.
# Usage: peer_split.sh FENWIX_BINARY SOURCE_DIR
set -u
bin=$(realpath "$1")
if ! split --version 2>/dev/null | grep -q 'GNU coreutils'; then
  echo "skipped: GNU split (coreutils) is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed=${FENWIX_PEER_SEED:-$(date +%s)}
RANDOM=$seed
echo "seed $seed (set FENWIX_PEER_SEED to repeat)"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

block=31744
random_below() { echo $(((RANDOM * 32768 + RANDOM) % $1)); }

# Runs fenwix in $work/run on $work/run/IN with a size of exactly $1 bytes
# and the further options in $2, in batch mode. A size that is a whole
# number of K is written as one, any other with its three decimals, and
# every third one as the long option.
run_fenwix() {
  local size=$1 extra=$2 want_err=""
  local -a args
  if ((size % 1000 == 0)); then
    args=(IN OUT "/S$((size / 1000))/X" $extra)
  elif ((size % 3 == 0)); then
    args=(IN OUT --batch --size "$(printf '%d.%03dK' $((size / 1000)) $((size % 1000)))" $extra)
  else
    args=(IN OUT "$(printf '/S%d.%03d/X' $((size / 1000)) $((size % 1000)))" $extra)
  fi
  (cd "$work/run" && "$bin" "${args[@]}" </dev/null >stdout 2>stderr)
  local status=$?
  local err
  err=$(cat "$work/run/stderr")
  if [ "$status" != 0 ] || [ "$err" != "$want_err" ]; then
    fail "fenwix ${args[*]} on $(stat -c %s "$work/run/IN") bytes: status $status, stderr: $err"
    return 1
  fi
  return 0
}

piece_sizes() {  # name and size of every piece, prefix stripped
  (cd "$work/run" && stat -c '%n %s' "$1".??? | sed "s/^$1//")
}

peer_case() {
  local length=$1 size=$2
  # Keep to fewer than 1000 pieces, so names do not wrap.
  if (((length + size - 1) / size > 999)); then
    size=$(((length + 998) / 999))
  fi
  rm -rf "$work/run" && mkdir "$work/run"
  head -c "$length" /dev/urandom >"$work/run/IN"
  run_fenwix "$size" "" || return
  (cd "$work/run" && split -b "$size" -a 3 --numeric-suffixes=1 IN ref.)
  if [ "$length" = 0 ]; then
    # GNU split makes no file for an empty input; fenwix keeps its first.
    [ "$(piece_sizes OUT)" = ".001 0" ] || fail "empty input: $(piece_sizes OUT)"
    return
  fi
  if [ "$(piece_sizes OUT)" != "$(piece_sizes ref)" ]; then
    fail "length $length size $size: pieces differ from split -b"
    diff <(piece_sizes OUT) <(piece_sizes ref) | head -5
    return
  fi
  (cd "$work/run" && cat OUT.??? | cmp -s - IN) ||
    fail "length $length size $size: joined pieces differ from the input"
  local pieces progress
  pieces=$(cd "$work/run" && ls OUT.??? | wc -l)
  progress=$(grep -c '^Writing OUT\.[0-9][0-9][0-9]$' "$work/run/stdout")
  [ "$pieces" = "$progress" ] ||
    fail "length $length size $size: $pieces pieces, $progress progress lines"
}

cases=0
sizes_near_block=($((block - 1)) $block $((block + 1)) 32000 63488 63000)
for k in 0 1 2 3; do
  for d in -2 -1 0 1 2 5; do
    length=$((k * block + d))
    ((length < 0)) && continue
    for size in "${sizes_near_block[@]}" $((1 + $(random_below 31743))); do
      ((size < 1)) && size=1
      peer_case "$length" "$size"
      cases=$((cases + 1))
    done
  done
done
for _ in $(seq 1 160); do
  length=$(random_below 200000)
  case $((RANDOM % 4)) in
    0) size=$((1 + $(random_below 2000))) ;;
    1) size=$((1 + $(random_below 31743))) ;;
    2) size=$((block - 3 + RANDOM % 7)) ;;
    3) size=$((block + 1 + $(random_below 150000))) ;;
  esac
  ((RANDOM % 5 == 0)) && size=$(((size / 1000 + 1) * 1000))
  peer_case "$length" "$size"
  cases=$((cases + 1))
done
echo "$cases plain splits compared with split -b"

# Line and page ends over random text with line feeds, form feeds and
# carriage returns, some of it with long stretches free of them.
boundary_case() {
  local length=$1 size=$2 options=$3 from=$4 to=$5
  if (((length + size - 1) / size > 900)); then
    size=$(((length + 899) / 900))
  fi
  rm -rf "$work/run" && mkdir "$work/run"
  head -c "$length" /dev/urandom | base64 -w 0 | head -c "$length" |
    tr "$from" "$to" >"$work/run/IN"
  run_fenwix "$size" "$options" || return
  (cd "$work/run" && cat OUT.??? | cmp -s - IN) ||
    fail "$options length $length size $size: joined pieces differ from the input"
  # The pieces stay in step with multiples of the size: after k pieces
  # (but the last) the total lies within k*size - 4998 and k*size + 1.
  local step
  step=$(piece_sizes OUT | awk -v m="$size" '
    { total += $2; k++; sizes[k] = total }
    END { for (i = 1; i < k; i++)
            if (sizes[i] > i * m + 1 || sizes[i] < i * m - 4998)
              { print "after piece " i ": " sizes[i]; exit } }')
  [ -z "$step" ] || fail "$options length $length size $size: $step"
}

rounds=0
for _ in $(seq 1 60); do
  length=$(random_below 150000)
  size=$((1 + $(random_below 40000)))
  case $((RANDOM % 3)) in
    0) opts=/L ;;
    1) opts=/P ;;
    2) opts="/L /P" ;;
  esac
  case $((RANDOM % 4)) in
    0) from='+/A' to='\n\f\r' ;;  # frequent boundary bytes of each kind
    1) from='+/' to='\n\f' ;;     # no carriage returns
    2) from='+A' to='\n\r' ;;     # no form feeds
    3) from='+' to='\n' ;;         # line feeds only, one in 64 bytes
  esac
  ((RANDOM % 5 == 0)) && from='+' to='\r'  # long stretches without a line feed
  boundary_case "$length" "$size" "$opts" "$from" "$to"
  rounds=$((rounds + 1))
done
echo "$rounds line and page splits joined back"

[ "$failures" = 0 ] || { echo "$failures failures (seed $seed)"; exit 1; }
echo "all passed"
