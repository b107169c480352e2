#!/usr/bin/env bash
# Builds the benchmarks (optimised, without sanitizers) and runs them, then
# prints one table: every figure with a target, its value measured side by
# side with its baseline in the same run, the target and whether it is met.
#
#   tools/bench.sh                  every benchmark
#   tools/bench.sh startup rbl_codec only these
#
# FW_BENCH_BUILD names the build folder (default: build-rel in the source tree).
# Each benchmark's full account is kept in <build>/bench/<name>.log.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FW_BENCH_BUILD:-$root/build-rel}"

if [ $# -gt 0 ]; then
    benches=("$@")
else
    benches=()
    for f in "$root"/bench/*.cpp; do
        benches+=("$(basename "$f" .cpp)")
    done
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_SANITIZE=OFF -DFW_BENCH=ON \
    -DFW_TESTS=ON >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target "${benches[@]}" >/dev/null || {
    echo "bench.sh: the build failed; run: cmake --build $build --target ${benches[*]}" >&2
    exit 1
}

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
results=()
failed=()
for b in "${benches[@]}"; do
    log="$build/bench/$b.log"
    echo "running $b ..." >&2
    "$build/bench/$b" >"$log" 2>&1
    found=$(grep '^RESULT ' "$log" | sed 's/^RESULT //')
    if [ -z "$found" ]; then
        failed+=("$b")
    else
        while IFS= read -r line; do results+=("$line"); done <<<"$found"
    fi
done

echo
printf '%-17s %-62s %8s  %-9s %s\n' "benchmark" "figure" "value" "target" ""
printf '%.0s-' {1..106}
echo
missed=0
for r in "${results[@]}"; do
    IFS='|' read -r name what value target verdict <<<"$r"
    trim() { local s="$1"; s="${s#"${s%%[![:space:]]*}"}"; echo "${s%"${s##*[![:space:]]}"}"; }
    verdict=$(trim "$verdict")
    [ "$verdict" = "met" ] || missed=$((missed + 1))
    printf '%-17s %-62.62s %8s  %-9s %s\n' "$(trim "$name")" "$(trim "$what")" "$(trim "$value")" \
        "$(trim "$target")" "$verdict"
done
for b in "${failed[@]}"; do
    printf '%-17s %-62s %8s  %-9s %s\n' "$b" "(no figure with a target; see $b.log)" "" "" ""
done
echo
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg); ${#results[@]} figures, $missed missed"
