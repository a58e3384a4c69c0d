#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Certificate stores made at test time: an NSS database (the user's store) and SoftHSM2 tokens (A3
// devices), holding certificates of the test PKI.
namespace testsupport {

// A fresh NSS database with the given PKCS#12 files imported by pk12util (password of the test PKI),
// removed with the object. Throws std::runtime_error when the NSS tools fail.
class NssDatabase {
public:
    explicit NssDatabase(const std::vector<std::filesystem::path>& Pkcs12);
    ~NssDatabase();
    NssDatabase(const NssDatabase&) = delete;
    NssDatabase& operator=(const NssDatabase&) = delete;

    const std::filesystem::path& Folder() const { return FPasta; }
    // Imports another PKCS#12 file.
    void Import(const std::filesystem::path& Pkcs12) const;

private:
    std::filesystem::path FPasta;
};

// SoftHSM2 tokens in a folder of their own: SOFTHSM2_CONF points the process (and its children) at it.
// Made once per process and kept until it ends, because a token that was logged in stays loaded.
class SoftHsm {
public:
    static SoftHsm& Instance();
    SoftHsm(const SoftHsm&) = delete;
    SoftHsm& operator=(const SoftHsm&) = delete;

    // A new token holding the certificate (PEM) and its key (PEM) under one id; the user PIN as given.
    // Throws std::runtime_error on failure.
    void AddToken(const std::string& Label, const std::string& Pin,
                  const std::filesystem::path& CertificadoPem, const std::filesystem::path& ChavePem);

    static const std::string& ModulePath();
    const std::filesystem::path& Folder() const { return FPasta; }

private:
    SoftHsm();
    ~SoftHsm();
    std::filesystem::path FPasta;
};

}  // namespace testsupport
