# What the benchmark scripts share, sourced by them: GNU time where it is
# to be had, the release binary built apart from the tests, a work folder
# removed at every ending, and the median of a column of numbers.

# bench_setup REPO NAME: sets gnutime (empty without GNU time), fenwix (the
# binary built in REPO/build/bench) and work (a fresh folder named after
# NAME under $TMPDIR, or REPO/build, so that inputs and outputs share one
# filesystem), and enters the work folder.
bench_setup() {
  local repo=$1 name=$2
  gnutime=/usr/bin/time
  "$gnutime" -f %M true >/dev/null 2>&1 || gnutime=
  local build="$repo/build/bench"
  echo "building the release binary in $build ..." >&2
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=g++ -DFENWIX_TESTS=OFF >/dev/null
  cmake --build "$build" --target fenwix -j"$(nproc)" >/dev/null
  fenwix="$build/fenwix"
  local base=${TMPDIR:-$repo/build}
  mkdir -p "$base"
  work=$(mktemp -d "$base/fenwix-$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
  cd "$work"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
