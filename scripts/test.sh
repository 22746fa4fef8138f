#!/usr/bin/env bash
# Installs what the build needs (when run as root), builds Ketra, and runs the whole test suite;
# then names the tests that skipped, each with the reason it gave (a tool or device missing).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release ${KETRA_CMAKE_FLAGS:-} >/dev/null
cmake --build build -j "$(nproc)"
cd build
status=0
ctest --output-on-failure -j "$(nproc)" || status=$?
log=Testing/Temporary/LastTest.log
if grep -q ': Skipped$' "$log" 2>/dev/null; then
  echo "Skipped, and why:"
  # GoogleTest writes "FILE:LINE: Skipped" and then the reason on the next line.
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
       reason && NF { print "  " name ": " $0; reason = 0 }
       /: Skipped$/ { reason = 1 }' "$log"
fi
echo "Test output lies in $PWD/Testing/Temporary/LastTest.log; look there for a failed test's" \
  "messages (ctest exit status $status)."
exit "$status"
