#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frontend/Settings.h"
#include "frontend/WorkingFolders.h"
#include "nfe/VornNFe.h"

namespace CLI {
class App;
}

namespace cli {

// The options every subcommand shares: which certificate, which authority, where the files go and
// how the results are written.
struct CommonOptions {
    frontend::Settings Settings;
    std::string Pkcs12File;
    std::string CABundleFile;
    std::string AddressBookFile;
    std::string NSSDatabase;   // the store's NSS database folder; empty: ~/.pki/nssdb
    std::string PKCS11Module;  // the token's module; empty: those registered with p11-kit
    bool AskPin = false;       // a token's PIN, asked for like the PKCS#12 password
    std::string Folder;        // receives XMLS; empty: the program's data folder
    bool Verbose = false;
    bool Json = false;
    // The password or PIN from a source of the caller's (the companies file) instead of the
    // environment or the terminal.
    std::function<std::string()> ReadSecret;
};

void AddCommonOptions(CLI::App& App, CommonOptions& Options);

// What a subcommand does once the command line is read; returns the exit status.
using CommandRun = std::function<int()>;
// Runs the command; a failure that escapes it is written (as JSON with --json) and gives kExitFailed.
int RunGuarded(const CommonOptions& Options, const CommandRun& Run);

// The component set up by the options: the log lines on standard error with --verbose, the settings,
// and for a PKCS#12 file its password (from the environment or a prompt).
class Session {
public:
    explicit Session(const CommonOptions& Options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    TVornNFe& Nfe() { return FNfe; }
    const CommonOptions& Options() const { return FOptions; }

    // The folders of the program, started as the window starts them; the invoices go to XMLS in the
    // data folder (beside a portable copy, under the user's data folder when installed) or --folder.
    const frontend::WorkingFolders& StartFolders();
    // The same with XMLS/ in that folder (empty: the program's data folder), for one company of several.
    const frontend::WorkingFolders& StartFolders(const std::string& Folder);
    // The certificate's CNPJ, digits only; loads the certificate. On the store road without a serial
    // number the user picks the certificate first (a prompt on the terminal).
    AnsiString CompanyCNPJ();

private:
    const CommonOptions& FOptions;
    TVornNFe FNfe;
    std::unique_ptr<frontend::WorkingFolders> FFolders;
};

}  // namespace cli
