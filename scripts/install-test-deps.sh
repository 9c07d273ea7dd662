#!/usr/bin/env bash
# Installs the Debian packages that the tests use and a fresh machine may
# lack. Needs root and apt-get; without them it says what is missing and the
# tests that need it report themselves skipped.
set -u
packages=(
  coreutils   # GNU split, the peer the plain splits are compared with
  util-linux  # unshare and mount for the small-disk tests
  groff-base  # groff, to check that the manual page renders cleanly
  mandoc      # mandoc -T lint, a second, stricter check of the page
  man-db      # man, to find the installed page under a prefix
  dpkg-dev    # dpkg-shlibdeps, for the dependencies of the Debian package
  mount       # losetup for the floppy images
  exfatprogs  # mkfs.exfat: 1.44 MB floppy images
  exfat-fuse  # mounting them without a kernel driver
  fuse3       # fusermount3
  libfuse3-dev  # the tests' own fault-serving filesystem
  pkg-config  # finding libfuse3
  tmux        # a terminal's screen, for the tests of the progress line
  clang       # libFuzzer targets
  clang-format  # the format check of the sources
  libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "install-test-deps: not root or no apt-get; missing: ${missing[*]} (tests that need them will be skipped)"
  exit 0
fi
echo "install-test-deps: installing ${missing[*]}"
apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null \
  || echo "install-test-deps: could not install ${missing[*]} (tests that need them will be skipped)"
exit 0
