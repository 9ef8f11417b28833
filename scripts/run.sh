#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"

if [ -x build/src/velmora ]; then
  exec build/src/velmora "$@"
fi
echo "Built everything; the Velmora program itself is not part of this build yet."
