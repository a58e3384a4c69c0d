#pragma once

#include <filesystem>
#include <memory>
#include <string>

class TDFeSSL;

// Signs as an issuer or the authority would, with a PEM key and certificate, through the component's own
// signer so that what the clients verify is laid out as the clients sign.
namespace nfeserver {

class PemSigner {
public:
    // Throws std::runtime_error when the key or the certificate cannot be read.
    PemSigner(const std::filesystem::path& key, const std::filesystem::path& certificate);
    ~PemSigner();
    PemSigner(const PemSigner&) = delete;
    PemSigner& operator=(const PemSigner&) = delete;

    // The first `docElement` of `xml`, signed on its `infElement`, put back in its place.
    std::string SignInPlace(const std::string& xml, const std::string& docElement,
                            const std::string& infElement) const;

private:
    std::unique_ptr<TDFeSSL> ssl_;
};

}  // namespace nfeserver
