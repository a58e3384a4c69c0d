#include "cli/Sync.h"

#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/DanfeCommand.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "cli/Usage.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "mailbox/MailboxSync.h"
#include "platform/FileNames.h"

namespace cli {

namespace {

struct SyncOptions {
    std::string NSU;
    bool Reset = false;
    bool Wait = false;
    unsigned WaitUpToMinutes = 0;
    std::size_t MaxQueries = TMailboxSyncOptions().MaxQueries;
    bool Danfe = false;
    bool Ciencia = false;
};

// A DANFE that cannot be written loses nothing (the invoice is saved): the user is told, the run goes on.
void WriteDanfes(const TMailboxSyncResult& Result, const std::filesystem::path& Events) {
    for (const AnsiString& Saved : Result.SavedInvoices) {
        const std::filesystem::path File = platform::ToSystemPath(Saved);
        try {
            danfe::RenderDanfe({SavedInvoice(File, Events)}, PdfBeside(File));
        } catch (const std::exception& E) {
            std::cerr << "Aviso: DANFE não gerado para " << File.string() << ": " << ForConsole(E.what())
                      << std::endl;
        }
    }
}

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
        case msCapped:
            return "capped";
        case msBusy:
            return "busy";
        case msStateDamaged:
            return "state-damaged";
        case msFetched:
            return "fetched";
        case msFailed:
            return "failed";
        case msUpToDate:
            break;
    }
    return "up-to-date";
}

std::string Summary(const TMailboxSyncResult& Result, const SyncOptions& Options) {
    const std::string Next = "próxima consulta permitida em " + LocalTime(Result.NextQuery);
    const std::string Saved = std::to_string(Result.Saved) + " documento(s) salvo(s)";
    switch (Result.Outcome) {
        case msWaiting:
            return "Nenhuma consulta feita: " + Next + ".";
        case msBlocked:
            return "Consulta recusada pela autoridade (" + ForConsole(Result.xMotivo) + "); " + Next + ".";
        case msCapped:
            return "Limite de " + std::to_string(Options.MaxQueries) +
                   " consultas desta execução atingido: " + Saved + ", último NSU " + Result.ultNSU + " de " +
                   Result.maxNSU + "; a próxima execução continua daqui.";
        case msBusy:
            return "Outra sincronização deste CNPJ e ambiente está em andamento; nenhuma consulta feita "
                   "(--wait "
                   "espera por ela).";
        case msStateDamaged:
            return "Estado da sincronização ilegível e sem cópia anterior válida: nenhuma consulta feita, "
                   "para "
                   "não repetir consultas que a autoridade ainda conta. Para recomeçar do NSU 0 de "
                   "propósito: "
                   "tarvix-cli sync --reset (consulta permitida a partir de " +
                   LocalTime(Result.NextQuery) + ").";
        case msFetched:
            return "NSU " + Options.NSU + ": " +
                   (Result.Saved              ? std::string("documento salvo.")
                    : Result.NotSaved.empty() ? "nenhum documento (" + ForConsole(Result.xMotivo) + ")."
                                              : std::string("documento ainda não salvo."));
        case msFailed:
            return "Sincronização interrompida.";
        case msUpToDate:
            break;
    }
    const std::string NotSaved =
        Result.NotSaved.empty() ? ""
                                : ", " + std::to_string(Result.NotSaved.size()) + " não salvo(s) (pendentes)";
    const std::string Unverified =
        Result.Unverified.empty()
            ? ""
            : ", " + std::to_string(Result.Unverified.size()) + " com assinatura não verificada";
    const std::string Manifested =
        Result.Manifested == 0 ? "" : ", " + std::to_string(Result.Manifested) + " ciência(s) registrada(s)";
    return "Sincronização concluída: " + Saved + NotSaved + Unverified + Manifested + ", último NSU " +
           Result.ultNSU + "; " + Next + ".";
}

int ExitOf(const TMailboxSyncResult& Result) {
    switch (Result.Outcome) {
        case msBusy:
            return kExitBusy;
        case msStateDamaged:
        case msFailed:
            return kExitFailed;
        case msBlocked:
            return kExitRefused;
        default:
            // A document kept raw is one the authority delivered and the program did not save; a summary
            // without its manifest will not become an invoice.
            return Result.Pending.empty() && Result.ManifestFailures.empty() ? kExitDelivered : kExitRefused;
    }
}

std::string ProgressLine(const TMailboxSyncProgress& Step) {
    return JsonObject()
        .Add("type", "progress")
        .Add("query", static_cast<long long>(Step.Query))
        .Add("cStat", Step.cStat)
        .Add("ultNSU", Step.ultNSU)
        .Add("maxNSU", Step.maxNSU)
        .Add("saved", static_cast<long long>(Step.SavedNow))
        .Add("notSaved", static_cast<long long>(Step.PendingNow))
        .Add("savedInRun", static_cast<long long>(Step.Saved))
        .Text();
}

std::string ResultLine(const TMailboxSyncResult& Result, const std::string& Message) {
    std::vector<std::string> Pending, Warnings;
    for (const TPendingDocument& Document : Result.Pending)
        Pending.push_back(Document.NSU);
    for (const AnsiString& Warning : Result.Warnings)
        Warnings.push_back(ForConsole(Warning));
    std::vector<std::string> ManifestFailures;
    for (const AnsiString& Failure : Result.ManifestFailures)
        ManifestFailures.push_back(ForConsole(Failure));
    std::vector<JsonObject> Unverified;
    for (const TUnverifiedDocument& Document : Result.Unverified)
        Unverified.push_back(JsonObject()
                                 .Add("nsu", Document.NSU)
                                 .Add("file", ForConsole(Document.FileName))
                                 .Add("message", ForConsole(Document.Reason)));
    JsonObject Object;
    Object.Add("type", "result")
        .Add("outcome", OutcomeName(Result.Outcome))
        .Add("message", Message)
        .Add("queries", static_cast<long long>(Result.Queries))
        .Add("saved", static_cast<long long>(Result.Saved))
        .Add("notSaved", Result.NotSavedNSU)
        .Add("pending", Pending)
        .Add("warnings", Warnings)
        .Add("unverified", Unverified)
        .Add("manifested", static_cast<long long>(Result.Manifested))
        .Add("manifestFailures", ManifestFailures)
        .Add("ultNSU", Result.ultNSU)
        .Add("maxNSU", Result.maxNSU);
    if (Result.cStat != 0)
        Object.Add("cStat", Result.cStat).Add("xMotivo", ForConsole(Result.xMotivo));
    if (Result.NextQuery != 0)
        Object.AddTime("nextQuery", Result.NextQuery);
    return Object.Text();
}

int Sync(const CommonOptions& Common, const SyncOptions& Options) {
    Session Current(Common);
    Current.StartFolders();
    const AnsiString CNPJ = Current.CompanyCNPJ();
    Current.Nfe().Configuracoes().WebServices().SetUseCurrentServices(true);

    // The state, its lock and its previous copy live beside the documents of --folder.
    TMailboxSync Mailbox(Current.Nfe(), Common.Folder.empty() ? TMailboxSync::DefaultDataFolder()
                                                              : std::filesystem::absolute(Common.Folder));
    Mailbox.OnProgress = [&Common](const TMailboxSyncProgress& Step) {
        if (Common.Json)
            std::cout << ProgressLine(Step) << std::endl;
        else
            std::cout << "NSU " << Step.ultNSU << " de " << Step.maxNSU << ": " << Step.Saved
                      << " documento(s) salvo(s)" << std::endl;
    };
    TMailboxSyncOptions Run;
    Run.MaxQueries = Options.MaxQueries;
    Run.WaitForLock = Options.Wait;
    Run.WaitUpTo = static_cast<std::time_t>(Options.WaitUpToMinutes) * 60;
    Run.Reset = Options.Reset;
    Run.Ciencia = Options.Ciencia;
    const TMailboxSyncResult Result =
        Options.NSU.empty() ? Mailbox.Run(CNPJ, Run) : Mailbox.FetchNSU(CNPJ, Options.NSU, Run);

    for (const AnsiString& Warning : Result.Warnings)
        PrintLine(std::cerr, A("Aviso: ") + Warning);
    for (const TPendingDocument& Document : Result.Pending)
        std::cerr << "Documento pendente: NSU " << Document.NSU << " (" << ForConsole(Document.schema)
                  << ") - " << ForConsole(Document.Reason) << "; guardado em " << ForConsole(Document.RawFile)
                  << "; para buscar de novo: tarvix-cli sync --nsu " << Document.NSU << std::endl;
    if (Options.Danfe)
        WriteDanfes(Result, platform::ToSystemPath(Current.Nfe().Configuracoes().Arquivos().PathEvento));
    for (const AnsiString& Failure : Result.ManifestFailures)
        PrintLine(std::cerr, A("Ciência da Operação não registrada: ") + Failure);
    for (const TUnverifiedDocument& Document : Result.Unverified)
        std::cerr << "Atenção: assinatura não verificada - NSU " << Document.NSU << ", "
                  << ForConsole(Document.FileName) << ": " << ForConsole(Document.Reason) << std::endl;
    const std::string Message = Summary(Result, Options);
    if (Common.Json)
        std::cout << ResultLine(Result, Message) << std::endl;
    else
        std::cout << Message << std::endl;
    return ExitOf(Result);
}

}  // namespace

void AddSyncCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    CLI::App* Command = App.add_subcommand(
        "sync",
        "Baixa todos os documentos destinados ao CNPJ do certificado (distribuição de DF-e) desde o "
        "último NSU guardado; no máximo uma consulta por hora quando não há novidades");
    auto Options = std::make_shared<SyncOptions>();
    Command
        ->add_option("--nsu", Options->NSU,
                     "Busca de novo um só documento pelo NSU (consNSU), por exemplo um documento pendente")
        ->type_name("NSU");
    Command->add_flag(
        "--reset", Options->Reset,
        "Recomeça do NSU 0 (também com o estado ilegível); a hora de espera da autoridade vale");
    Command->add_flag("--wait", Options->Wait, "Espera outra sincronização do mesmo CNPJ terminar");
    Command
        ->add_option("--wait-up-to", Options->WaitUpToMinutes,
                     "Espera até N minutos pela próxima consulta permitida em vez de parar")
        ->check(Between(0, 120))
        ->type_name("MINUTOS");
    Command->add_option("--max-queries", Options->MaxQueries, "Limite de consultas nesta execução")
        ->check(Between(1, 100000))
        ->type_name("N")
        ->capture_default_str();
    Command->add_flag("--danfe", Options->Danfe, "Gera o DANFE (PDF) ao lado de cada NF-e salva");
    Command->add_flag("--ciencia", Options->Ciencia,
                      "Registra a Ciência da Operação de cada resumo novo, para que a NF-e completa venha na "
                      "próxima consulta permitida");
    Command->callback(
        [&Common, &Exit, Options] { Exit = RunGuarded(Common, [&] { return Sync(Common, *Options); }); });
}

}  // namespace cli
