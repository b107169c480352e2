#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for at
# least FW_FUZZ_SECONDS seconds, as many at a time as there are cores.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
ls tests/fuzz/fuzz_*.cpp >/dev/null 2>&1 || exit 0

build=${FW_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FW_FUZZ_SECONDS:-20}
parallel=${FW_FUZZ_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFW_SANITIZE=ON -DFW_FUZZ=ON -DFW_TESTS=OFF -DFW_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

# One target: its seeds copied into a fresh corpus, the log kept on failure.
fuzz_one() {
  local f=$1 name corpus seeds
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds="tests/fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzzing $name for ${seconds}s"
  if ! "$f" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" >"$corpus.log" 2>&1; then
    echo "fuzzing $name FAILED:"
    tail -n 40 "$corpus.log"
    return 1
  fi
  rm -rf "$corpus" "$corpus.log"
}

failed=0
running=()
for f in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  fuzz_one "$f" &
  running+=($!)
  if [ ${#running[@]} -ge "$parallel" ]; then
    wait "${running[0]}" || failed=1
    running=("${running[@]:1}")
  fi
done
for p in "${running[@]}"; do
  wait "$p" || failed=1
done
[ "$failed" -eq 0 ] || { echo "fuzzing failed"; exit 1; }
echo "fuzzing passed"
