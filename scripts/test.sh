#!/usr/bin/env bash
# Installs what is missing, builds with all warnings, runs every test through CTest; then the same
# again under AddressSanitizer and UndefinedBehaviorSanitizer. Exit status = the tests' verdict.
# VORN_SKIP_SANITIZE=1 skips the sanitizer pass (quicker local runs). Last, every fuzz target runs for
# a few seconds, so that a reader that breaks on hostile input shows at once; VORN_SKIP_FUZZ=1 skips that.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
jobs=$(nproc 2>/dev/null || echo 2)

run_pass() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" --parallel "$jobs"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300
}

run_pass build
if [ "${VORN_SKIP_SANITIZE:-0}" != "1" ]; then
    # Leaks inside third-party libraries (token modules, NSS) are listed in lsan-suppressions.txt.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt \
        run_pass build-sanitize -DVORN_SANITIZE=ON
fi
if [ "${VORN_SKIP_FUZZ:-0}" != "1" ]; then
    bash scripts/fuzz.sh 10
fi
