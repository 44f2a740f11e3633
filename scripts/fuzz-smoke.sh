#!/usr/bin/env bash
# Builds the model-loader fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in its
# own build folder and runs it for about a minute from the committed seed corpus.
# Usage: scripts/fuzz-smoke.sh [seconds]   (FUZZ_RUNS=n runs a fixed number of inputs instead)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
DIR=build/fuzz
JOBS=${JOBS:-4}

CC=clang CXX=clang++ cmake -S . -B "$DIR" -DUSE_OWN_NCNN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_FUZZERS=ON -DSANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$DIR" --target model_loader_fuzzer -j"$JOBS"

# Work on a copy of the seeds so that the run does not add files to the repository.
CORPUS="$DIR/fuzz-corpus"
mkdir -p "$CORPUS"
cp -n tests/runtime/fuzz_corpus/* "$CORPUS/"

LIMIT=(-max_total_time="$SECONDS_TO_RUN")
if [ -n "${FUZZ_RUNS:-}" ]; then LIMIT=(-runs="$FUZZ_RUNS"); fi
# -close_fd_mask=2 silences the loaders' one-line error messages, which every rejected input prints.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$DIR/tests/runtime/model_loader_fuzzer" "${LIMIT[@]}" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$DIR/" "$CORPUS"
