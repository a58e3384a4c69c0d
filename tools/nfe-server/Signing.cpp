/*
 * Signs an element inside an XML text with a PEM key and certificate, through the TDFeSSL
 * component. The constructor packs key and certificate into an in-memory PKCS#12 under a random
 * password, then hands bundle and password to the component, which the object keeps for its
 * lifetime. Each signing call cuts one element out of the text, has the component sign it and
 * joins the result to the untouched text on both sides.
 */
#include "Signing.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "XmlChecks.h"
#include "documents/VornUtil.h"
#include "security/VornDFeSSL.h"

namespace nfeserver {
namespace {

using BioPtr = std::unique_ptr<BIO, Release<BIO_free_all>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Release<EVP_PKEY_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Release<PKCS12_free>>;

// A file that cannot be opened throws here with its name, so a null from the PEM readers means
// unusable content.
BioPtr OpenFile(const std::filesystem::path& file) {
    BioPtr bio(BIO_new_file(file.c_str(), "r"));
    if (!bio) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return bio;
}

// The component loads certificates with their keys from PKCS#12 only: one is made in memory, under a
// password nobody else sees.
std::string Pkcs12Of(const std::filesystem::path& keyFile, const std::filesystem::path& certificateFile,
                     const std::string& password) {
    const KeyPtr key(PEM_read_bio_PrivateKey(OpenFile(keyFile).get(), nullptr, nullptr, nullptr));
    const X509Ptr certificate(PEM_read_bio_X509(OpenFile(certificateFile).get(), nullptr, nullptr, nullptr));
    if (!key || !certificate) {
        throw std::runtime_error("no PEM key in " + keyFile.string() + " or no certificate in " +
                                 certificateFile.string());
    }
    const Pkcs12Ptr bundle(
        PKCS12_create(password.c_str(), nullptr, key.get(), certificate.get(), nullptr, 0, 0, 0, 0, 0));
    const BioPtr out(BIO_new(BIO_s_mem()));
    if (!bundle || !out || i2d_PKCS12_bio(out.get(), bundle.get()) != 1) {
        throw std::runtime_error("cannot make a PKCS#12 of " + keyFile.string());
    }
    // The memory BIO keeps ownership of these bytes, so they are copied before it is released. The
    // explicit size matters because DER may contain zero bytes.
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string RandomPassword() {
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("no random bytes");
    }
    std::string text;
    for (const unsigned char b : bytes) {
        // Maps the byte to a letter from a to z: 27 % 26 is 1, which gives 'b'.
        text += static_cast<char>('a' + b % 26);
    }
    return text;
}

}  // namespace

PemSigner::PemSigner(const std::filesystem::path& key, const std::filesystem::path& certificate)
    : ssl_(std::make_unique<TDFeSSL>()) {
    const std::string password = RandomPassword();
    ssl_->SetSSLCryptLib(cryOpenSSL);
    ssl_->SetSSLXmlSignLib(xsXmlSec);
    ssl_->SetDadosPFX(Pkcs12Of(key, certificate, password));
    ssl_->SetSenha(password);
}

// Defined here because the header only forward-declares TDFeSSL, and unique_ptr needs the complete
// type to delete it.
PemSigner::~PemSigner() = default;

std::string PemSigner::SignInPlace(const std::string& xml, const std::string& docElement,
                                   const std::string& infElement) const {
    const auto start = xml.find("<" + docElement);
    const std::string closing = "</" + docElement + ">";
    const auto end = xml.find(closing, start == std::string::npos ? 0 : start);
    if (start == std::string::npos || end == std::string::npos) {
        throw std::invalid_argument("no " + docElement + " to sign");
    }
    // One past the closing tag: found at 40 and 9 characters long, it gives 49, where the unsigned
    // tail begins.
    const auto after = end + closing.size();
    return xml.substr(0, start) + ssl_->Assinar(xml.substr(start, after - start), docElement, infElement) +
           xml.substr(after);
}

}  // namespace nfeserver
