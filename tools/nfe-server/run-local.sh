#!/usr/bin/env bash
# Starts the local stand-in of the national environment with the test PKI and three test invoices
# addressed to the test company. Extra arguments go to the server (--download-form zip, --fault, ...).
# BUILD_DIR (default: build) holds the built program; TARVIX_LOCAL_DIR (default: /tmp/tarvix-local)
# keeps the PKI and the invoices between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
server=$build/bin/tarvix-nfe-server
state=${TARVIX_LOCAL_DIR:-/tmp/tarvix-local}

if [ ! -x "$server" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target tarvix-nfe-server
fi
bash "$root/tools/pki/make-test-pki.sh" "$state/pki"
if [ ! -d "$state/invoices" ]; then
    echo "test invoices (keys):" >&2
    "$server" --make-invoices "$state/invoices" --issuer 11222333000181 --recipient 48730561000172 >&2
fi
echo "client certificate: $state/pki/company.p12 (password 1234), CA bundle: $state/pki/ca-bundle.pem" >&2
exec "$server" --cert "$state/pki/server-chain.pem" --key "$state/pki/server.key" \
    --client-ca "$state/pki/ca-bundle.pem" --invoices "$state/invoices" "$@"
