#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// The ICP-Brasil authorities the program trusts besides the system's store: taken from the chain file
// the authority publishes (a zip of certificates, a PEM file or a PKCS#7 bundle) and kept as one PEM
// file. Texts are UTF-8.
namespace trustimport {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Authority {
    std::string Subject;
    std::string Sha256;  // upper-case hexadecimal pairs joined by ':'
    std::string NotAfter;
    bool Root = false;
};

struct Imported {
    // What the bundle holds after the import, roots first.
    std::vector<Authority> Kept;
    // Roots found in the file given.
    std::vector<Authority> RootsFound;
    // Certificates of the file that are no CA of an ICP-Brasil chain.
    int Ignored = 0;
};

// A self-signed CA certificate whose subject's organisation is ICP-Brasil.
bool IsIcpBrasilRoot(const std::string& SubjectOrganization);

// Keeps the CA certificates of the file that chain to an ICP-Brasil root found in it, adding them to
// those already in the bundle (written whole or not at all). Raises Error when the file cannot be read
// or holds no such root.
Imported ImportFile(const std::filesystem::path& Source, const std::filesystem::path& Bundle);

// The authorities in the bundle; none when it does not exist.
std::vector<Authority> ListBundle(const std::filesystem::path& Bundle);

}  // namespace trustimport
