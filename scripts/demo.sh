#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs its main job on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh all
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"
echo "Built. The console front end is not in place yet."
