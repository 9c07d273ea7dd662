#!/usr/bin/env bash
# The README's first command: builds the program (without the tests) into
# build/quick, splits a sample of 300000 numbered lines into pieces of at
# most 500 K that end on line ends, in demo/, and shows that the pieces
# join back. On a machine without the build tools it installs them first
# when run as root with apt-get, and otherwise names them and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tools the build runs, each with the Debian package that brings it.
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v c++ >/dev/null || command -v g++ >/dev/null || missing+=(g++)
# The header of the SHA-256 library that the join and the check load.
[ -f /usr/include/nettle/sha2.h ] || missing+=(nettle-dev)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "demo: the build needs ${missing[*]}; install them (as root: apt-get install ${missing[*]}) and run this again" >&2
    exit 1
  fi
  echo "demo: installing ${missing[*]} with apt-get"
  log=$(mktemp -t fenwix-demo-apt.XXXXXX)
  if ! { apt-get update -q && DEBIAN_FRONTEND=noninteractive \
           apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "demo: apt-get could not install ${missing[*]} (its log: $log)" >&2
    exit 1
  fi
  rm -f "$log"
fi

cmake -S . -B build/quick -DFENWIX_TESTS=OFF
cmake --build build/quick -j4
mkdir -p demo
cd demo
# Pieces of an earlier run would stop this one: /X never overwrites.
rm -f PART.[0-9][0-9][0-9]
seq 1 300000 > sample.txt
../build/quick/fenwix sample.txt PART /S500K/L/X
ls -l PART.[0-9][0-9][0-9]
cat PART.[0-9][0-9][0-9] | cmp - sample.txt
echo "the pieces join back to sample.txt"
