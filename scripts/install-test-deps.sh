#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests use, where they
# are missing, and says which. Without the build's own packages nothing can
# be tested, so when one of them is missing and cannot be installed (not
# root, no apt-get, or apt-get fails) this ends non-zero with one line
# naming them. Each of the others is installed on its own if the lot cannot
# be, so that one the distribution lacks keeps back only itself; a test
# that needs a missing one reports itself skipped.
set -u
required=(
  cmake
  make
  g++
  libgtest-dev  # GoogleTest, for the unit and end-to-end tests
  nettle-dev    # SHA-256 for the join and the check, MD5 for the recovery sets (brings libnettle8)
)
optional=(
  coreutils   # GNU split, the peer the plain splits are compared with
  util-linux  # unshare and mount for the small-disk tests
  groff-base  # groff, to check that the manual page renders cleanly
  bsdextrautils  # col, to read the rendered page as plain text
  mandoc      # mandoc -T lint, a second, stricter check of the page
  7zip        # 7zz t, a second tool that checks a checksum list
  man-db      # man, to find the installed page under a prefix
  dpkg-dev    # dpkg-shlibdeps, for the dependencies of the Debian package
  lintian     # checks the Debian package against the policy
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
  par2        # par2cmdline, which verifies and repairs the recovery sets
  libisal2    # ISA-L's CRC-32, held to zlib's by the unit tests
)
say() { echo "install-test-deps: $*"; }

if ! command -v dpkg-query >/dev/null; then
  say "not a Debian system; make sure these are installed: ${required[*]} (and for more tests: ${optional[*]})"
  exit 0
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing() { local p; for p in "$@"; do installed "$p" || echo "$p"; done; }
mapfile -t missing_required < <(missing "${required[@]}")
mapfile -t missing_optional < <(missing "${optional[@]}")
missing_all=("${missing_required[@]}" "${missing_optional[@]}")
[ ${#missing_all[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  if [ ${#missing_required[@]} -gt 0 ]; then
    say "the build needs ${missing_required[*]}; as root: apt-get install ${missing_all[*]}" >&2
    exit 1
  fi
  say "not root, so not installing ${missing_optional[*]} (the tests that need them will say they are skipped)"
  exit 0
fi

log=$(mktemp -t fenwix-apt.XXXXXX)
apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" >>"$log" 2>&1
}
say "installing ${missing_all[*]}"
apt-get update -q >>"$log" 2>&1 || say "apt-get update failed; trying with the package lists there are"
if ! apt_install "${missing_all[@]}"; then
  say "not all at once; one by one"
  for p in "${missing_all[@]}"; do
    if apt_install "$p"; then say "installed $p"; else say "could not install $p"; fi
  done
fi

mapfile -t still_required < <(missing "${required[@]}")
mapfile -t still_optional < <(missing "${optional[@]}")
if [ ${#still_required[@]} -gt 0 ]; then
  say "cannot build or test without ${still_required[*]} (apt-get's log: $log)" >&2
  exit 1
fi
if [ ${#still_optional[@]} -gt 0 ]; then
  say "not installed: ${still_optional[*]} (the tests that need them will say they are skipped; apt-get's log: $log)"
else
  rm -f "$log"
  say "all installed"
fi
exit 0
