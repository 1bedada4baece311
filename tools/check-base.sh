#!/usr/bin/env bash
# The extra checks of the libraries under base/ (the parsers that decide what a page's
# origin is) and of the signature parser (updater/verify, which reads what a release manifest
# says): their unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, with those of
# the portable platform modules (the hand-over to the main loop, download names and files),
# then every fuzz target for a bounded time (the update helper's frame reader among them,
# which reads root's standard input); and the tests of the work other threads hand to the
# main loop (platform/handoff) under ThreadSanitizer. Any crash or sanitizer report fails the
# script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source tools/build-env.sh
# GCC builds with a sanitizer's instrumentation at -O1 in half the time it takes at -O2, and
# -O1 is the level the sanitizers are meant to be used at. (Clang, for the fuzz build, takes
# as long at either level.)
sanitizer_options=("${build_options[@]/-O2/-O1}")
fuzz_seconds="${ORVANE_FUZZ_SECONDS:-60}"
# Targets added later, over smaller inputs, run for half the time, side by side.
short_fuzzers=(fuzz_frame fuzz_record)
only="$(ls -d base/*/ | sed 's:/$::' | paste -sd ';');updater/verify"

asan_only="$only;config;bridge/core;platform/handoff;platform/downloads"
cmake -S . -B build/asan -G Ninja -DORVANE_BUILD_APP=OFF "${sanitizer_options[@]}" \
  -DORVANE_SANITIZE=address,undefined -DORVANE_WARNINGS_AS_ERRORS=ON "-DORVANE_ONLY=$asan_only" >/dev/null
cmake --build build/asan -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$(nproc)"

# The hand-over of scripts and answers from the worker pools to the main loop, under
# ThreadSanitizer: its tests run the producers and the loop on threads of their own.
tsan_only="$only;config;bridge/core;platform/handoff"
cmake -S . -B build/tsan -G Ninja -DORVANE_BUILD_APP=OFF "${sanitizer_options[@]}" \
  -DORVANE_SANITIZE=thread -DORVANE_WARNINGS_AS_ERRORS=ON "-DORVANE_ONLY=$tsan_only" >/dev/null
cmake --build build/tsan -j"$(nproc)" --target handoff_test
TSAN_OPTIONS=halt_on_error=1 build/tsan/platform/handoff/handoff_test

# The bridge's parsing of page input is fuzzed too, so its folders join the fuzz build.
# tools/embed compiles the page scripts into bridge/ipc.
fuzz_only="$only;config;bridge/script;bridge/core;bridge/channel;bridge/event;bridge/ipc;bridge/testing;tools/embed"
fuzz_only="$fuzz_only;updater/install;updater/helper"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DORVANE_BUILD_APP=OFF "${build_options[@]}" -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_FUZZ=ON \
  "-DORVANE_ONLY=$fuzz_only" >/dev/null
cmake --build build/fuzz -j"$(nproc)"
# The targets run side by side, one per processor; each one's closing lines are shown.
fuzz_one() {
  local fuzzer="$1" seconds="$2" name corpus seeds
  name="$(basename "$fuzzer")"
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  # Starting inputs kept beside the target's source, as <folder>/<name>_seeds.
  seeds="$(dirname "${fuzzer#build/fuzz/}")/${name}_seeds"
  [ -d "$seeds" ] || seeds=""
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$name-" "$corpus" ${seeds:+"$seeds"} >"build/fuzz/$name.log" 2>&1
}
is_short() {
  local name
  for name in "${short_fuzzers[@]}"; do [ "$name" = "$1" ] && return 0; done
  return 1
}
# The short ones last, so that they share their batches with each other.
mapfile -t all_fuzzers < <(find build/fuzz -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort)
fuzzers=()
for fuzzer in "${all_fuzzers[@]}"; do is_short "$(basename "$fuzzer")" || fuzzers+=("$fuzzer"); done
for fuzzer in "${all_fuzzers[@]}"; do is_short "$(basename "$fuzzer")" && fuzzers+=("$fuzzer"); done
failed=0
for ((i = 0; i < ${#fuzzers[@]}; i += $(nproc))); do
  batch=("${fuzzers[@]:i:$(nproc)}")
  pids=()
  for fuzzer in "${batch[@]}"; do
    seconds="$fuzz_seconds"
    is_short "$(basename "$fuzzer")" && seconds=$(((fuzz_seconds + 1) / 2))
    echo "fuzzing $(basename "$fuzzer") for ${seconds}s"
    fuzz_one "$fuzzer" "$seconds" &
    pids+=($!)
  done
  for j in "${!batch[@]}"; do
    name="$(basename "${batch[j]}")"
    status=0
    wait "${pids[j]}" || status=$?
    echo "== $name (status $status)"
    tail -n 12 "build/fuzz/$name.log"
    [ "$status" -eq 0 ] || failed=1
  done
done
exit "$failed"
