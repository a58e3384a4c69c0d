/*
 * Provides "trust import" and "trust list", which both work on the bundle named by
 * platform::UserTrustBundle: import hands it to trustimport together with the user's file, and
 * list reads it back. Each callback goes through RunGuarded and leaves its status in Exit. With
 * --json both print one object per authority and leave out the sentences around them, so a program
 * can read the output line by line.
 */
#include "cli/TrustCommand.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "cli/Usage.h"
#include "documents/VornUtil.h"
#include "platform/TrustStore.h"
#include "security/TrustImport.h"

namespace cli {

namespace {

// The label appears only in the text form; the JSON form tells a root from an intermediate by
// "kind", in fixed English words that do not follow the label.
void Print(const CommonOptions& Common, const trustimport::Authority& Item, const std::string& Label) {
    if (Common.Json) {
        std::cout << JsonObject()
                         .Add("kind", Item.Root ? "root" : "intermediate")
                         .Add("subject", Item.Subject)
                         .Add("sha256", Item.Sha256)
                         .Add("validUntil", Item.NotAfter)
                         .Text()
                  << '\n';
        return;
    }
    std::cout << Label << ": " << Item.Subject << "\n  SHA-256: " << Item.Sha256
              << "\n  Válido até: " << Item.NotAfter << '\n';
}

// Prints nothing until ImportFile has succeeded, so a failed import leaves no partial list. Only
// the roots found in the file are shown one by one, for the user to compare; the kept and ignored
// certificates appear as counts, and only in the text form.
int Import(const CommonOptions& Common, const std::string& File) {
    const std::string Bundle = platform::UserTrustBundle();
    trustimport::Imported Result;
    try {
        Result = trustimport::ImportFile(File, Bundle);
    } catch (const trustimport::Error& E) {
        // The console edge takes component text.
        throw std::runtime_error(UTF8ParaAnsi(E.what()));
    }
    if (!Common.Json) {
        std::cout << "Raízes da ICP-Brasil encontradas em " << File
                  << " (compare as impressões digitais com as publicadas pela autoridade):\n";
    }
    for (const auto& Root : Result.RootsFound)
        Print(Common, Root, "Raiz");
    if (!Common.Json) {
        std::cout << Result.Kept.size() << " autoridades confiáveis em " << Bundle << "; " << Result.Ignored
                  << " certificados ignorados (não são autoridades de uma cadeia da ICP-Brasil).\n";
    }
    return kExitDelivered;
}

// The notice about --ca-bundle comes first because, with that option, the authorities listed below
// it are not the ones used.
int List(const CommonOptions& Common) {
    if (!Common.CABundleFile.empty() && !Common.Json)
        std::cout << "--ca-bundle " << Common.CABundleFile
                  << " substitui o repositório do sistema e as autoridades abaixo.\n";
    const std::string Bundle = platform::UserTrustBundle();
    // An empty list is not a failure: the text form shows 0 with a hint to import, the JSON form
    // prints nothing, and the status is the same.
    const auto Items = trustimport::ListBundle(Bundle);
    if (!Common.Json)
        std::cout << "Confiáveis: o repositório do sistema e " << Items.size()
                  << " autoridades importadas em " << Bundle
                  << (Items.empty() ? " (use \"trust import ARQUIVO\")" : "") << '\n';
    for (const auto& Item : Items)
        Print(Common, Item, Item.Root ? "Raiz" : "Intermediária");
    return kExitDelivered;
}

}  // namespace

void AddTrustCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    CLI::App* Trust = App.add_subcommand(
        "trust",
        "Autoridades confiáveis para os servidores e assinaturas: o repositório do sistema e as da "
        "ICP-Brasil importadas (--ca-bundle substitui ambos)");
    // "trust" alone does nothing, so the parser refuses it and asks for a subcommand.
    Trust->require_subcommand(1);
    // Written by the parser after this function has returned, hence shared with the callback.
    auto File = std::make_shared<std::string>();
    CLI::App* Import = Trust->add_subcommand(
        "import",
        "Importa a cadeia publicada pela ICP-Brasil (zip de certificados, PEM ou PKCS#7): guarda as "
        "autoridades que se ligam a uma raiz da ICP-Brasil e mostra as raízes com a impressão SHA-256");
    Import->add_option("file", *File, "Arquivo da cadeia")
        ->required()
        ->check(ExistingFile())
        ->type_name("ARQUIVO");
    // The qualified cli::Import is needed: the local variable Import hides the function of that
    // name.
    Import->callback(
        [&Common, &Exit, File] { Exit = RunGuarded(Common, [&] { return cli::Import(Common, *File); }); });
    Trust->add_subcommand("list", "Mostra as autoridades importadas, com a impressão SHA-256")
        ->callback([&Common, &Exit] { Exit = RunGuarded(Common, [&] { return List(Common); }); });
}

}  // namespace cli
