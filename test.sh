#!/usr/bin/env bash
# Installs what is missing, builds the normal tree and two sanitizer trees,
# and runs every test in the first two and the threaded tests in the
# ThreadSanitizer tree.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

# One comma-decimal locale proves that written numbers do not follow the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [[ $(id -u) -eq 0 ]]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  else
    sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
fi

jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVY_SANITIZE=ON
cmake --build build-asan -j"$jobs"

# The libraries and the tests that run threads, with ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVY_TSAN=ON
cmake --build build-tsan -j"$jobs"

echo "== tests (normal tree) =="
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== tests (ASan + UBSan tree) =="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== tests (ThreadSanitizer tree) =="
# Each test carries its TSAN_OPTIONS: a report fails it, and only frames of
# third-party libraries are suppressed.
ctest --test-dir build-tsan --output-on-failure -j"$jobs"
