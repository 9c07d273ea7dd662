#!/usr/bin/env bash
# What the program costs at every start beyond its own code: none of the
# C++ runtime (its unwinder, demangler and exception support come with the
# first thing that needs them, and are mapped and relocated at each run),
# and no large initialised data, which is loaded whole where zeroed data
# costs nothing until used. Usage: lean_binary.sh BINARY SOURCE_DIR
set -u
bin=$1
if ! command -v nm >/dev/null || ! command -v size >/dev/null; then
  echo "skipped: nm and size (binutils) are needed"
  exit 77
fi
symbols=$(nm "$bin" 2>/dev/null)
if [ -z "$symbols" ]; then
  echo "skipped: the binary has no symbol table (stripped)"
  exit 77
fi
if grep -q '__asan_init\|__ubsan_' <<<"$symbols"; then
  echo "skipped: a sanitizer build links its own runtime"
  exit 77
fi
fail=0

runtime=$(grep -E ' (_Unwind_[A-Za-z]+|__gxx_personality_v0|__cxa_demangle|__cxa_throw|__cxa_begin_catch|_ZSt9terminatev)$' <<<"$symbols")
if [ -n "$runtime" ]; then
  echo "FAIL: parts of the C++ runtime are linked in:"
  echo "$runtime" | head -5
  fail=1
fi
if nm -D "$bin" | grep -q 'libstdc++\|GLIBCXX\|CXXABI'; then
  echo "FAIL: the binary asks for the C++ runtime at load time"
  fail=1
fi

# A few KiB of initialised data are the C library's and the program's
# pointers; a table with a non-zero default would be tens of KiB.
data=$(size "$bin" | awk 'NR == 2 { print $2 }')
if [ "$data" -gt 16384 ]; then
  echo "FAIL: $data bytes of initialised data (at most 16384)"
  fail=1
fi

[ "$fail" = 0 ] && echo "no C++ runtime in the binary; $data bytes of initialised data"
exit "$fail"
