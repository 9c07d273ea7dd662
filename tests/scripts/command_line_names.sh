#!/usr/bin/env bash
# The command line on the real binary and real folders: which arguments are
# names and which are options (absolute paths, "--", a process
# substitution), names up to the longest path Linux takes, the numbering
# dot of a series inside a folder, long options, unknown '-' words, and
# --help and --version.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() {  # what, actual, expected
  [ "$2" = "$3" ] || fail "$1: got [$2], want [$3]"
}
bell=$'\a'
d=$work/d
syntax="Syntax: FENWIX inname.ext outname [/LPEDFX][Nxxx][Sxxx]

Correct options are: /L - line end   /P - page end   /E - end of file
     /D - Duplicates /F - Floppy     /X - batch file /N - #  /S - size"
needs_files="You must have correct file names with /X option$bell"
# The messages of the command line, one line each: N and S for a count and
# a size that are no good, ?c for the unknown option c.
messages() {
  local m
  for m in "$@"; do
    case $m in
      N) printf 'Error in number of files parameter\a\n' ;;
      S) printf 'Error in maximum size parameter\a\n' ;;
      \?*) printf 'Unknown command line option - %s\a\n' "${m#?}" ;;
    esac
  done
}

# A fresh $d holding IN (three bytes).
fresh() { rm -rf "$d" && mkdir "$d" && printf 'abc' >"$d/IN"; }
# fenwix ARGS... in $d with standard input from $keys; sets status, out, err.
keys=""
fenwix_in_d() {
  (cd "$d" && printf '%s' "$keys" | timeout 60 "$bin" "$@" >"$work/out" 2>"$work/err")
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# --- What each argument is, seen as the second one of IN ARG /S1/X: a name
# becomes the series and its first piece is made; options leave the run
# without a series (and report the letters they do not know). A path whose
# first part is an existing folder is a name, and so is one that begins
# with "//" (what "$dir/$file" gives when dir is /); anything else that
# begins with '/' stays options.
for arg in "$d/PART" "/$d/PART"; do
  fresh
  fenwix_in_d IN "$arg" /S1/X
  piece=$arg.001
  case $arg in /*) ;; *) piece=$d/$piece ;; esac
  expect "$arg is a name: status" "$status" 0
  expect "$arg is a name: stderr" "$err" ""
  expect "$arg is a name: first piece" "$(cat "$piece" 2>/dev/null)" abc
done
while IFS='|' read -r arg reported; do
  fresh
  fenwix_in_d IN "$arg" /S1/X
  # shellcheck disable=SC2086 # one word per message
  expect "$arg is options: stderr" "$err" "$(messages $reported)${reported:+$'\n'}$needs_files
$syntax$bell"
  expect "$arg is options: status" "$status" 1
  expect "$arg is options: files" "$(ls "$d")" IN
done <<'EOF'
/S360/L|
/x|
/|
/nonexistent/a|N ?o N ?i S ?t N ?t ?a
/backup.tar|?b ?a ?k ?u ?. ?t ?a N
EOF

# An absolute input, and /dev/fd/N naming a regular file held open.
fresh
fenwix_in_d "$d/IN" OUT /S1/X
expect "absolute input: status" "$status" 0
expect "absolute input: piece" "$(cat "$d/OUT.001")" abc
fresh
fenwix_in_d /dev/fd/3 OUT /S1/X 3<"$d/IN"
expect "/dev/fd/3: status" "$status" 0
expect "/dev/fd/3: piece" "$(cat "$d/OUT.001")" abc

# What <(...) passes (/dev/fd/63, a pipe) is a name too: never option
# letters. Whether the pipe can be split is the input's business.
fresh
(cd "$d" && "$bin" <(printf abc) OUT /S1/X </dev/null >"$work/out" 2>"$work/err")
status=$?
err=$(cat "$work/err")
case $err in *"Unknown command line option"*) fail "<(...): taken for options: $err" ;; esac
if [ "$status" = 0 ]; then
  expect "<(...): piece" "$(cat "$d/OUT.001")" abc
else
  expect "<(...): the input is what failed" "${err%%$'\n'*}" "Input file not found$bell"
fi

# "--" ends the options: what follows is a name, whatever it begins with,
# and "--" itself is neither a name nor an option argument.
fresh
fenwix_in_d /S1/X -- /backup.tar OUT
expect "-- /backup.tar: status" "$status" 1
expect "-- /backup.tar: stderr" "$err" "Input file not found$bell
fenwix: /backup.tar: No such file or directory
$needs_files
$syntax$bell"
fresh
printf 'dashes' >"$d/--"
fenwix_in_d /S1/X -- -- OUT
expect "a second --: status" "$status" 0
expect "a second --: is the input" "$(cat "$d/OUT.001")" dashes
fresh
fenwix_in_d /S1/X -- "$d/IN" "$d/P"
expect "-- absolute names: status" "$status" 0
expect "-- absolute names: piece" "$(cat "$d/P.001")" abc
# No option argument at all: the closing questions are asked.
fresh
keys=$'s1\rnn'
fenwix_in_d IN -- OUT
keys=""
expect "-- asks the closing questions: status" "$status" 0
case $out in *"Do you want to stop at the first EOF character?"*) ;;
  *) fail "-- counted as an option argument: $out" ;; esac
expect "-- asks the closing questions: piece" "$(cat "$d/OUT.001")" abc

# --- Names of every length up to 4095 bytes.
for n in 63 64 200; do
  fresh
  name=$(printf "%${n}s" "" | tr ' ' n)
  cp "$d/IN" "$d/$name"
  fenwix_in_d "$name" "$name" /S1/X
  expect "$n-byte names: status" "$status" 0
  expect "$n-byte names: piece" "$(cat "$d/$name.001")" abc
done
# A relative path of 64 characters, as a backup folder gives one.
fresh
mkdir -p "$d/run" "$d/archive/2024/project-backups"
rel=../archive/2024/project-backups/
rel=$rel$(printf "%$((64 - ${#rel}))s" "" | tr ' ' f)
cp "$d/IN" "$d/run/$rel"
(cd "$d/run" && "$bin" "$rel" OUT /S1/X </dev/null >"$work/out" 2>"$work/err")
expect "64-character relative path: status" "$?" 0
expect "64-character relative path: piece" "$(cat "$d/run/OUT.001")" abc
# Folders of 200 bytes down to exactly 4095 bytes.
fresh
deep=""
while [ $((${#deep} + 201)) -lt 4095 ]; do
  deep=$deep$(printf '%200s' "" | tr ' ' d)/
done
(cd "$d" && mkdir -p "$deep")
input=$deep$(printf "%$((4095 - ${#deep}))s" "" | tr ' ' i)
series=$deep$(printf "%$((4091 - ${#deep}))s" "" | tr ' ' s)
(cd "$d" && cp IN "$input")
fenwix_in_d "$input" "$series" /S1/X
expect "4095-byte input and piece names: status" "$status" 0
expect "4095-byte input and piece names: piece" "$(cd "$d" && cat "$series.001")" abc
fenwix_in_d IN "${series}s" /S1/X
expect "a 4096-byte piece name: status" "$status" 1
expect "a 4096-byte piece name: stderr" "$err" "Error writing output file$bell"
expect "a 4096-byte piece name: nothing made" "$(cd "$d" && ls "$deep")" "$(basename "$input")
$(basename "$series").001"
fenwix_in_d "${input}i" OUT /S1/X
expect "a 4096-byte argument: status" "$status" 1
expect "a 4096-byte argument: stderr" "${err%%$'\n'*}" "Command line filename too long$bell"

# --- The number is read from a final '.' and digits of the last part of
# the series; a folder takes the pieces under the input's own name.
while IFS='|' read -r series piece; do
  fresh
  mkdir -p "$d/backup.d" "$d/my.parts" "$d/dir" "$d/sub.d"
  (cd "$d/sub.d" && "$bin" ../IN "$series" /S1/X </dev/null >"$work/out" 2>"$work/err")
  expect "$series: status" "$?" 0
  expect "$series: piece" "$(cd "$d/sub.d" && cat "$piece" 2>/dev/null)" abc
done <<'EOF'
../backup.d/P|../backup.d/P.001
../my.parts/P.5|../my.parts/P.005
../dir/.cfg|../dir/.cfg.001
./../backup.d/P.TXT|../backup.d/P.TXT.001
../my.parts/P.tar.7|../my.parts/P.tar.007
../dir/|../dir/IN.001
../backup.d|../backup.d/IN.001
..|../IN.001
EOF
# Enter at the series question takes the input's whole name as the stem.
fresh
mkdir "$d/logs.d" && cp "$d/IN" "$d/logs.d/app.log"
keys=$'logs.d/app.log\n\n'
fenwix_in_d /S1
keys=""
expect "series from logs.d/app.log: status" "$status" 0
expect "series from logs.d/app.log: piece" "$(cat "$d/logs.d/app.log.001")" abc

# --- --help, -h and --version anywhere before -- answer on standard output
# with 0 and do nothing else; the help text fits 40 lines of 80 columns.
while read -r line; do
  fresh
  # shellcheck disable=SC2086 # one word per argument
  fenwix_in_d $line
  expect "$line: status" "$status" 0
  expect "$line: the usage line first" "${out%%$'\n'*}" "Usage: fenwix [INPUT [SERIES]] [OPTION]..."
  expect "$line: stderr" "$err" ""
  expect "$line: no file made" "$(ls "$d")" IN
  expect "$line: at most 40 lines" "$(($(printf '%s\n' "$out" | wc -l) <= 40))" 1
  expect "$line: at most 80 columns" "$(printf '%s\n' "$out" | awk 'length($0) > 80')" ""
done <<'EOF'
--help
-h
IN OUT /S1/X --help
IN -h OUT --size=1 --batch
-x --help
EOF
for line in "--version" "IN OUT --version /S1/X"; do
  fresh
  # shellcheck disable=SC2086 # one word per argument
  fenwix_in_d $line
  expect "$line: status" "$status" 0
  expect "$line: the title line" "$out" "FENWIX Ver. 2.2"
  expect "$line: stderr" "$err" ""
  expect "$line: no file made" "$(ls "$d")" IN
done

# --- Any other '-' word before -- ends the run before it reads or makes
# anything, with one line after the title.
while IFS='|' read -r line refused; do
  fresh
  # shellcheck disable=SC2086 # one word per argument
  fenwix_in_d $line
  expect "$line: status" "$status" 1
  expect "$line: the title alone on stdout" "$out" "FENWIX Ver. 2.2"
  expect "$line: stderr" "$err" "fenwix: $refused: unknown option; see fenwix --help"
  expect "$line: no file made" "$(ls "$d")" IN
done <<'EOF'
-C 10M IN OUT|-C
IN OUT /S1/X -b|-b
IN OUT --sise=1 --batch|--sise=1
IN --size 1 --batch -q OUT|-q
EOF
# A name that begins with '-' is reached after -- or as ./-name.
fresh
cp "$d/IN" "$d/-in"
fenwix_in_d --size=1 --batch -- -in -out
expect "-- -in -out: status" "$status" 0
expect "-- -in -out: piece" "$(cat "$d/-out.001")" abc
fresh
cp "$d/IN" "$d/-in"
fenwix_in_d ./-in OUT --batch --size 1
expect "./-in: status" "$status" 0
expect "./-in: piece" "$(cat "$d/OUT.001")" abc

# --- The long options give the pieces their letters give: 10M is the
# 10000 K of /S10000.
fresh
awk 'BEGIN { for (i = 0; i < 700000; i++) printf "line %d of the log\n", i * 7919 % 100003 }' >"$d/app.log"
mkdir "$d/letters" "$d/words"
(cd "$d/letters" && "$bin" ../app.log LOG /S10000/L/X </dev/null >/dev/null 2>&1)
expect "/S10000/L/X: status" "$?" 0
(cd "$d/words" && "$bin" ../app.log LOG --size=10M --lines --batch </dev/null >/dev/null 2>&1)
expect "--size=10M --lines --batch: status" "$?" 0
expect "the same pieces" "$(cd "$d/words" && ls && cat LOG.* | cksum)" "$(cd "$d/letters" && ls && cat LOG.* | cksum)"
for piece in "$d"/letters/LOG.*; do
  cmp -s "$piece" "$d/words/${piece##*/}" || fail "${piece##*/} differs"
done
expect "pieces of 10 MB on line ends" "$(ls "$d/words" | wc -l) $(tail -c 1 "$d/words/LOG.001" | od -An -c | tr -d ' ')" '2 \n'

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
