#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates openssl
    libssl-dev libxml2-dev libxml2-utils libxmlsec1-dev libxmlsec1-openssl zlib1g-dev
    libcurl4-openssl-dev libgtest-dev libgmock-dev libfmt-dev xmlsec1 libcpp-httplib-dev
    libp11-dev libp11-3 p11-kit libp11-kit-dev softhsm2 libnss3-tools libnss3
    qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth libcli11-dev libbenchmark-dev
    fonts-dejavu-core dpkg-dev lintian libzip-dev qt6-translations-l10n
)
# The DANFE: cairo and pango draw the PDF, libzint its barcode; the tests read it back with poppler's
# and zbar's tools.
packages+=(libcairo2-dev libpango1.0-dev libzint-dev poppler-utils zbar-tools)
# A certificate's password kept in the desktop's secret service; the tests run a keyring of their own
# on a private session bus.
packages+=(libsecret-1-dev gnome-keyring dbus-daemon)
# scripts/fuzz.sh also needs clang with its libFuzzer runtime.
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang libclang-rt-14-dev)
fi
# Developers' extras: a compiler cache shared by several checkouts, the formatter, and what
# scripts/try-package-in-chroot.sh needs.
if [ "${1:-}" = "--dev" ]; then
    packages+=(ccache clang-format mmdebstrap)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
