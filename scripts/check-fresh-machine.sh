#!/usr/bin/env bash
# Tries the README's two commands as a new user of a clean Debian 12 would:
# makes a bookworm root filesystem with mmdebstrap (variant apt: the
# essential packages and apt, nothing more), clones this checkout's last
# commit into /root/fenwix there, and runs each command, as root with
# chroot, in a copy of that root of its own, so that each shows it does
# all the set-up it needs. /proc, /sys, /dev and /dev/pts of this machine
# are bound into the root, so that the pty, FUSE and mount tests can run.
# Prints what it took: times, packages installed, tests skipped.
#
# Not run by the test command (it runs that command itself). As root:
#   bash scripts/check-fresh-machine.sh [--keep] [DIR]
# DIR (default: a new folder under /var/tmp) gets the logs; the roots in
# it are removed at the end unless --keep is given.
set -euo pipefail

# --- Inside a mount namespace of our own (see the end): bind the host's
# /proc, /sys and /dev into ROOT, run COMMAND there, and unmount whatever
# is mounted under ROOT on the way out, the tests' own mounts too.
if [ "${1:-}" = --inside ]; then
  root=$2 command=$3
  say() { echo "check-fresh-machine: $*"; }
  cleanup() {
    local pid mounts
    # Whatever the command left running in the root (a FUSE server, say)
    # would hold its mounts.
    for pid in /proc/[0-9]*; do
      [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "${pid#/proc/}" 2>/dev/null || true
    done
    # Deepest first, so that /dev/pts goes before /dev and the root last.
    mounts=$(awk -v root="$root" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r)
    for m in $mounts; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  }
  trap cleanup EXIT
  # The root a mount point of its own, as on a real machine: the tests
  # that make mount namespaces of theirs change the propagation of "/".
  mount --bind "$root" "$root"
  for m in proc sys dev dev/pts; do
    mount --bind "/$m" "$root/$m"
  done
  [ -c "$root/dev/fuse" ] || say "note: no /dev/fuse on this machine, so the FUSE tests will skip"
  # A login shell's environment, nothing of ours.
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/fenwix && $command" </dev/null
  exit
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[ "${1:-}" = --keep ] && { keep=1; shift; }
[ "$(id -u)" = 0 ] || { echo "check-fresh-machine: needs root (mmdebstrap, chroot, mount)" >&2; exit 1; }
dir=${1:-$(mktemp -d /var/tmp/fenwix-fresh.XXXXXX)}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
say() { echo "check-fresh-machine: $*"; }

# --- The README's two commands, as written there.
mapfile -t commands < <(sed -n '/^## Two commands/,/^## /p' "$repo/README.md" |
                        sed -n '/^```sh$/,/^```$/p' | grep -v '^```')
[ ${#commands[@]} = 2 ] || { say "expected two commands under '## Two commands' in README.md, found ${#commands[@]}" >&2; exit 1; }

command -v mmdebstrap >/dev/null || {
  say "installing mmdebstrap"
  apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q mmdebstrap >/dev/null
}

# The Debian mirror and the few apt settings this machine reaches it with.
mirror=$( { cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
              awk 'BEGIN { RS = "" } $0 ~ /(^|\n)Types:[^\n]*deb( |\n|$)/ &&
                   match($0, /(^|\n)Suites:[^\n]*/) && substr($0, RSTART, RLENGTH) ~ /[ :]bookworm( |$)/ &&
                   match($0, /(^|\n)URIs:[ ]*[^ \n]+/) {
                     uri = substr($0, RSTART, RLENGTH); sub(/.*URIs:[ ]*/, "", uri); print uri }'
            grep -hs -E '^deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
              sed -E 's/\[[^]]*\]//' | awk '$3 == "bookworm" { print $2 }'
          } | head -n 1 || true)
[ -n "$mirror" ] || { say "no bookworm entry in apt's sources to take the mirror from" >&2; exit 1; }
aptopts=()
while IFS= read -r line; do
  aptopts+=(--aptopt="$line")
done < <(apt-config dump | grep -E '^Acquire::(https?::Proxy|Check-Valid-Until|Check-Date) ')

roots=()
unmounted_or_stop() { # ROOT: refuses to go on while anything is mounted under it here
  if awk -v root="$1" '$5 == root || index($5, root "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    say "still mounted under $1, so it is left in place:" >&2
    awk -v root="$1" '$5 == root || index($5, root "/") == 1 { print "  " $5 }' /proc/self/mountinfo >&2
    return 1
  fi
}
remove_roots() {
  local r
  [ "$keep" = 1 ] && return
  for r in "${roots[@]}"; do
    [ -d "$r" ] || continue
    unmounted_or_stop "$r" && rm -rf "$r"
  done
}
trap remove_roots EXIT

clean=$dir/clean-root
roots+=("$clean")
start=$(date +%s)
say "making a clean bookworm root in $clean"
mmdebstrap --variant=apt "${aptopts[@]}" bookworm "$clean" "$mirror" >"$dir/mmdebstrap.log" 2>&1 ||
  { tail -n 20 "$dir/mmdebstrap.log"; say "mmdebstrap failed (log: $dir/mmdebstrap.log)" >&2; exit 1; }
say "root made in $(( $(date +%s) - start )) s, $(chroot "$clean" dpkg-query -W | wc -l) packages, $(du -sh "$clean" | cut -f1)"
git clone -q "$repo" "$clean/root/fenwix"
git -C "$clean/root/fenwix" checkout -q --detach "$(git -C "$repo" rev-parse HEAD)"
say "cloned $(git -C "$repo" log -1 --format='%h %s')"
[ -z "$(git -C "$repo" status --porcelain)" ] || say "note: the checkout has uncommitted changes; the clone has only the last commit"

failures=0
for i in 0 1; do
  command=${commands[$i]}
  root=$dir/root-$((i + 1))
  roots+=("$root")
  cp -a "$clean" "$root"
  chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$dir/packages-before"
  log=$dir/command-$((i + 1)).log
  say "running: $command (log: $log)"
  start=$(date +%s)
  status=0
  unshare --mount --propagation private bash "$0" --inside "$root" "$command" >"$log" 2>&1 || status=$?
  took=$(( $(date +%s) - start ))
  unmounted_or_stop "$root" || exit 1
  chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$dir/packages-after"
  added=$(comm -13 "$dir/packages-before" "$dir/packages-after" | wc -l)
  named=$(grep -hE '^(demo|install-test-deps): (installing|could not install|not installed)' "$log" || true)
  say "  status $status after ${took} s; $added packages installed, $(du -sh "$root" | cut -f1) in the root"
  [ -z "$named" ] || echo "$named" | sed 's/^/    /'
  # What could not run: skipped-tests.sh's lists and the SKIPPED lines.
  awk '/^skipped: [0-9]+ tests could not run here:$/ { list = 1; print; next }
       list && /^  / { print; next } { list = 0 } /SKIPPED/' "$log" | sed 's/^/    /'
  tail -n 3 "$log" | sed 's/^/    | /'
  [ "$status" = 0 ] || failures=$((failures + 1))
done
rm -f "$dir/packages-before" "$dir/packages-after"
if [ "$failures" = 0 ]; then
  say "both README commands passed on a clean Debian 12 (logs in $dir)"
else
  say "$failures of the README's commands failed (logs in $dir)" >&2
fi
exit $((failures > 0))
