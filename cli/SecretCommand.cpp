/*
 * Offers the subcommands that store and remove a company's certificate password or PIN in the
 * desktop's secret service. The callbacks run Store or Remove inside RunGuarded, which turns an
 * exception into a message and an exit code. Both check the CNPJ first and use its digits as the
 * key, so nothing is asked or changed for an invalid number.
 */
#include "cli/SecretCommand.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/ExitCodes.h"
#include "cli/Password.h"
#include "cli/SecretSources.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "platform/Secrets.h"

namespace cli {

namespace {

// Returns the form used as the key. Store and Remove both go through here, so a CNPJ saved with
// punctuation is found again when typed without it.
AnsiString ValidCNPJ(const std::string& Text) {
    if (!CNPJValido(Text) || SoDigitos(Text).size() != 14)
        throw std::runtime_error(A("CNPJ inválido (dígitos ou dígito verificador): " + Text));
    return SoDigitos(Text);
}

int Store(const std::string& Text) {
    const AnsiString CNPJ = ValidCNPJ(Text);
    std::string Secret =
        ReadPassword(kPasswordVariable, "Senha do certificado (ou PIN do token) do CNPJ " + CNPJ + ": ");
    if (Secret.empty())
        throw std::runtime_error(A("Senha vazia: nada foi guardado"));
    // The password is wiped on both ways out; the rethrow leaves the reporting to RunGuarded.
    try {
        StoreInSecretService(CNPJ, Secret);
    } catch (...) {
        platform::WipeSecret(Secret);
        throw;
    }
    platform::WipeSecret(Secret);
    std::cout << "Senha do CNPJ " << CNPJ
              << " guardada no serviço de segredos (application=tarvix, cnpj=" << CNPJ << ")." << std::endl;
    return kExitDelivered;
}

int Remove(const std::string& Text) {
    const AnsiString CNPJ = ValidCNPJ(Text);
    // Finding nothing to remove is an answer and not an exception, so it has an exit code of its
    // own.
    if (!RemoveFromSecretService(CNPJ)) {
        std::cout << "Nenhuma senha guardada para o CNPJ " << CNPJ << "." << std::endl;
        return kExitRefused;
    }
    std::cout << "Senha do CNPJ " << CNPJ << " apagada do serviço de segredos." << std::endl;
    return kExitDelivered;
}

}  // namespace

void AddSecretCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    CLI::App* Secret = App.add_subcommand(
        "secret",
        "Senha do certificado ou PIN do token no serviço de segredos da sessão, para o sync --all de "
        "empresas com secret = secret-service");
    Secret->require_subcommand(1);
    // The callbacks run during parsing, after this function has returned, so they share ownership
    // of the string. Common and Exit are captured by reference and must still exist then. One
    // string serves both subcommands because a run accepts exactly one of them.
    auto CNPJ = std::make_shared<std::string>();
    CLI::App* Store = Secret->add_subcommand(
        "store", std::string("Guarda a senha do CNPJ, perguntada no terminal sem eco (ou da variável ") +
                     kPasswordVariable + ")");
    Store->add_option("--cnpj", *CNPJ, "CNPJ da empresa")->required()->type_name("CNPJ");
    // The local variable Store hides the function of that name, hence the cli:: prefix.
    Store->callback([&Common, &Exit, CNPJ] { Exit = RunGuarded(Common, [&] { return cli::Store(*CNPJ); }); });
    CLI::App* Remove = Secret->add_subcommand("remove", "Apaga a senha guardada do CNPJ");
    Remove->add_option("--cnpj", *CNPJ, "CNPJ da empresa")->required()->type_name("CNPJ");
    Remove->callback(
        [&Common, &Exit, CNPJ] { Exit = RunGuarded(Common, [&] { return cli::Remove(*CNPJ); }); });
}

}  // namespace cli
