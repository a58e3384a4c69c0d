#pragma once

#include <filesystem>

#include "documents/dcxConversao.h"
#include "platform/Text.h"

class TVornNFe;

// The settings a Linux user needs to choose, with the window's own values as defaults.
namespace frontend {

// Where the certificate comes from: the certificate store (chosen by serial number or through the
// selection dialog) or a PKCS#12 file with its password.
enum class CertificateRoad { Store, Pkcs12File };

struct Settings {
    TdcxTipoAmbiente Environment = taProducao;
    AnsiString State = "RS";
    // PEM file of the authorities trusted for the servers; empty: the system's.
    std::filesystem::path CABundleFile;
    // Replaces the embedded address book; empty: the component's default.
    std::filesystem::path AddressBookFile;
    CertificateRoad Road = CertificateRoad::Store;
    // Store road: the certificate's serial number; empty until one is chosen.
    AnsiString SerialNumber;
    // PKCS#12 road: the file. Its password is never a setting; the front end asks for it.
    std::filesystem::path Pkcs12File;
    // Today's national services (event reception 4, the distribution service) in place of the window's.
    bool UseCurrentServices = false;
};

// The window's fixed component settings, then the user's choices. Raises platform::FileNameError for a
// file name the component's text cannot hold.
void ApplySettings(TVornNFe& Nfe, const Settings& Chosen);

}  // namespace frontend
