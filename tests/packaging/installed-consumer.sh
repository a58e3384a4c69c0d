#!/usr/bin/env bash
# Installs the library into a throw-away prefix and builds the example consumer against it twice:
# through find_package(vorn) and through pkg-config. Both programs must run and print an address and
# the installed schema folder.
# Arguments: build dir, source dir, C++ compiler, extra compile/link flags (the sanitizers, if any).
set -euo pipefail
build=$1 source=$2 cxx=$3 flags=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" --component development >/dev/null

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$source/examples/consumer" -B "$work/build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/build" >/dev/null
# The consumer ships no schemas: the library finds those of the install, whose prefix is named here
# as a system's data folders name theirs.
export XDG_DATA_DIRS=$prefix/share
output=$("$work/build/vorn-consumer")
url=$(sed -n 1p <<<"$output") schemas=$(sed -n 2p <<<"$output")
[[ $url == https://* ]] || { echo "find_package consumer printed: $output" >&2; exit 1; }
[[ $schemas == "$prefix/share/vorn/Schemas"* ]] || { echo "schemas not from the install: $schemas" >&2; exit 1; }
[[ -f $prefix/share/vorn/VornNFeServicos.ini ]] || { echo "no address book installed" >&2; exit 1; }

pc_dir=$(dirname "$(find "$prefix" -name vorn.pc)")
# The language level is the consumer's choice (at least C++20), never one the .pc file forces.
if PKG_CONFIG_PATH=$pc_dir pkg-config --cflags vorn | grep -q -- '-std='; then
    echo "vorn.pc sets the language level" >&2
    exit 1
fi
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags vorn) "$source/examples/consumer/main.cpp" \
    -o "$work/consumer-pc" $(PKG_CONFIG_PATH=$pc_dir pkg-config --libs vorn)
[[ $("$work/consumer-pc") == "$output" ]] || { echo "pkg-config consumer differs" >&2; exit 1; }
echo "consumer reads $url"
