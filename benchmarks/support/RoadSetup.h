#pragma once

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <string>

class TVornNFe;

// What the signing rows share: the component on the OpenSSL road with the test PKI's company
// certificate, an event to sign, and the floor (one raw RSA signature with the same key).
namespace bench {

// The component with the PKCS#12 certificate back-end, the xmlsec1 signer and the libcurl transport,
// saving into `folder`.
void OnTheOpenSSLRoad(TVornNFe& nfe, const std::filesystem::path& folder);

// The unsigned manifest `evento` of the test fixtures.
std::string ManifestEvent();

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// The company certificate's private key.
KeyPtr CompanyKey();

// The floor of the signing rows: one RSA SHA-1 signature of the manifest evento with EVP and the
// company key.
void RawRsaSha1Signature(benchmark::State& state);

}  // namespace bench
