#pragma once

#include <optional>
#include <string>

// A PKCS#12 file as the command line meets it, before the component opens it.
namespace cli {

// Raises std::runtime_error (component text) when the file cannot be read or holds no PKCS#12
// structure, so that a wrong file is not taken for a wrong password.
void RequirePkcs12(const std::string& File);

struct SealedCopy {
    std::string Der;
    std::string Password;  // printable ASCII
};

// The component holds passwords in Windows-1252. For one it cannot hold, the file is opened here with
// the password as typed (UTF-8, as OpenSSL takes it) and sealed again in memory under a fresh password
// that it can hold. Nothing when the password does not open the file.
std::optional<SealedCopy> Reseal(const std::string& File, const std::string& Utf8Password);

}  // namespace cli
