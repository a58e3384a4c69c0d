#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Text.h"

// The companies an accounting office syncs, one section each in a text file of ours:
//
//   [empresa "Padaria Sol"]
//   cnpj = 48730561000172
//   certificate = pfx:/srv/certificados/padaria.p12   # serial:SERIE | pfx:ARQUIVO | token:SERIE
//   secret = credential:padaria                       # secret-service | credential:NOME | none
//   environment = production                          # homologation, 1, 2
//   state = SP
//   folder = /srv/notas/padaria
//
// Blank lines and lines starting with # or ; are ignored, as is the rest of a line after " #".
// A password never goes into the file: the secret names where it comes from.

enum class TCertificateKind { Serial, Pkcs12File, Token };
enum class TSecretKind { None, SecretService, Credential };

struct TCompany {
    std::string Name;  // UTF-8, as written
    AnsiString CNPJ;   // digits only, check digits verified
    TCertificateKind Certificate = TCertificateKind::Serial;
    std::string CertificateValue;  // the serial number, or the PKCS#12 file (absolute)
    TSecretKind Secret = TSecretKind::None;
    std::string CredentialName;    // of credential:NAME
    int Environment = 1;           // 1 production, 2 homologation
    AnsiString State;              // empty: the command line's
    std::filesystem::path Folder;  // empty: a folder of its own under the program's data folder
    int Line = 0;                  // of its section header

    // The certificate together with where its secret comes from: companies with the same text share
    // one session.
    std::string CertificateKey() const;
};

// ~/.config/tarvix/companies.conf, or the same under $XDG_CONFIG_HOME.
std::filesystem::path DefaultCompaniesFile();

// Raises std::runtime_error (component text) "FILE:LINE: what is wrong" on the first mistake; relative
// PKCS#12 files and folders are taken from the file's folder.
std::vector<TCompany> ParseCompanies(const std::string& Text, const std::filesystem::path& File);
std::vector<TCompany> LoadCompanies(const std::filesystem::path& File);
