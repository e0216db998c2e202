#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer.
#
#   bash scripts/build-fuzz.sh           build-fuzz/: with the address and undefined-behaviour
#                                        sanitisers, as README.md's fuzzing recipe does
#   bash scripts/build-fuzz.sh --check   build-clang/: unoptimised and unsanitised, only to prove
#                                        that clang compiles and links everything the targets
#                                        use, with its warnings as errors (CI runs this after
#                                        the tests)
#
# Configures once; incremental after the first run. QUILLMOOR_JOBS limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${1:-}" = "--check" ]; then
  dir=build-clang
  F="-O0 -fsanitize=fuzzer-no-link"
  werror=ON
else
  dir=build-fuzz
  F="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  werror=OFF
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILLMOOR_FUZZ=ON -DQUILLMOOR_BUILD_TESTS=OFF -DQUILLMOOR_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE= -DCMAKE_C_FLAGS_RELEASE= \
    -DCMAKE_CXX_FLAGS="$F" -DCMAKE_C_FLAGS="$F"
fi
# Set on every run, so that a folder configured before the option existed takes it too.
cmake -S . -B "$dir" -DQUILLMOOR_WERROR="$werror" > /dev/null
cmake --build "$dir" --target fuzz_targets -j "${QUILLMOOR_JOBS:-$(nproc)}"
