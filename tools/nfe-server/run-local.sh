#!/usr/bin/env bash
# Starts the local stand-in of the national environment with the test PKI and three test invoices
# addressed to the test company, writes an address-book file that points both roads at it and prints
# the tarvix-cli command that uses it. Runs until Ctrl-C. Extra arguments go to the server
# (--download-form zip, --fault, ...). BUILD_DIR (default: build) holds the built program;
# TARVIX_LOCAL_DIR (default: /tmp/tarvix-local) keeps the PKI, the invoices and the address book.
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
    "$server" --make-invoices "$state/invoices" --issuer 11222333000181 --recipient 48730561000172 \
        --issuer-key "$state/pki/company.key" --issuer-cert "$state/pki/company.pem" \
        --authority-key "$state/pki/server.key" --authority-cert "$state/pki/server.pem" >/dev/null
fi

mkdir -p "$state"
out=$state/server.out
: >"$out"
"$server" --cert "$state/pki/server-chain.pem" --key "$state/pki/server.key" \
    --client-ca "$state/pki/ca-bundle.pem" --invoices "$state/invoices" "$@" >"$out" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
trap 'exit 0' INT TERM
url=""
for _ in $(seq 100); do
    url=$(sed -n 's/^listening on \(https:.*\)$/\1/p' "$out")
    [ -n "$url" ] && break
    kill -0 "$server_pid" 2>/dev/null || exit 1
    sleep 0.1
done
[ -n "$url" ] || { echo "the local server did not start" >&2; exit 1; }
echo "listening on $url"

# Both roads of homologation (the original services and today's) go to the server.
book=$state/VornNFeServicos.ini
cat >"$book" <<INI
[NFe_AN_H]
RecepcaoEvento_1.00=$url/RecepcaoEvento/RecepcaoEvento.asmx
NfeDownloadNF_1.00=$url/NfeDownloadNF/NfeDownloadNF.asmx
NFeRecepcaoEvento_4.00=$url/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx
NFeDistribuicaoDFe_1.01=$url/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx
[NFe_RS_H]
RecepcaoEvento_1.00=$url/RecepcaoEvento/RecepcaoEvento.asmx
INI

cli=$build/bin/tarvix-cli
{
    echo "address book: $book"
    echo "test invoices (keys):"
    for file in "$state/invoices"/*-procNFe.xml; do
        name=$(basename "$file")
        echo "  ${name%-procNFe.xml}"
    done
    echo "try, with one of the keys (password of the test certificate: 1234):"
    echo "  TARVIX_PFX_PASSWORD=1234 $cli --pfx $state/pki/company.p12 --ca-bundle $state/pki/ca-bundle.pem --address-book $book --environment homologation download KEY"
} >&2
wait "$server_pid"
