#!/usr/bin/env bash
# Builds the runtime benchmark (Release, own build folder) and prints our times against PyTorch's.
# Usage: bench/runtime/run_bench.sh [runs per configuration]
set -euo pipefail
cd "$(dirname "$0")/../.."
DIR=build/bench-runtime
cmake -S . -B "$DIR" -DUSE_OWN_NCNN=ON -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$DIR" --target runtime_bench -j"${JOBS:-4}" >/dev/null
exec /usr/bin/python3 bench/runtime/run_bench.py "$DIR/bench/runtime/runtime_bench" "${1:-7}"
