#!/usr/bin/env bash
# Installs what is missing, builds, and starts the operator's program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

program=build/bin/Veyra_Utility
if [[ ! -x "$program" ]]; then
  echo "The operator's program Veyra_Utility is not built yet; the libraries and tests are."
  exit 0
fi
exec "$program" "$@"
