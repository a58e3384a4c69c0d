#!/usr/bin/env bash
# Tries the built package as a user of a bare Debian 12 would: a minimal root made with mmdebstrap from
# the package mirror, the package installed there with apt (so only its declared dependencies come
# along), then tarvix-cli --version, certificates with an empty store and the demo download against
# the local server, and finally its removal, which must leave nothing behind. lintian checks the
# package too. Not part of CI: it takes minutes and the mirror.
#
# Run as root (chroot and mounts) after scripts/package.sh:
#   sudo bash scripts/try-package-in-chroot.sh
# BUILD_DIR (default: build) holds the package and the local server; DEBIAN_MIRROR picks the mirror;
# KEEP_ROOT=1 keeps the root folder for a look afterwards.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${BUILD_DIR:-$source_dir/build}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: the test root is entered with chroot"
command -v mmdebstrap >/dev/null || fail "mmdebstrap is missing (apt-get install mmdebstrap)"
deb=$(find "$build" -maxdepth 1 -name 'tarvix_*.deb' | sort | tail -n 1)
[ -n "$deb" ] || fail "no tarvix_*.deb in $build: run scripts/package.sh first"
[ -x "$build/bin/tarvix-nfe-server" ] || fail "no local server in $build/bin: build tarvix-nfe-server"

work=$(mktemp -d /var/tmp/tarvix-chroot.XXXXXX)
target=$work/root
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; }
    for mounted in "$target/dev" "$target/proc"; do
        mountpoint -q "$mounted" && umount -l "$mounted"
    done
    if [ "${KEEP_ROOT:-0}" = 1 ]; then
        echo "root kept in $target" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# The root shares this machine's network, so the local server on 127.0.0.1 is reachable from it.
in_root() {
    chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

echo "== a minimal Debian 12 root from $mirror"
mmdebstrap --variant=apt bookworm "$target" "$mirror"
mount -t proc proc "$target/proc"
mount --bind /dev "$target/dev"
# shellcheck disable=SC2016 # dpkg-query's own format
in_root dpkg-query -W -f '${Package}\n' | sort >"$work/before"

echo "== apt install ./$(basename "$deb")"
cp "$deb" "$target/tmp/"
# mmdebstrap leaves the root without package lists.
in_root apt-get update
in_root apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")"
in_root dpkg-query -L tarvix | sort >"$work/files"

echo "== tarvix-cli --version"
in_root tarvix-cli --version | grep -q '^tarvix-cli ' || fail "no version"

echo "== tarvix-cli certificates (empty store)"
status=0
in_root tarvix-cli certificates 2>"$work/certificates.err" || status=$?
[ "$status" -eq 2 ] || fail "certificates on an empty store exited $status, not 2"
grep -q "Nenhum certificado" "$work/certificates.err" || fail "no message for the empty store"

echo "== the demo download against the local server"
local_dir=$target/tmp/tarvix-local
BUILD_DIR=$build TARVIX_LOCAL_DIR=$local_dir bash "$source_dir/tools/nfe-server/run-local.sh" \
    >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
# The test PKI and the invoices are made first: that can take a minute on a busy machine.
for _ in $(seq 3000); do
    grep -q "^  TARVIX_PFX_PASSWORD=" "$work/server.err" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || fail "run-local.sh ended: $(cat "$work/server.err")"
    sleep 0.1
done
key=$(sed -n '/^test invoices/{n;s/^  //p}' "$work/server.err")
[ ${#key} -eq 44 ] || fail "the local server printed no key: $(cat "$work/server.err")"
in_root env TARVIX_PFX_PASSWORD=1234 tarvix-cli --pfx /tmp/tarvix-local/pki/company.p12 \
    --ca-bundle /tmp/tarvix-local/pki/ca-bundle.pem --address-book /tmp/tarvix-local/VornNFeServicos.ini \
    --environment homologation --folder /tmp/demo download "$key"
[ -s "$target/tmp/demo/XMLS/$key-nfe.xml" ] || fail "the invoice was not saved"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""

echo "== apt remove --purge tarvix, then its dependencies"
in_root apt-get remove --purge -y tarvix
in_root apt-get autoremove --purge -y
# shellcheck disable=SC2016 # dpkg-query's own format
in_root dpkg-query -W -f '${Package}\n' | sort >"$work/after"
diff -u "$work/before" "$work/after" || fail "the removal left packages behind"
while IFS= read -r path; do
    [ -e "$target$path" ] && [ ! -d "$target$path" ] && fail "left behind: $path"
done <"$work/files"

if command -v lintian >/dev/null; then
    echo "== lintian --pedantic"
    lintian --pedantic --display-info --fail-on error,warning,info "$deb"
fi
echo "the package installs, works and goes away cleanly"
