#!/usr/bin/env bash
# A tar archive onto three small media, as a Linux user names it: a bare
# drive as the series (`fenwix backup.tar A: /F`) and a stream with the
# archive's own name (`tar c DIR | fenwix - A:backup.tar /F`, the prompts
# answered on a terminal made by script(1)). Both give A:backup.tar.001,
# .002, .003; copied into one folder, `cat backup.tar.[0-9][0-9][0-9] |
# tar t` lists the folder. Small tmpfs mounts at /media/usb, in a mount
# namespace of this test's own, stand in for the sticks.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
source "$(realpath "$2")/tests/support/shell_helpers.bash"
for tool in tar script; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
enter_stick_namespace "$@"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
mkdir bin && ln -s "$bin" bin/fenwix
PATH=$work/bin:$PATH

# About 150 KB of archive: three sticks of 64 KiB.
mkdir photos
head -c 60000 /dev/urandom > photos/one.jpg
head -c 70000 /dev/urandom > photos/two.jpg
echo "a note" > photos/notes.txt
tar cf backup.tar photos
stick=64k

# At each disk prompt after the first, the stick in the drive goes into
# the folder of the run and a fresh one takes its place.
next_stick() {
  [ "$1" -gt 1 ] || return 0
  cp /media/usb/* "$collected"/ || fail "$command: prompt $1: nothing on the stick"
  umount /media/usb
  mount -t tmpfs -o size=$stick tmpfs /media/usb
}

# Runs the command line given on a terminal, answering every disk prompt
# with a fresh stick and collecting the pieces of each into the folder
# named.
on_three_sticks() {
  local collected=$1 command=$2
  mkdir "$collected"
  mount -t tmpfs -o size=$stick tmpfs /media/usb
  run_at_prompts out next_stick script -q -e -c "$command" /dev/null
  local status=$?
  [ "$status" = 0 ] || fail "$command: status $status: $(cat -v out) $(cat err)"
  cp /media/usb/* "$collected"/ 2>/dev/null
  umount /media/usb
  local names
  names=$(cd "$collected" && ls -A | tr '\n' ' ')
  [ "$names" = "backup.tar.001 backup.tar.002 backup.tar.003 " ] ||
    fail "$command: pieces on the sticks: $names"
  for n in 001 002 003; do
    grep -a -q "Writing A:backup.tar.$n" out || fail "$command: no line for A:backup.tar.$n"
  done
  (cd "$collected" && cat backup.tar.[0-9][0-9][0-9] | tar t) > listed 2>&1 ||
    fail "$command: tar t: $(cat listed)"
  [ "$(sort listed | tr '\n' ' ')" = "photos/ photos/notes.txt photos/one.jpg photos/two.jpg " ] ||
    fail "$command: tar t lists $(cat listed)"
}

ln -s /media/usb A:
on_three_sticks from-file "fenwix backup.tar A: /F"
on_three_sticks from-stream "tar c photos | fenwix - A:backup.tar /F"

[ "$failures" = 0 ] && echo "backup.tar onto three sticks as A:backup.tar.001 to .003, both ways"
exit $((failures > 0))
