#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillmoor with any image files given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ./build/bin/quillmoor "$@"
