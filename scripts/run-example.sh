#!/usr/bin/env bash
# Installs what the build needs, builds Ketra, and runs it on a fresh copy of examples/ in
# run/example (the repository itself stays clean). Run it twice to see the ledger at work.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target ketra
mkdir -p run
if [ ! -d run/example ] || [ "${1:-}" = "--fresh" ]; then
  rm -rf run/example
  cp -r examples run/example
fi
cd run/example
../../build/ketra
