#!/usr/bin/env bash
# Every command that CONTRIBUTING.md shows in a ```sh block, taken from the
# guide itself and run in order in a clean copy of the source tree, so the
# guide cannot drift from the build. A command that would take minutes
# here runs as its stand-in below, the same command on a smaller scale;
# a stand-in whose command the guide no longer shows is a failure too.
# Commands that need a tool this machine lacks (clang with libFuzzer,
# clang-format, script) say that they are skipped.
# Arguments: BINARY SOURCE_DIR.
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
guide=$src/CONTRIBUTING.md
# The guide's commands build both presets themselves: one run of this test
# is enough, and the sanitizer build's run leaves it to the optimised one.
if grep -qs '^FENWIX_SANITIZE:BOOL=ON' "$(dirname "$bin")/CMakeCache.txt"; then
  echo "skipped: run by the release build's tests"
  exit 77
fi
for tool in cmake tar; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
[ -f "$guide" ] || { echo "FAIL: no CONTRIBUTING.md"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

declare -A standin=(
  # A minute of fuzzing: five seconds show that it runs.
  ["mkdir -p build/fuzz/found && build/fuzz/fenwix_fuzz -max_total_time=60 -artifact_prefix=build/fuzz/ build/fuzz/found fuzz/corpus"]="mkdir -p build/fuzz/found && build/fuzz/fenwix_fuzz -max_total_time=5 -artifact_prefix=build/fuzz/ build/fuzz/found fuzz/corpus"
  # The sanitizer build of the unit tests alone: the one test asked for is
  # among them, and the rest of the build is the same code again.
  ["cmake --preset asan && cmake --build --preset asan && ctest --preset asan -R ProgressText"]="cmake --preset asan && cmake --build --preset asan --target fenwix_unit_tests && ctest --preset asan -R ProgressText"
  # The benchmarks with one round of small inputs.
  ["bash bench/compare.sh --quick"]="bash bench/compare.sh --quick --rounds 1 --sizes 4M"
  ["bash bench/progress.sh --quick"]="bash bench/progress.sh --quick --rounds 1 --sizes 4M"
)

commands=$(awk '
  /^[[:space:]]*```/ {
    if (inblock) { inblock = 0 } else if ($0 ~ /```sh[[:space:]]*$/) { inblock = 1 }
    next
  }
  inblock' "$guide" | grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#')
[ -n "$commands" ] || { echo "FAIL: no sh commands in CONTRIBUTING.md"; exit 1; }
for shown in "${!standin[@]}"; do
  grep -qxF -- "$shown" <<<"$commands" || fail "a stand-in for a command the guide no longer shows: $shown"
done

have_fuzzer() {
  command -v clang++ >/dev/null &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
      clang++ -x c++ -fsanitize=fuzzer - -o "$work/probe" 2>/dev/null
}
# Why a command cannot run here, or nothing.
cannot_run() {
  case "$1" in
    *fuzz*) have_fuzzer || echo "no clang++ with libFuzzer" ;;
    clang-format*) command -v clang-format >/dev/null || echo "no clang-format" ;;
    *bench/progress.sh*) command -v script >/dev/null || echo "no script(1)" ;;
  esac
}

# The guide's prose names the test command and its quick mode, which run
# this very suite: here only that the script takes the option.
grep -qF 'bash scripts/test-all.sh --quick' "$guide" ||
  fail "CONTRIBUTING.md does not name the quick mode of the test command"
usage=$(bash "$src/scripts/test-all.sh" --no-such-option 2>&1 </dev/null)
[ $? = 2 ] && grep -qF -- '[--quick]' <<<"$usage" ||
  fail "scripts/test-all.sh does not take --quick: $usage"

mkdir "$work/tree"
(cd "$src" && tar --exclude=./build --exclude=./demo --exclude=./.git -cf - .) |
  tar -xf - -C "$work/tree"
count=0
while IFS= read -r cmd; do
  count=$((count + 1))
  run=${standin[$cmd]:-$cmd}
  why=$(cannot_run "$cmd")
  if [ -n "$why" ]; then
    echo "skipped ($why): $cmd"
    continue
  fi
  echo "running: $run"
  (cd "$work/tree" && bash -e -c "$run") </dev/null >"$work/log" 2>&1 ||
    { tail -n 40 "$work/log"; fail "the guide's command failed: $cmd"; }
done <<<"$commands"

[ "$failures" = 0 ] && echo "all $count commands of CONTRIBUTING.md ran"
exit $((failures > 0))
