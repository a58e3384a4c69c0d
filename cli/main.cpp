// tarvix-cli: the window's download workflow from a terminal or a script.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/CertificatesCommand.h"
#include "cli/DanfeCommand.h"
#include "cli/DownloadCommand.h"
#include "cli/ExitCodes.h"
#include "cli/ManifestCommand.h"
#include "cli/Password.h"
#include "cli/SecretCommand.h"
#include "cli/Session.h"
#include "cli/Sync.h"
#include "cli/TrustCommand.h"
#include "cli/Usage.h"
#include "cli/VerifyCommand.h"
#include "platform/CryptUI.h"
#include "platform/Secrets.h"

int main(int argc, char** argv) {
    // Passwords and PINs pass through this process's memory: no core file or debugger of the same
    // user may take them.
    try {
        platform::ProtectProcessMemory();
    } catch (const std::exception& E) {
        std::cerr << E.what() << '\n';
        return cli::kExitFailed;
    }
    CLI::App App(
        "Registra a Confirmação da Operação de NF-e recebidas e baixa o XML delas no ambiente nacional.",
        "tarvix-cli");
    cli::SpeakPortuguese(App);
    App.footer(std::string("Senha do certificado: variável de ambiente ") + cli::kPasswordVariable +
               " (PIN do A3: " + cli::kPinVariable +
               ") ou pergunta no terminal (nunca na linha de comando).\n\n" + cli::ExitStatusHelp());
    // The certificate list goes to standard error: standard output carries the results.
    cryptui::SetSelectionFace(std::make_unique<cryptui::TextPromptFace>(std::cin, std::cerr));
    App.set_version_flag("--version", std::string("tarvix-cli ") + TARVIX_VERSION, "Mostra a versão e sai");
    App.fallthrough();
    App.require_subcommand(1);

    cli::CommonOptions Common;
    cli::AddCommonOptions(App, Common);
    // Each subcommand runs in its callback and leaves its exit status here.
    int Exit = cli::kExitDelivered;
    cli::AddDownloadCommand(App, Common, Exit);
    cli::AddManifestCommand(App, Common, Exit);
    cli::AddCertificatesCommand(App, Common, Exit);
    cli::AddSyncCommand(App, Common, Exit);
    cli::AddVerifyCommand(App, Common, Exit);
    cli::AddTrustCommand(App, Common, Exit);
    cli::AddDanfeCommand(App, Common, Exit);
    cli::AddSecretCommand(App, Common, Exit);
    cli::NameCommandGroups(App);

    try {
        App.parse(argc, argv);
    } catch (const CLI::ParseError& E) {
        return App.exit(E) == 0 ? cli::kExitDelivered : cli::kExitUsage;
    }
    return Exit;
}
