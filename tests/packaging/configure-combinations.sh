#!/usr/bin/env bash
# Configures the source tree once per combination of VORN_BUILD_TESTS and VORN_BUILD_PROGRAMS, each in a
# folder of its own; the first that fails is shown. Arguments: source dir, a work folder.
set -euo pipefail
source=$1 work=$2
mkdir -p "$work"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
for tests in ON OFF; do
    for programs in ON OFF; do
        folder=$work/tests-$tests-programs-$programs
        rm -rf "$folder"
        if ! cmake -S "$source" -B "$folder" "${generator[@]}" -DVORN_BUILD_TESTS=$tests \
            -DVORN_BUILD_PROGRAMS=$programs >"$folder.log" 2>&1; then
            echo "VORN_BUILD_TESTS=$tests VORN_BUILD_PROGRAMS=$programs does not configure:" >&2
            cat "$folder.log" >&2
            exit 1
        fi
        rm -rf "$folder" "$folder.log"
    done
done
echo "every combination configures"
