#!/usr/bin/env bash
# The pairing of the whole-run benchmark: every archive given decompressed with zcat and its
# lines appended by mawk (awk when mawk is missing) to one file per day, DAY.txt in the current
# directory, the day read from the "[dd/Mon/yyyy:" field of a common or combined log line.
# Usage: zcat_mawk_split.sh ARCHIVE...
set -euo pipefail
awk_program=awk
if command -v mawk >/dev/null 2>&1; then awk_program=mawk; fi
zcat -- "$@" | "$awk_program" '
  {
    at = index($0, "[")
    day = substr($0, at + 8, 4) substr($0, at + 4, 3) substr($0, at + 1, 2)
    if (day != open_day) {
      if (open_day != "") close(open_day ".txt")
      open_day = day
    }
    print >> (day ".txt")
  }'
