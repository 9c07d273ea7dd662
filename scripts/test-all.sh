#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; checks that the C and C++
# sources are as .clang-format has them; then fuzzes the command line, the
# size text and the questions for a minute. Ends non-zero on any failure.
# With --quick, for daily work: the optimised build's tests and the format
# check only.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=(release asan)
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1; presets=(release) ;;
  *) echo "usage: bash scripts/test-all.sh [--quick]" >&2; exit 2 ;;
esac
bash scripts/install-test-deps.sh
for preset in "${presets[@]}"; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" | tee "build/$preset/ctest.log"
  bash scripts/skipped-tests.sh "build/$preset" "build/$preset/ctest.log"
done

# Every C and C++ file of the program, the tests, the fuzz target and the
# benchmarks, against .clang-format. A deviation fails the run, but only at
# its end, so that one stray blank does not keep the fuzzing from running.
check_format() {
  echo "=== format ==="
  if ! command -v clang-format >/dev/null; then
    echo "format: SKIPPED, no clang-format (scripts/install-test-deps.sh installs it as root)"
    return 0
  fi
  local files=()
  mapfile -d '' files < <(find src tests fuzz bench -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
    -print0 | sort -z)
  mkdir -p build
  if clang-format --dry-run -Werror "${files[@]}" 2>build/format.log; then
    echo "format: ${#files[@]} files as .clang-format has them ($(clang-format --version))"
    return 0
  fi
  local deviating
  deviating=$(grep -o '^[^:]*:[0-9]*:[0-9]*: error' build/format.log | cut -d: -f1 | sort -u)
  echo "$deviating" | sed 's/^/  /'
  echo "format: FAILED, $(echo "$deviating" | wc -l) files deviate from .clang-format" \
       "(details in build/format.log; clang-format -i FILE... puts them right)"
  return 1
}

run_fuzz() {
  echo "=== fuzz ==="
  if ! command -v clang++ >/dev/null; then
    echo "fuzz: SKIPPED, no clang++ for libFuzzer"
    return 0
  fi
  if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
       clang++ -x c++ -fsanitize=fuzzer - -o /tmp/fenwix-fuzz-probe.$$ 2>/dev/null; then
    echo "fuzz: SKIPPED, clang++ has no libFuzzer runtime"
    return 0
  fi
  rm -f /tmp/fenwix-fuzz-probe.$$
  # Called from a list with ||, where set -e does not hold: each step says.
  cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null || return 1
  cmake --build build/fuzz -j8 || return 1
  mkdir -p build/fuzz/found
  # New inputs go to build/fuzz/found; the seeds in fuzz/corpus stay as they are.
  if ! build/fuzz/fenwix_fuzz -max_total_time=60 -timeout=10 -print_final_stats=1 \
       -artifact_prefix=build/fuzz/ build/fuzz/found fuzz/corpus \
       >build/fuzz/fuzz.log 2>&1; then
    tail -n 80 build/fuzz/fuzz.log
    echo "fuzz: FAILED (the input is in build/fuzz/; full log build/fuzz/fuzz.log)"
    return 1
  fi
  tail -n 12 build/fuzz/fuzz.log
}

status=0
check_format || status=1
if [ "$quick" = 1 ]; then
  echo "quick: SKIPPED the asan build and the fuzzing (run without --quick for them)"
else
  run_fuzz || status=1
fi
exit "$status"
