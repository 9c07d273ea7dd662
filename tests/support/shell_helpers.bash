# Sourced by the shell tests in tests/scripts: the count of faults, a
# damaged byte, and for the tests over removable media the sticks: small
# tmpfs mounts, mounted at /media/usb (the drive A:) in a mount namespace
# of the test's own and swapped at the program's "Insert disk" prompts.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# enter_stick_namespace ARGS...: runs the calling script again with ARGS
# in a private mount namespace, or skips it (status 77) with a line that
# says why; in the namespace it puts a tmpfs over /media, so that the real
# /media is never touched, with the empty mount point /media/usb in it.
# Mounts made there vanish with the test.
enter_stick_namespace() {
  if [ -z "${FENWIX_TEST_NAMESPACE:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "skipped: mounting test sticks needs root"; exit 77; }
    local tool
    for tool in unshare mount umount mountpoint mkfifo sha256sum; do
      command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
    done
    [ -d /media ] || { echo "skipped: there is no /media to mount the sticks under"; exit 77; }
    unshare -m --propagation private true 2>/dev/null ||
      { echo "skipped: cannot make a mount namespace here (unshare -m)"; exit 77; }
    FENWIX_TEST_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
  fi
  mount -t tmpfs tmpfs /media || { echo "skipped: cannot mount a tmpfs"; exit 77; }
  mkdir /media/usb
}

# flip_byte FILE OFFSET: the byte at OFFSET of FILE inverted in place.
flip_byte() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte ^ 0xFF) & 0xFF)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# stick_out DIR: what the stick in the drive holds is kept in DIR and the
# stick taken out; with the drive empty, nothing is done.
stick_out() {
  mountpoint -q /media/usb || return 0
  mkdir -p "$1" && cp -a /media/usb/. "$1/"
  umount /media/usb
}

# stick_in SIZE [DIR]: a stick of SIZE (as tmpfs takes it: 1m, 512k) goes
# into the empty drive, holding a copy of DIR when given.
stick_in() {
  mount -t tmpfs -o "size=$1" tmpfs /media/usb || return 1
  [ -z "${2:-}" ] || cp -a "$2"/. /media/usb/
}

# run_at_prompts WHERE AT_PROMPT COMMAND...: runs COMMAND with its keys
# from a FIFO and its output in the files out and err. At each "Insert
# disk" prompt that shows in WHERE (out or err) the function AT_PROMPT is
# called with the prompt's number: it changes the stick and may set key
# to the key to press (x unless it does). Gives COMMAND's status; one
# that waits 20 seconds past a prompt with no new one is a fault and is
# killed. The output is searched as text even where a terminal's control
# bytes are in it (a command run under script(1)).
run_at_prompts() {
  local where=$1 at_prompt=$2
  shift 2
  rm -f keys && mkfifo keys
  "$@" <keys >out 2>err &
  local pid=$! prompt tick
  exec 3>keys
  for ((prompt = 1; ; prompt++)); do
    for ((tick = 0; tick < 200; tick++)); do
      [ "$(grep -a -o 'Insert disk' "$where" | wc -l)" -ge "$prompt" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ "$(grep -a -o 'Insert disk' "$where" | wc -l)" -ge "$prompt" ] || break
    key=x
    "$at_prompt" "$prompt"
    printf '%s' "$key" >&3
  done
  exec 3>&-
  if kill -0 "$pid" 2>/dev/null; then
    fail "$*: still running after prompt $prompt"
    kill "$pid"
  fi
  wait "$pid"
}
