#include "cli/Sync.h"

#include <ctime>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "webservices/MailboxSync.h"

namespace cli {

namespace {

std::string LocalTime(std::time_t Moment) {
    std::tm Parts{};
    localtime_r(&Moment, &Parts);
    char Text[32];
    return std::strftime(Text, sizeof Text, "%d/%m/%Y %H:%M:%S", &Parts) ? Text : "";
}

const char* OutcomeName(TMailboxSyncOutcome Outcome) {
    switch (Outcome) {
        case msWaiting:
            return "waiting";
        case msBlocked:
            return "blocked";
        case msUpToDate:
            break;
    }
    return "up-to-date";
}

std::string Summary(const TMailboxSyncResult& Result) {
    const std::string Next = "próxima consulta permitida em " + LocalTime(Result.NextQuery);
    switch (Result.Outcome) {
        case msWaiting:
            return "Nenhuma consulta feita: " + Next + ".";
        case msBlocked:
            return "Consulta recusada pela autoridade (" + ForConsole(Result.xMotivo) + "); " + Next + ".";
        case msUpToDate:
            break;
    }
    return "Sincronização concluída: " + std::to_string(Result.Saved) +
           " documento(s) salvo(s), último NSU " + Result.ultNSU + "; " + Next + ".";
}

int Sync(const CommonOptions& Common) {
    Session Current(Common);
    Current.StartFolders();
    const AnsiString CNPJ = Current.CompanyCNPJ();
    Current.Nfe().Configuracoes().WebServices().SetUseCurrentServices(true);

    TMailboxSync Mailbox(Current.Nfe());
    if (!Common.Json)
        Mailbox.OnProgress = [](const TMailboxSyncProgress& Step) {
            std::cout << "NSU " << Step.ultNSU << " de " << Step.maxNSU << ": " << Step.Saved
                      << " documento(s) salvo(s)" << std::endl;
        };
    const TMailboxSyncResult Result = Mailbox.Run(CNPJ);

    for (const AnsiString& Lost : Result.NotSaved)
        PrintLine(std::cerr, A("Documento não salvo: ") + Lost);
    if (Common.Json)
        std::cout << JsonObject()
                         .Add("outcome", OutcomeName(Result.Outcome))
                         .Add("saved", static_cast<int>(Result.Saved))
                         .Add("notSaved", static_cast<int>(Result.NotSaved.size()))
                         .Add("ultNSU", Result.ultNSU)
                         .Add("maxNSU", Result.maxNSU)
                         .Add("nextQuery", LocalTime(Result.NextQuery))
                         .Text()
                  << std::endl;
    else
        std::cout << Summary(Result) << std::endl;
    return Result.Outcome == msBlocked || !Result.NotSaved.empty() ? kExitRefused : kExitDelivered;
}

}  // namespace

void AddSyncCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    CLI::App* Command = App.add_subcommand(
        "sync",
        "Baixa todos os documentos destinados ao CNPJ do certificado (distribuição de DF-e) desde o "
        "último NSU guardado; no máximo uma consulta por hora quando não há novidades");
    Command->callback([&Common, &Exit] { Exit = RunGuarded(Common, [&] { return Sync(Common); }); });
}

}  // namespace cli
