#!/usr/bin/env bash
# Installs the Debian packages that building and testing Ketra need, when some are missing.
# The required ones must be there (as root they are installed, otherwise a missing one is an
# error); the optional ones (tmux, strace, logrotate, debhelper: some tests need them and skip
# without them; mawk: the whole-run benchmark's awk pairing, which falls back to awk) are
# installed when run as root and otherwise only mentioned. lintian, which the package's lint
# test needs, is left out: it pulls in about 150 packages; so are the benchmarks' baselines
# igzip (package isal) and fio (`apt-get install isal fio`): whole_run_bench says when one is
# missing.
set -euo pipefail
required=(g++ cmake make zlib1g-dev libisal-dev libgtest-dev gzip)
optional=(tmux strace mawk logrotate debhelper)

# The packages of "$@" that are not installed.
missing_of() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      echo "$package"
  done
}

mapfile -t missing_required < <(missing_of "${required[@]}")
mapfile -t missing_optional < <(missing_of "${optional[@]}")

if [ "$(id -u)" -ne 0 ]; then
  if [ "${#missing_optional[@]}" -gt 0 ]; then
    echo "optional packages not installed: ${missing_optional[*]}" \
      "(the tests that need them skip; run as root to install them)" >&2
  fi
  if [ "${#missing_required[@]}" -gt 0 ]; then
    echo "missing packages: ${missing_required[*]} (run as root to install them)" >&2
    exit 1
  fi
  exit 0
fi

if [ "${#missing_required[@]}" -eq 0 ] && [ "${#missing_optional[@]}" -eq 0 ]; then exit 0; fi
# A failed update is left to the installs: the optional ones may not stop the script.
apt-get update -qq || echo "apt-get update failed" >&2
if [ "${#missing_required[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing_required[@]}"
fi
# One at a time: an optional package this machine cannot have does not stop the others.
for package in "${missing_optional[@]}"; do
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" ||
    echo "optional package $package could not be installed; the tests that need it skip" >&2
done
