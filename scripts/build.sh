#!/usr/bin/env bash
# Configures (once) and builds everything into build/. Incremental after the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
# QUILLMOOR_JOBS limits the parallel jobs on a shared machine.
if ! cmake --build build -j "${QUILLMOOR_JOBS:-$(nproc)}"; then
  # A cold build needs about 1.5 GB of disk and 2 GB of memory a job; say what this machine had.
  echo "The build failed. Disk and memory on this machine:" >&2
  df -h . "${TMPDIR:-/tmp}" >&2 || true
  free -m >&2 || true
  exit 1
fi
