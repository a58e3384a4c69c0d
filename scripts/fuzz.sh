#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for SECONDS seconds, from its seed corpus with its dictionary; fails when one finds a
# crash. Inputs that broke a target are kept in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh SECONDS}
bash scripts/install-deps.sh --fuzz

dir=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -G Ninja -DVORN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=
cmake --build "$dir" --target fuzz_all --parallel "$jobs"

# One target; its log goes to build-fuzz/logs/<target>.log and is shown when it fails.
run_target() {
    local name=$1 seconds=$2 dir=$3
    mkdir -p "$dir/corpus/$name" "$dir/findings/$name" "$dir/logs"
    local log="$dir/logs/$name.log"
    # New inputs go to the build's corpus; the seeds in the repository stay untouched.
    if UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$dir/bin/$name" -max_total_time="$seconds" \
        -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 -dict="fuzz/$name.dict" \
        -artifact_prefix="$dir/findings/$name/" "$dir/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
        echo "$name: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
    else
        tail -n 60 "$log"
        echo "$name: FAILED, input in $dir/findings/$name/"
        return 1
    fi
}
export -f run_target

targets=()
for src in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
done
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$@"' _ {} "$seconds" "$dir"
