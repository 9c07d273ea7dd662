#!/usr/bin/env bash
# The recovery sets the split writes into a folder (/R1 and /R2, from a
# regular input and from a pipe), damaged as a backup gets damaged: a
# middle piece deleted, two deleted, a byte flipped, the index missing.
# par2cmdline's `par2 repair` and the program's own join (/J) each rebuild
# every case from the program's files alone, byte for byte. The same sets
# written by the plain GF(2^16) kernel forced (the test driver par2_make
# --plain over the same pieces) are the program's files byte for byte.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
make=$(dirname "$bin")/tests/par2_make
source "$(realpath "$2")/tests/support/shell_helpers.bash"
[ -x "$make" ] || { echo "FAIL: no $make beside the binary"; exit 1; }
have_par2=1
command -v par2 >/dev/null ||
  { have_par2=0; echo "note: par2 (par2cmdline) is missing: the repairs by par2 are skipped"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 10 pieces of 100000 bytes and a short, odd eleventh, whose slice is
# padded.
head -c 1050001 /dev/urandom >input

# split HOW K: the input split into s/bk.NNN with /R K, from the file or
# through a pipe.
split() {
  rm -rf s && mkdir s
  case $1 in
    file) "$bin" input s/bk /S100/X "/R$2" ;;
    pipe) cat input | "$bin" - s/bk /S100/X "--recovery=$2" ;;
  esac >split.log 2>&1
}

# The same pieces, with the set the plain kernel writes, give the same
# files; once for each K and way.
plain_kernel_agrees() {
  local name=$1 par
  rm -rf plain && mkdir plain && cp s/bk.[0-9][0-9][0-9] plain/
  "$make" --plain --recovery "$2" plain/bk.[0-9][0-9][0-9] >make.log 2>&1 ||
    { fail "$name: par2_make --plain: $(cat make.log)"; return; }
  grep -qx 'kernel: plain' make.log || fail "$name: not the plain kernel: $(cat make.log)"
  for par in s/*.par2; do
    cmp -s "$par" "plain/${par#s/}" || fail "$name: ${par#s/} differs from the plain kernel's"
  done
  [ "$(ls plain/*.par2 | wc -l)" = "$(ls s/*.par2 | wc -l)" ] ||
    fail "$name: other files than the plain kernel's: $(ls s plain)"
}

# The kernel the processor gives the program: where it is the plain one,
# the comparison above holds the plain kernel against itself.
mkdir chosen && head -c 1000 /dev/urandom >chosen/k.001
"$make" --recovery 1 chosen/k.001 >make.log 2>&1 || fail "par2_make: $(cat make.log)"
echo "the program's kernel here: $(sed -n 's/^kernel: //p' make.log)"

# name | how split | K | what is done to the set in s/ | pieces rebuilt
checked_kernel=""
while IFS='|' read -r name how k damage rebuilt; do
  split "$how" "$k" || { fail "$name: the split: $(cat split.log)"; continue; }
  case " $checked_kernel " in
    *" $how$k "*) ;;
    *) plain_kernel_agrees "$name" "$k"; checked_kernel="$checked_kernel $how$k" ;;
  esac
  (cd s && eval "$damage")
  rm -rf p && cp -a s p
  if [ "$have_par2" = 1 ]; then
    par=$(cd p && ls bk-RECOVERY.par2 2>/dev/null || ls bk-RECOVERY.vol*.par2 | head -n 1)
    if (cd p && par2 repair "$par") >repair.log 2>&1; then
      cat p/bk.[0-9][0-9][0-9] | cmp -s - input || fail "$name: par2 repaired pieces are not the input"
    else
      fail "$name: par2 repair failed: $(tail -5 repair.log)"
    fi
  fi
  rm -f out
  "$bin" /J s/bk out >stdout 2>stderr
  status=$?
  [ "$status" = 0 ] || { fail "$name: the join: status $status: $(cat stderr)"; continue; }
  cmp -s out input || fail "$name: the join is not the input"
  [ "$(grep -c '^Rebuilt s/bk\.0[01][0-9] (it ' stdout)" = "$rebuilt" ] ||
    fail "$name: not $rebuilt pieces rebuilt: $(cat stdout)"
  [ -s stderr ] && fail "$name: stderr: $(cat stderr)"
done <<'CASES'
a middle piece deleted|file|1|rm bk.006|1
a middle piece deleted, from a pipe|pipe|1|rm bk.005|1
two deleted|file|2|rm bk.003 bk.008|2
two deleted, from a pipe|pipe|2|rm bk.002 bk.010|2
a byte flipped|file|1|flip_byte bk.004 54321|1
a byte flipped and a piece deleted|file|2|flip_byte bk.009 3; rm bk.001|2
the index missing|file|1|rm bk-RECOVERY.par2 bk.007|1
the index missing, two deleted|file|2|rm bk-RECOVERY.par2 bk.006 bk.011|2
CASES

[ "$failures" = 0 ] && echo "par2 and the join rebuild every case from the split's own sets"
exit $((failures > 0))
