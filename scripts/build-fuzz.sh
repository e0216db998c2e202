#!/usr/bin/env bash
# Configures (once) and builds every fuzz target into build-fuzz/ with clang, libFuzzer and
# the address and undefined-behaviour sanitisers, as README.md's fuzzing recipe does. CI runs
# it after the tests, so that code clang refuses cannot land. Incremental after the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build-fuzz/build.ninja ]; then
  F="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILLMOOR_FUZZ=ON -DQUILLMOOR_BUILD_TESTS=OFF -DQUILLMOOR_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE= -DCMAKE_C_FLAGS_RELEASE= \
    -DCMAKE_CXX_FLAGS="$F" -DCMAKE_C_FLAGS="$F"
fi
# QUILLMOOR_JOBS limits the parallel jobs on a shared machine.
cmake --build build-fuzz --target fuzz_targets -j "${QUILLMOOR_JOBS:-$(nproc)}"
