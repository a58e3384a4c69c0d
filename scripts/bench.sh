#!/usr/bin/env bash
# Builds the benchmarks in Release, makes their input (a ~50 MB download answer of ten invoices), runs
# each row's program (our operation and its floor in the same run) and prints the table of
# docs/performance.md. Needs the packages of scripts/install-deps.sh.
#   BENCH_BUILD_DIR   build folder (default build-bench)
#   BENCH_REPETITIONS repetitions of each benchmark; the fastest counts (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${BENCH_BUILD_DIR:-build-bench}
repetitions=${BENCH_REPETITIONS:-5}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null

programs=()
for src in benchmarks/*_bench.cpp; do
    programs+=("bench_$(basename "$src" _bench.cpp)")
done
cmake --build "$dir" --target "${programs[@]}" --parallel "$(nproc 2>/dev/null || echo 2)"

answer="$dir/bench-inputs/retDownloadNFe-10.xml"
if [ ! -s "$answer" ]; then
    mkdir -p "$(dirname "$answer")"
    "$dir/bin/bench_ReadDownload" --make-answer "$answer"
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for program in "${programs[@]}"; do
    args=(--benchmark_repetitions="$repetitions")
    [ "$program" = bench_ReadDownload ] && args+=(--answer "$answer")
    echo "== $program" >&2
    "$dir/bin/$program" "${args[@]}" | tee /dev/stderr | grep '^ROW|' >>"$rows"
done

echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/^Mem:/ {print $2}') GiB RAM"
{
    echo "row|ours|floor|ratio|target|result"
    sed 's/^ROW|//' "$rows"
} | column -t -s '|'
! grep -q '|NOT met$' "$rows"
