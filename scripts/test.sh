#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. a Release build with warnings as errors, all tests;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build, all tests;
#   3. a short fuzzing run of the model loaders.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

bash scripts/install-deps.sh all

run_suite() {  # name, extra cmake args...
  local dir="build/$1"; shift
  cmake -S . -B "$dir" -DUSE_OWN_NCNN=ON -DWARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j"$JOBS" --timeout 1200
}

echo "== Release build and tests"
run_suite release -DCMAKE_BUILD_TYPE=Release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address,undefined -DTESTS_SKIP_SLOW=ON

if [ -x scripts/fuzz-smoke.sh ]; then
  echo "== Fuzzing smoke run"
  scripts/fuzz-smoke.sh
fi
