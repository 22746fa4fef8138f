#!/usr/bin/env bash
# Installs what the build needs, builds Ketra, and runs it on a fresh copy of the example path
# file and logs of examples/ in run/example (the repository itself stays clean). Run it twice to
# see the ledger at work.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target ketra
mkdir -p run
if [ ! -d run/example ] || [ "${1:-}" = "--fresh" ]; then
  rm -rf run/example
  mkdir run/example
  cp -r examples/ketra.pfd examples/logs run/example/
fi
cd run/example
status=0
../../build/ketra || status=$?
report="no error report"
if [ -e ketra.err ]; then report="the error report ketra.err"; fi
echo "Exit status $status. The output lies in $PWD: the day files YYYYMMDD.dls," \
  "the ledger ketra.shn, the fingerprints ketra.fpr, the run log ketra.log; $report."
exit "$status"
