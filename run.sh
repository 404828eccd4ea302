#!/usr/bin/env bash
# Installs what is missing, builds, and starts the operator's program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

program=build/bin/Veyra_Utility
if [[ ! -x "$program" ]]; then
  echo "error: $program was not built" >&2
  exit 1
fi

# The program needs a display. Without one (a server or container with no
# desktop) say how to get a virtual one instead of letting Qt fail.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "Veyra_Utility is built ($program), but no display was found:" >&2
  echo "neither DISPLAY nor WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set." >&2
  echo "On a machine without a desktop, run it on a virtual display:" >&2
  echo "    xvfb-run -a ./run.sh" >&2
  echo "(xvfb-run comes with the Debian package xvfb.)" >&2
  exit 1
fi
exec "$program" "$@"
