#!/usr/bin/env bash
# The floors of the sources, as CONTRIBUTING.md lays them out: every
# #include "FOLDER/..." of a file under src/ names its own folder or one
# that its floor may use. A file that reaches up or sideways (the engine
# into the questions, say) is named with the line.
# Arguments: BINARY SOURCE_DIR.
set -u
src=$(realpath "$2")/src
declare -A may=(
  [text]="text"
  [platform]="platform text"
  [job]="job platform text"
  [split]="split job platform text"
  [console]="console job platform text"
  [run]="run split console job platform text"
  [main.cc]="platform run"
)
failures=0
files=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  floor=${rel%%/*}
  if [ -z "${may[$floor]+set}" ]; then
    echo "FAIL: $rel is in src/$floor, which CONTRIBUTING.md does not place"
    failures=$((failures + 1))
    continue
  fi
  files=$((files + 1))
  while IFS=: read -r line target; do
    used=${target%%/*}
    if [ "$used" = "$target" ] || ! [[ " ${may[$floor]} " == *" $used "* ]]; then
      echo "FAIL: src/$rel:$line includes \"$target\", above or beside its floor ($floor may include: ${may[$floor]})"
      failures=$((failures + 1))
    fi
  done < <(grep -n '^#include "' "$file" | sed -E 's/^([0-9]+):#include "([^"]*)".*/\1:\2/')
done < <(find "$src" -type f \( -name '*.cc' -o -name '*.h' \) -print0 | sort -z)
[ "$files" -gt 0 ] || { echo "FAIL: no sources under $src"; exit 1; }
[ "$failures" = 0 ] && echo "the includes of $files source files keep to their floors"
exit $((failures > 0))
