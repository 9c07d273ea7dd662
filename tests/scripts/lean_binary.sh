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

# A file's pages are mapped 64 KiB around each one a run first touches, so
# a C library call that lies apart from the others costs every run that
# makes it up to 64 KiB. These have their own way in the program: directory
# streams (getdents64), sysconf (getpagesize), strtol and atoi (the
# program's digits), renameat2 and sched_getaffinity (syscall), and, on
# x86-64 with GCC, memcpy, memmove and memset (written in line).
imports=$(nm -D --undefined-only "$bin" | awk '{ sub(/@.*/, "", $2); print $2 }')
apart='opendir fdopendir readdir closedir sysconf strtol strtoll strtoul atoi atol renameat2 sched_getaffinity'
if [ "$(uname -m)" = x86_64 ] &&
  readelf -p .comment "$bin" 2>/dev/null | grep -q 'GCC' &&
  ! readelf -p .comment "$bin" 2>/dev/null | grep -q 'clang'; then
  apart="$apart memcpy memmove memset"
fi
for call in $apart; do
  if grep -qx "$call" <<<"$imports"; then
    echo "FAIL: the binary calls $call of the C library"
    fail=1
  fi
done

# A few KiB of initialised data are the C library's and the program's
# pointers; a table with a non-zero default would be tens of KiB.
data=$(size "$bin" | awk 'NR == 2 { print $2 }')
if [ "$data" -gt 16384 ]; then
  echo "FAIL: $data bytes of initialised data (at most 16384)"
  fail=1
fi

[ "$fail" = 0 ] && echo "no C++ runtime in the binary, none of the C library calls that lie apart; $data bytes of initialised data"
exit "$fail"
