#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then fuzzes the command
# line, the size text and the questions for a minute. Ends non-zero on any
# failure. With --quick, for daily work: the optimised build's tests only.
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

if [ "$quick" = 1 ]; then
  echo "quick: SKIPPED the asan build and the fuzzing (run without --quick for them)"
  exit 0
fi
echo "=== fuzz ==="
if ! command -v clang++ >/dev/null; then
  echo "fuzz: SKIPPED, no clang++ for libFuzzer"
  exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /tmp/fenwix-fuzz-probe.$$ 2>/dev/null; then
  echo "fuzz: SKIPPED, clang++ has no libFuzzer runtime"
  exit 0
fi
rm -f /tmp/fenwix-fuzz-probe.$$
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j8
mkdir -p build/fuzz/found
# New inputs go to build/fuzz/found; the seeds in fuzz/corpus stay as they are.
if ! build/fuzz/fenwix_fuzz -max_total_time=60 -timeout=10 -print_final_stats=1 \
     -artifact_prefix=build/fuzz/ build/fuzz/found fuzz/corpus \
     >build/fuzz/fuzz.log 2>&1; then
  tail -n 80 build/fuzz/fuzz.log
  echo "fuzz: FAILED (the input is in build/fuzz/; full log build/fuzz/fuzz.log)"
  exit 1
fi
tail -n 12 build/fuzz/fuzz.log
