#include "cli/CertificatesCommand.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "documents/VornUtil.h"

namespace cli {

namespace {

const char* KindName(TTipoCertificado Tipo) {
    switch (Tipo) {
        case tcA1:
            return "A1";
        case tcA3:
            return "A3";
        case tcDesconhecido:
            break;
    }
    return "?";
}

int ListCertificates(const CommonOptions& Common) {
    Session Current(Common);
    TDFeSSLCryptClass& Store = Current.Nfe().SSL().SSLCryptClass();
    Store.LerCertificadosStore();
    for (const auto& Item : Store.ListaCertificados()) {
        const TDadosCertificado& Data = *Item;
        const std::string Validity = ForConsole(FormatarData(Data.DataVencimento));
        if (Common.Json) {
            std::cout << JsonObject()
                             .Add("serial", ForConsole(Data.NumeroSerie))
                             .Add("holder", ForConsole(Data.RazaoSocial))
                             .Add("cnpj", ForConsole(Data.CNPJ))
                             .Add("validUntil", Validity)
                             .Add("kind", KindName(Data.Tipo))
                             .Text()
                      << '\n';
        } else {
            std::cout << ForConsole(Data.NumeroSerie) << "  " << KindName(Data.Tipo) << "  " << Validity
                      << "  " << ForConsole(Data.CNPJ) << "  " << ForConsole(Data.RazaoSocial) << '\n';
        }
    }
    return kExitDelivered;
}

}  // namespace

void AddCertificatesCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    App.add_subcommand(
           "certificates",
           "Lista os certificados do repositório: número de série, A1/A3, validade, CNPJ, titular")
        ->callback([&Common, &Exit] { Exit = RunGuarded(Common, [&] { return ListCertificates(Common); }); });
}

}  // namespace cli
