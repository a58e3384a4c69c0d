/*
 * Checks saved XML documents from the command line and prints one result for each, as plain text
 * or as a JSON object. AddVerifyCommand only registers the subcommand; the checking starts when
 * the parser runs the callback, which hands Verify to RunGuarded and leaves the status in Exit.
 * Verify turns the arguments into a file list with Expand and checks them in turn with one shared
 * SSL object, going on after a file that does not verify.
 */
#include "cli/VerifyCommand.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "platform/FileNames.h"
#include "security/SavedDocumentCheck.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// A folder stands for its .xml files, in name order.
std::vector<fs::path> Expand(const std::vector<std::string>& Arguments) {
    std::vector<fs::path> Files;
    for (const std::string& Argument : Arguments) {
        std::error_code Error;
        // A path that does not exist also counts as no folder, so it stays in the list and the
        // check reports on it.
        if (!fs::is_directory(Argument, Error)) {
            Files.emplace_back(Argument);
            continue;
        }
        std::vector<fs::path> Inside;
        for (const auto& Entry : fs::directory_iterator(Argument, Error))
            if (Entry.is_regular_file(Error) && Entry.path().extension() == ".xml")
                Inside.push_back(Entry.path());
        // Folder iteration has no defined order. Sorting each folder by itself makes the output
        // repeatable and keeps the arguments in the order given.
        std::sort(Inside.begin(), Inside.end());
        Files.insert(Files.end(), Inside.begin(), Inside.end());
    }
    return Files;
}

int Verify(const CommonOptions& Common, const std::vector<std::string>& Arguments) {
    TDFeSSL SSL;
    SSL.SetSSLXmlSignLib(xsXmlSec);
    if (!Common.CABundleFile.empty())
        SSL.SetCABundleFile(platform::FromSystemPath(Common.CABundleFile));
    int Exit = kExitDelivered;
    for (const fs::path& File : Expand(Arguments)) {
        const SavedDocumentCheck Check = CheckSavedFile(SSL, File);
        if (!Check.Verified)
            Exit = kExitRefused;
        if (Common.Json) {
            std::cout << JsonObject()
                             .Add("file", File.string())
                             .Add("outcome", Check.Verified ? "verified" : "failed")
                             .Add("kind", Check.Kind)
                             .Add("key", ForConsole(Check.Key))
                             .Add("message", ForConsole(Check.Message))
                             .Text()
                      << '\n';
        } else {
            std::cout << File.string() << ": " << (Check.Verified ? "OK" : "FALHA") << " - "
                      << ForConsole(Check.Message) << '\n';
        }
    }
    return Exit;
}

}  // namespace

void AddVerifyCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    // The parser fills this vector after this function has returned, so the callback holds a share
    // of it. Common and Exit are captured by reference and must outlive the parse.
    auto Files = std::make_shared<std::vector<std::string>>();
    CLI::App* Command = App.add_subcommand(
        "verify",
        "Confere NF-e salvas (nfeProc: assinatura do emitente, protocolo da autoridade e sua assinatura, "
        "chave "
        "no nome do arquivo) e eventos, contra as autoridades confiáveis (--ca-bundle, ou as do sistema e as "
        "importadas com \"trust import\"). Uma linha por arquivo; saída 0 só se todos conferirem, 1 se algum "
        "não conferir.");
    Command->add_option("files", *Files, "Arquivos XML, ou pastas com eles")
        ->required()
        ->type_name("ARQUIVO");
    Command->callback(
        [&Common, &Exit, Files] { Exit = RunGuarded(Common, [&] { return Verify(Common, *Files); }); });
}

}  // namespace cli
