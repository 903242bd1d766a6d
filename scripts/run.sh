#!/usr/bin/env bash
# Builds everything and starts the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
echo "Kelvane's windows are not built yet; the device link and the emulator are." >&2
