#!/usr/bin/env bash
# Makes the throw-away PKI of the tests: a root and an intermediate CA, client certificates of a
# made-up company and person, an expired one, one from a CA nobody trusts and a server certificate
# for localhost. Usage: make-test-pki.sh OUTDIR. A finished OUTDIR is left as it is.
set -euo pipefail

out=${1:?usage: make-test-pki.sh OUTDIR}
password=1234
cnpj=48730561000172
cpf=30518726444

mkdir -p "$out"
out=$(cd "$out" && pwd)  # the work below happens in another folder
[ -f "$out/.complete" ] && exit 0

# Built aside and moved in at the end, so a run that dies never leaves a half PKI behind.
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >ca.cnf <<CNF
[ca]
default_ca = ca_default
[ca_default]
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = policy_any
unique_subject = no
email_in_dn = no
[policy_any]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
[req]
distinguished_name = dn
[dn]
[v3_root]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3_intermediate]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[v3_client]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[v3_company]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = otherName:2.16.76.1.3.3;OCTETSTRING:$cnpj
[v3_person]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = otherName:2.16.76.1.3.1;OCTETSTRING:01011990${cpf}0000000000000000000000000000000000
[v3_server]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost,IP:127.0.0.1
CNF
mkdir issued
touch index.txt

newkey() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }

selfsigned() { # name subject
    newkey "$1"
    openssl req -new -x509 -config ca.cnf -extensions v3_root -key "$1.key" -subj "$2" -days 7300 \
        -set_serial 1 -out "$1.pem"
}

# name subject issuer extensions serial [ca validity options...]
issue() {
    local name=$1 subject=$2 issuer=$3 ext=$4 serial=$5
    shift 5
    newkey "$name"
    openssl req -new -utf8 -config ca.cnf -key "$name.key" -subj "$subject" -out "$name.csr"
    echo "$serial" >serial
    openssl ca -batch -notext -preserveDN -config ca.cnf -cert "$issuer.pem" -keyfile "$issuer.key" \
        -extensions "$ext" -in "$name.csr" -out "$name.pem" "${@:---days=3650}" 2>/dev/null
}

pkcs12() { # name chain
    openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -certfile "$2" -name "$1" \
        -passout "pass:$password" -out "$1.p12"
}

selfsigned root-ca "/C=BR/O=Tarvix Test/OU=Test Root/CN=Tarvix Test Root CA"
issue intermediate-ca "/C=BR/O=Tarvix Test/OU=Test Root/CN=Tarvix Test Intermediate CA" \
    root-ca v3_intermediate 10
cat root-ca.pem intermediate-ca.pem >ca-bundle.pem
cat intermediate-ca.pem root-ca.pem >chain.pem

# Serial 0A001F keeps a zero byte inside the number.
issue company "/C=BR/O=Tarvix Test/OU=Test Clients/CN=EMPRESA DE TESTE LTDA:$cnpj" \
    intermediate-ca v3_company 0A001F
issue company-san "/C=BR/O=Tarvix Test/OU=Test Clients/CN=INDÚSTRIA SEM CNPJ NO NOME LTDA" \
    intermediate-ca v3_company 21
# A fixed UTCTime not-after with a two-digit year.
issue person "/C=BR/O=Tarvix Test/OU=Test Clients/CN=PESSOA DE TESTE:$cpf" \
    intermediate-ca v3_person 22 -enddate 301231235959Z
issue expired "/C=BR/O=Tarvix Test/OU=Test Clients/CN=EMPRESA VENCIDA LTDA:$cnpj" \
    intermediate-ca v3_company 23 -startdate 200101000000Z -enddate 210101000000Z
issue server "/C=BR/O=Tarvix Test/OU=Test Servers/CN=localhost" intermediate-ca v3_server 24
cat server.pem intermediate-ca.pem >server-chain.pem

selfsigned untrusted-ca "/C=BR/O=Nobody/CN=Untrusted Test CA"
issue untrusted "/C=BR/O=Nobody/CN=EMPRESA DESCONHECIDA LTDA:$cnpj" untrusted-ca v3_company 30

# A chain named as the ICP-Brasil ones are, for importing trust: its server is trusted by nobody until then.
selfsigned icp-root-ca "/C=BR/O=ICP-Brasil/OU=Instituto de Teste/CN=Autoridade Certificadora Raiz Brasileira de Teste v1"
issue icp-intermediate-ca "/C=BR/O=ICP-Brasil/OU=Instituto de Teste/CN=AC Teste Servidores v1" \
    icp-root-ca v3_intermediate 40
issue icp-server "/C=BR/O=Tarvix Test/OU=Test Servers/CN=localhost" icp-intermediate-ca v3_server 41
cat icp-server.pem icp-intermediate-ca.pem >icp-server-chain.pem
# What a published chain file may carry besides the authorities: a server's certificate, another root.
cat icp-root-ca.pem icp-intermediate-ca.pem icp-server.pem root-ca.pem >icp-chain-bundle.pem

for name in company company-san person expired; do pkcs12 "$name" chain.pem; done
pkcs12 untrusted untrusted-ca.pem

for name in root-ca intermediate-ca ca-bundle company company-san person expired server server-chain \
    untrusted-ca untrusted icp-root-ca icp-intermediate-ca icp-server icp-server-chain icp-chain-bundle; do
    mv "$name.pem" "$out/"
done
for name in company company-san person expired server untrusted icp-server; do mv "$name.key" "$out/"; done
for name in company company-san person expired untrusted; do mv "$name.p12" "$out/"; done
touch "$out/.complete"
