#!/usr/bin/env bash
# Builds the programs and makes the Debian package BUILD_DIR/tarvix_<version>_amd64.deb from them
# (BUILD_DIR defaults to build; install the package with: sudo apt install ./build/tarvix_*_amd64.deb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" --target tarvix tarvix-cli vorn_package_files
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/tarvix_*_amd64.deb
