#!/usr/bin/env bash
# After a ctest run: one line for each test that did not run, with the
# reason the test gave, so that a skip on a machine without FUSE, root or
# some tool is seen and not taken for a pass.
# Arguments: BUILD_DIR CTEST_OUTPUT (ctest's printout, saved).
set -u
build=$1
printout=$2
log=$build/Testing/Temporary/LastTest.log
mapfile -t names < <(sed -n '/^The following tests did not run:/,/^$/p' "$printout" |
                     sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p')
[ ${#names[@]} -eq 0 ] && exit 0
echo "skipped: ${#names[@]} tests could not run here:"
for name in "${names[@]}"; do
  # The reason: the line after googletest's "Skipped", else the script's
  # "skipped:" line, else the last line of output.
  reason=$(awk -v name="$name" '
    /^[0-9]+\/[0-9]+ Testing: / { mine = (substr($0, index($0, ": ") + 2) == name); next }
    !mine { next }
    /^Output:$/ { inside = 1; getline; next }
    /^<end of output>$/ { inside = 0 }
    !inside { next }
    after { reason = $0; after = 0; found = 1 }
    found { next }
    /: Skipped$/ { after = 1; next }
    tolower($0) ~ /^skip(ped)?:/ { reason = $0; found = 1; next }
    $0 != "" { last = $0 }
    END { print (found ? reason : last) }' "$log")
  echo "  $name: ${reason:-no reason given}"
done
