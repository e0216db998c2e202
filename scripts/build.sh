#!/usr/bin/env bash
# Configures (once) and builds everything into build/. Incremental after the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
# QUILLMOOR_JOBS limits the parallel jobs on a shared machine.
cmake --build build -j "${QUILLMOOR_JOBS:-$(nproc)}"
