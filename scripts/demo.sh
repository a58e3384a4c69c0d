#!/usr/bin/env bash
# One command from a fresh clone to a downloaded invoice: installs what is missing, builds the
# command-line program and the local stand-in of the national environment, makes the throw-away test
# PKI and a demo invoice, starts the server on 127.0.0.1, runs the download workflow for the demo key
# through tarvix-cli (manifest, answer, 2 s wait, download) and stops the server again.
# BUILD_DIR (default: build) is the build folder; the demo's PKI and invoice live in BUILD_DIR/demo.
# TARVIX_CLI names another tarvix-cli to run (e.g. an installed one); it is then not built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
demo=$build/demo

bash "$root/scripts/install-deps.sh"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(tarvix-nfe-server)
[ -z "${TARVIX_CLI:-}" ] && targets+=(tarvix-cli)
cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc 2>/dev/null || echo 2)"
server=$build/bin/tarvix-nfe-server
cli=${TARVIX_CLI:-$build/bin/tarvix-cli}

bash "$root/tools/pki/make-test-pki.sh" "$demo/pki"
# A fresh invoice from a test issuer to the test company of the PKI, signed as the issuer and the
# authority sign (the PKI's company and server keys stand in for both).
rm -rf "$demo/invoices"
key=$("$server" --make-invoices "$demo/invoices" --issuer 11222333000181 --recipient 48730561000172 \
    --issuer-key "$demo/pki/company.key" --issuer-cert "$demo/pki/company.pem" \
    --authority-key "$demo/pki/server.key" --authority-cert "$demo/pki/server.pem" --count 1)

"$server" --cert "$demo/pki/server-chain.pem" --key "$demo/pki/server.key" --client-ca "$demo/pki/ca-bundle.pem" \
    --invoices "$demo/invoices" >"$demo/server.out" 2>"$demo/server.log" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
url=""
for _ in $(seq 100); do
    url=$(sed -n 's/^listening on \(https:.*\)$/\1/p' "$demo/server.out")
    [ -n "$url" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$demo/server.log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$url" ] || { echo "the local server did not start" >&2; exit 1; }

# The address book that sends the national services (homologation) to the local server.
cat >"$demo/VornNFeServicos.ini" <<INI
[NFe_AN_H]
RecepcaoEvento_1.00=$url/RecepcaoEvento/RecepcaoEvento.asmx
NfeDownloadNF_1.00=$url/NfeDownloadNF/NfeDownloadNF.asmx
[NFe_RS_H]
RecepcaoEvento_1.00=$url/RecepcaoEvento/RecepcaoEvento.asmx
INI

echo "Local national environment at $url; demo key $key"
echo "\$ TARVIX_PFX_PASSWORD=... tarvix-cli --pfx company.p12 --environment homologation ... download $key"
TARVIX_PFX_PASSWORD=1234 "$cli" --pfx "$demo/pki/company.p12" --ca-bundle "$demo/pki/ca-bundle.pem" \
    --address-book "$demo/VornNFeServicos.ini" --environment homologation download "$key" | tee "$demo/cli.out"
file=$(sed -n 's/^Arquivo: //p' "$demo/cli.out")
echo
echo "The downloaded invoice: $file"
