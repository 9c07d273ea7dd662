#!/usr/bin/env bash
# The join (/J) and the check (/V) of a series in one folder against its
# checksum list, on real files: the input comes back byte for byte into a
# file, a folder and a pipe; a piece deleted, shortened, changed in one
# byte or taken from another run stops the join with status 1, names the
# piece and leaves no output; no list, an output that exists and a closed
# pipe are refused. The lists are made with GNU sha256sum, in the format
# the program reads.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
command -v sha256sum >/dev/null || { echo "skipped: sha256sum is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A fresh series of 5 pieces (the last one short) and its list in a
# folder of its own; each case starts from one.
head -c 450000 /dev/urandom > input
head -c 450000 /dev/urandom > other
"$bin" other stale /S100/X >/dev/null || fail "split of the other input"
fresh() {
  rm -rf s && mkdir s
  "$bin" input s/bk /S100/X >/dev/null || fail "split"
  (cd s && sha256sum bk.00[1-5] > bk-SUMS.sha256)
}
# What the folder holds beyond the series and its list.
extra() { (cd s && ls -A | grep -v '^bk\.00[1-5]$\|^bk-SUMS\(-SO-FAR\)\?\.sha256$' | tr '\n' ' '); }

# A whole join: from the stem, from a piece's name, into a folder, to a
# pipe (the title and the lines on stderr then, stdout only data).
fresh
"$bin" /J s/bk s/joined >out 2>err
[ $? = 0 ] || fail "join from the stem: status $?: $(cat err)"
cmp -s s/joined input || fail "join from the stem: not the input"
want=$(printf 'FENWIX Ver. 2.2\n'; for n in 1 2 3 4 5; do echo "Reading s/bk.00$n"; done)
[ "$(cat out)" = "$want" ] || fail "join lines: $(cat out)"
[ -s err ] && fail "join: stderr $(cat err)"
rm s/joined
"$bin" --join s/bk.003 s/joined >/dev/null 2>err || fail "join from a piece's name: $(cat err)"
cmp -s s/joined input || fail "join from a piece's name: not the input"
rm s/joined && mkdir s/into
"$bin" /J s/bk s/into >/dev/null 2>err || fail "join into a folder: $(cat err)"
cmp -s s/into/bk input || fail "join into a folder: not s/into/bk"
rm -r s/into
"$bin" /J s/bk - 2>err | cat > piped
[ "${PIPESTATUS[0]}" = 0 ] || fail "join to a pipe: status ${PIPESTATUS[0]}: $(cat err)"
cmp -s piped input || fail "join to a pipe: stdout is not the input alone"
[ "$(cat err)" = "$want" ] || fail "join to a pipe: stderr $(cat err)"
[ -z "$(extra)" ] || fail "a whole join left $(extra)"

# Each damage stops the join and names its piece, also when a later piece
# is damaged too.
damage() {
  case "$1" in
    deleted) rm s/bk.003 ;;
    shortened) truncate -s -1 s/bk.003 ;;
    flipped)
      local byte
      byte=$(od -An -tu1 -j777 -N1 s/bk.003)
      printf "\\$(printf %o $((255 - byte)))" |
        dd of=s/bk.003 bs=1 seek=777 conv=notrunc status=none ;;
    stale) cp stale.003 s/bk.003 ;;
  esac
}
for case in deleted:"is missing" shortened:"does not match" \
            flipped:"does not match" stale:"does not match"; do
  kind=${case%%:*} said=${case#*:}
  fresh && damage "$kind" && truncate -s -5 s/bk.004
  "$bin" /J s/bk s/joined >out 2>err
  status=$?
  [ "$status" = 1 ] || fail "$kind piece: status $status"
  grep -q "^fenwix: s/bk\.003: $said" err || fail "$kind piece: stderr $(cat err)"
  [ -z "$(extra)" ] || fail "$kind piece: left $(extra)"
  fresh && damage "$kind"
  "$bin" /J s/bk - 2>err | cat >/dev/null
  [ "${PIPESTATUS[0]}" = 1 ] || fail "$kind piece to a pipe: status ${PIPESTATUS[0]}"
  grep -q "^fenwix: s/bk\.003: $said" err || fail "$kind piece to a pipe: stderr $(cat err)"
  # Bytes sent down a pipe cannot be taken back: nothing after the piece.
  grep -q "Reading s/bk\.004" err && fail "$kind piece to a pipe: the join went on past it"
done

# No list: refused, naming the list looked for and the way without one.
fresh && rm s/bk-SUMS.sha256
"$bin" /J s/bk s/joined >out 2>err
[ $? = 1 ] || fail "no list: status not 1"
grep -q '^fenwix: s/bk-SUMS\.sha256: no checksum list.*cat s/bk\.\[0-9\]\[0-9\]\[0-9\]' err ||
  fail "no list: stderr $(cat err)"
[ -e s/joined ] && fail "no list: an output was made"

# An output that exists is never written over.
fresh && echo keep > s/joined
"$bin" /J s/bk s/joined >out 2>err
[ $? = 1 ] || fail "existing output: status not 1"
[ "$(cat s/joined)" = keep ] || fail "existing output: written over"
grep -q '^fenwix: s/joined: already exists' err || fail "existing output: stderr $(cat err)"

# A pipe closed by its reader ends the join with status 1.
fresh
"$bin" /J s/bk - 2>err | head -c 1000 >/dev/null
[ "${PIPESTATUS[0]}" = 1 ] || fail "closed pipe: status ${PIPESTATUS[0]}"
grep -q '^fenwix: standard output: Broken pipe' err || fail "closed pipe: stderr $(cat err)"

# A terminal as standard output takes no join.
if command -v script >/dev/null; then
  fresh
  script -qec "'$bin' /J s/bk -" /dev/null >out 2>&1
  status=$?
  [ "$status" = 1 ] || fail "join to a terminal: status $status"
  grep -q 'fenwix: -: standard output is a terminal' out || fail "join to a terminal: $(cat out)"
else
  echo "note: no script(1), so the join to a terminal is not tried"
fi

# The check: one line per listed piece as sha256sum -c prints them, and
# its status, for each state of the folder.
check() {
  local name=$1 setup=$2 want_lines=$3 want_status=$4
  fresh && eval "$setup"
  "$bin" /V s/bk >out 2>err
  local status=$?
  local lines
  lines=$(tail -n +2 out | tr '\n' ' ')
  [ "$lines" = "$want_lines" ] || fail "check, $name: lines $lines"
  [ "$status" = "$want_status" ] || fail "check, $name: status $status"
  [ -z "$(extra)" ] || fail "check, $name: left $(extra)"
}
ok="bk.001: OK bk.002: OK "
check "all good" ":" "${ok}bk.003: OK bk.004: OK bk.005: OK " 0
check "a byte changed" "damage flipped" "${ok}bk.003: FAILED bk.004: OK bk.005: OK " 1
check "one absent" "damage deleted" "${ok}bk.003: not here bk.004: OK bk.005: OK " 0
# A named pipe in a piece's place is no piece; opened as one it would hold
# the check for a writer that never comes.
check "a named pipe in a piece's place" "rm s/bk.003; mkfifo s/bk.003" \
  "${ok}bk.003: FAILED open or read bk.004: OK bk.005: OK " 1
check "none here" "rm s/bk.00?" "bk.001: not here bk.002: not here bk.003: not here bk.004: not here bk.005: not here " 1
check "one stick's list so far" \
  "rm s/bk.001 s/bk.002 s/bk.004 s/bk.005; head -3 s/bk-SUMS.sha256 > s/bk-SUMS-SO-FAR.sha256; rm s/bk-SUMS.sha256" \
  "bk.001: not here bk.002: not here bk.003: OK " 0
# Which the check and sha256sum -c agree on.
fresh && damage flipped
(cd s && sha256sum -c bk-SUMS.sha256 2>/dev/null | tr '\n' ' ') > gnu
"$bin" /V s/bk 2>/dev/null | tail -n +2 | tr '\n' ' ' > ours
cmp -s gnu ours || fail "check lines differ from sha256sum -c: $(cat gnu) / $(cat ours)"

[ "$failures" = 0 ] && echo "join and check of a series in a folder"
exit $((failures > 0))
