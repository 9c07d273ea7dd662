#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Ends non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-test-deps.sh
for preset in release asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
