/*
 * Synchronises a company's mailbox of fiscal documents from the command line, for one certificate
 * or, with --all, for each company of the companies file. The command's callback picks Sync or
 * SyncAll; both pass a session through Fetch, which queries and prints progress, and then Report,
 * which prints the details and the result and turns the outcome into an exit status. A Who pointer
 * travels along both steps: null for a single company, otherwise it names the company the lines
 * are about. SyncAll also keeps one session per certificate and runs a second round for companies
 * that have to wait.
 */
#include "cli/Sync.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/DanfeCommand.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "cli/NetworkHint.h"
#include "cli/SecretSources.h"
#include "cli/Usage.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "mailbox/Companies.h"
#include "mailbox/MailboxSync.h"
#include "platform/FileNames.h"

namespace cli {

namespace {

// The parser fills these through the bindings made in AddSyncCommand, and from the callback on
// they are read only. Empty text means the option was not given: an empty NSU asks for a whole
// synchronisation, an empty CNPJ keeps the certificate's own.
struct SyncOptions {
    std::string NSU;
    bool Reset = false;
    bool Wait = false;
    // Minutes as typed, 0 to 120; RunOptions turns them into seconds.
    unsigned WaitUpToMinutes = 0;
    // Taken from the component's own default, so the value shown in the help and the one used
    // without --max-queries cannot drift apart.
    std::size_t MaxQueries = TMailboxSyncOptions().MaxQueries;
    bool Danfe = false;
    bool All = false;
    std::string CompaniesFile;  // empty: DefaultCompaniesFile()
    std::string CNPJ;           // a branch of the certificate's company
    bool Ciencia = false;
};

// Whom the lines of a run are about when one run syncs several companies.
struct Who {
    std::string Name;  // UTF-8
    AnsiString CNPJ;
    std::string Prefix() const { return Name + " (" + CNPJ + "): "; }
};

// Starts a JSON line. With a null company the object stays empty, so the lines of a single-company
// run carry no "company" or "cnpj" key at all.
JsonObject Tagged(const Who* Company) {
    JsonObject Object;
    if (Company)
        Object.Add("company", Company->Name).Add("cnpj", Company->CNPJ);
    return Object;
}

// Each newline becomes one space and nothing else changes: "a\nb" gives "a b", and two newlines in
// a row give two spaces.
std::string OneLine(std::string Text) {
    std::replace(Text.begin(), Text.end(), '\n', ' ');
    return Text;
}

std::string PrefixOf(const Who* Company) {
    return Company ? Company->Prefix() : std::string();
}

// A DANFE that cannot be written loses nothing (the invoice is saved): the user is told, the run goes on.
void WriteDanfes(const TMailboxSyncResult& Result, const std::filesystem::path& Events) {
    for (const AnsiString& Saved : Result.SavedInvoices) {
        const std::filesystem::path File = platform::ToSystemPath(Saved);
        // Caught inside the loop, so one invoice that fails to render does not keep the next ones
        // from getting their PDF. The failure does not reach the exit status either.
        try {
            danfe::RenderDanfe({SavedInvoice(File, Events)}, PdfBeside(File));
        } catch (const std::exception& E) {
            std::cerr << "Aviso: DANFE não gerado para " << File.string() << ": " << ForConsole(E.what())
                      << std::endl;
        }
    }
}

// strftime returns 0 when the text does not fit, and the buffer then holds nothing usable, hence
// the empty string. With a four-digit year the text takes 19 characters and its terminator, well
// within 32.
std::string LocalTime(std::time_t Moment) {
    std::tm Parts{};
    localtime_r(&Moment, &Parts);
    char Text[32];
    return std::strftime(Text, sizeof Text, "%d/%m/%Y %H:%M:%S", &Parts) ? Text : "";
}

// These words are the "outcome" values of the JSON output, so programs that read it depend on
// their spelling; SyncAll writes "failed" by hand for a company that ended in an exception.
// Without a default label the compiler can point out an outcome added later, which would otherwise
// be named "up-to-date" by the last line.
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

// Gives the closing sentence, used both as the console line and as "message" in the JSON result.
// Outcomes that need their own wording return from the switch; only msUpToDate goes on to the
// sentence assembled at the end.
std::string Summary(const TMailboxSyncResult& Result, const SyncOptions& Options) {
    const std::string Next = "próxima consulta permitida em " + LocalTime(Result.NextQuery);
    const std::string Saved = std::to_string(Result.Saved) + " documento(s) salvo(s)";
    switch (Result.Outcome) {
        case msWaiting:
            return "Nenhuma consulta feita: " + Next + ".";
        case msBlocked:
            return "Consulta recusada pela autoridade (" + ForConsole(Result.xMotivo) + "); " + Next + ".";
        case msCapped:
            // The limit comes from the same option that RunOptions hands to the run, so the number
            // told is the number applied.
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
            // Read in this order: a saved document wins; otherwise an empty NotSaved means the
            // answer held no document, and the authority's reason is shown; otherwise a document
            // came but is not saved yet.
            return "NSU " + Options.NSU + ": " +
                   (Result.Saved              ? std::string("documento salvo.")
                    : Result.NotSaved.empty() ? "nenhum documento (" + ForConsole(Result.xMotivo) + ")."
                                              : std::string("documento ainda não salvo."));
        case msFailed:
            return "Sincronização interrompida.";
        case msUpToDate:
            break;
    }
    // The optional parts carry their own leading comma and are empty at a count of zero. With 3
    // saved, 1 not saved and nothing else, the sentence reads "3 documento(s) salvo(s), 1 não
    // salvo(s) (pendentes), último NSU ...".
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

// The default covers waiting, capped, fetched and up to date. A run that made no query because the
// hour is not over therefore counts as delivered, unless the result lists pending documents or
// failed manifests.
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

// One JSON object for each progress step. Here "saved" and "notSaved" count that step alone, while
// "savedInRun" is the running total that the console line shows.
std::string ProgressLine(const TMailboxSyncProgress& Step, const Who* Company) {
    return Tagged(Company)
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

// Builds the JSON line that closes a company's run. The lists are flattened first, with free text
// passed through ForConsole; "pending" carries only the NSUs, since Report writes the reason and
// the raw file of each to standard error.
std::string ResultLine(const TMailboxSyncResult& Result, const std::string& Message, const Who* Company) {
    std::vector<std::string> Pending, Warnings;
    for (const TPendingDocument& Document : Result.Pending)
        Pending.push_back(Document.NSU);
    for (const AnsiString& Warning : Result.Warnings)
        Warnings.push_back(ForConsole(Warning));
    std::vector<std::string> ManifestFailures;
    for (const AnsiString& Failure : Result.ManifestFailures)
        ManifestFailures.push_back(ForConsole(Failure));
    // Objects rather than plain strings, because an unverified document was saved and its reader
    // needs the file and the reason along with the NSU.
    std::vector<JsonObject> Unverified;
    for (const TUnverifiedDocument& Document : Result.Unverified)
        Unverified.push_back(JsonObject()
                                 .Add("nsu", Document.NSU)
                                 .Add("file", ForConsole(Document.FileName))
                                 .Add("message", ForConsole(Document.Reason)));
    JsonObject Object = Tagged(Company);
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
    // A cStat of 0 stands for no status to tell: both keys are left out, so a reader has to expect
    // them to be absent.
    if (Result.cStat != 0)
        Object.Add("cStat", Result.cStat).Add("xMotivo", ForConsole(Result.xMotivo));
    // Left out at 0, which would otherwise be written as a moment in 1970.
    if (Result.NextQuery != 0)
        Object.AddTime("nextQuery", Result.NextQuery);
    return Object.Text();
}

// Starts from the component's defaults, so a field not set here keeps its own. The wait is widened
// to time_t before the multiplication: 30 minutes become 1800 seconds, and the largest accepted
// value, 120, becomes 7200.
TMailboxSyncOptions RunOptions(const SyncOptions& Options) {
    TMailboxSyncOptions Run;
    Run.MaxQueries = Options.MaxQueries;
    Run.WaitForLock = Options.Wait;
    Run.WaitUpTo = static_cast<std::time_t>(Options.WaitUpToMinutes) * 60;
    Run.Reset = Options.Reset;
    Run.Ciencia = Options.Ciencia;
    return Run;
}

// The state, its lock and its previous copy live beside the documents of the folder.
TMailboxSyncResult Fetch(Session& Current, const AnsiString& CNPJ, const std::filesystem::path& Folder,
                         const SyncOptions& Options, const TMailboxSyncOptions& Run, const Who* Company) {
    // Set before the mailbox asks anything, so that the whole run goes through the distribution
    // service in use today.
    Current.Nfe().Configuracoes().WebServices().SetUseCurrentServices(true);
    TMailboxSync Mailbox(Current.Nfe(), Folder);
    const bool Json = Current.Options().Json;
    // Holds the Company pointer, not a copy, so the Who must live until the run returns; SyncAll
    // keeps it in a local of Attempt for that. std::endl flushes each line, so progress shows at
    // once even through a pipe.
    Mailbox.OnProgress = [Json, Company](const TMailboxSyncProgress& Step) {
        if (Json)
            std::cout << ProgressLine(Step, Company) << std::endl;
        else
            std::cout << PrefixOf(Company) << "NSU " << Step.ultNSU << " de " << Step.maxNSU << ": "
                      << Step.Saved << " documento(s) salvo(s)" << std::endl;
    };
    // Both roads take the same run options. --all cannot be combined with --nsu, so SyncAll takes
    // the first one.
    return Options.NSU.empty() ? Mailbox.Run(CNPJ, Run) : Mailbox.FetchNSU(CNPJ, Options.NSU, Run);
}

// Writes the details to standard error and then a single result line to standard output, so
// whoever reads the output gets the result apart from the warnings. The returned status depends on
// the result alone, not on the DANFEs.
int Report(Session& Current, const TMailboxSyncResult& Result, const SyncOptions& Options,
           const Who* Company) {
    const std::string Prefix = PrefixOf(Company);
    for (const AnsiString& Warning : Result.Warnings)
        PrintLine(std::cerr, A(Prefix + "Aviso: ") + Warning);
    // The command suggested for fetching again names the company with --cnpj in a run of several,
    // because --nsu is refused together with --all.
    for (const TPendingDocument& Document : Result.Pending)
        std::cerr << Prefix << "Documento pendente: NSU " << Document.NSU << " ("
                  << ForConsole(Document.schema) << ") - " << ForConsole(Document.Reason) << "; guardado em "
                  << ForConsole(Document.RawFile) << "; para buscar de novo: tarvix-cli sync "
                  << (Company ? "--cnpj " + Company->CNPJ + " " : std::string()) << "--nsu " << Document.NSU
                  << std::endl;
    // The PDFs are made only now, after the run has ended, from its list of saved invoices. The
    // events folder is read from the session's settings at this point.
    if (Options.Danfe)
        WriteDanfes(Result, platform::ToSystemPath(Current.Nfe().Configuracoes().Arquivos().PathEvento));
    for (const AnsiString& Failure : Result.ManifestFailures)
        PrintLine(std::cerr, A(Prefix + "Ciência da Operação não registrada: ") + Failure);
    for (const TUnverifiedDocument& Document : Result.Unverified)
        std::cerr << Prefix << "Atenção: assinatura não verificada - NSU " << Document.NSU << ", "
                  << ForConsole(Document.FileName) << ": " << ForConsole(Document.Reason) << std::endl;
    const std::string Message = Summary(Result, Options);
    if (Current.Options().Json)
        std::cout << ResultLine(Result, Message, Company) << std::endl;
    else
        std::cout << Prefix << Message << std::endl;
    return ExitOf(Result);
}

// The length is counted on the digits alone, so punctuation does not count against the 14. Throws
// instead of returning a status; RunGuarded turns the exception into the failure message.
void RequireValidCNPJ(const std::string& CNPJ) {
    if (!CNPJValido(CNPJ) || SoDigitos(CNPJ).size() != 14)
        throw std::runtime_error(A("CNPJ inválido (dígitos ou dígito verificador): " + CNPJ));
}

// The authority answers a certificate for the establishments of its company alone: the same 8-digit base.
void RequireSameCompany(const AnsiString& CNPJ, const AnsiString& Certificate) {
    // The comparison goes by position, so both arguments must be digits only. 12345678000195 and
    // 12345678000276 share the base 12345678 and pass. A certificate whose number has not 14
    // digits belongs to no company and is refused first, whatever the CNPJ.
    if (Certificate.size() != 14 || CNPJ.substr(0, 8) != Certificate.substr(0, 8))
        throw std::runtime_error(
            A("O CNPJ " + CNPJ + " não é da empresa do certificado (" +
              (Certificate.size() == 14 ? "CNPJ " : "CPF ") + Certificate +
              "): com ele só se consultam os estabelecimentos da mesma raiz (8 primeiros dígitos)"));
}

int Sync(const CommonOptions& Common, const SyncOptions& Options) {
    // A wrong CNPJ is told before the password is asked for.
    if (!Options.CNPJ.empty())
        RequireValidCNPJ(Options.CNPJ);
    // Keeps a reference to Common, which therefore has to outlive the session.
    Session Current(Common);
    Current.StartFolders();
    AnsiString CNPJ = Current.CompanyCNPJ();
    if (!Options.CNPJ.empty()) {
        // The check comes before the replacement: once CNPJ holds the branch, the certificate's
        // own number is gone and there would be nothing to compare with.
        RequireSameCompany(SoDigitos(Options.CNPJ), CNPJ);
        CNPJ = SoDigitos(Options.CNPJ);
    }
    // The folder for the state follows the same choice as StartFolders: --folder, made absolute,
    // or the program's data folder.
    const TMailboxSyncResult Result = Fetch(
        Current, CNPJ,
        Common.Folder.empty() ? TMailboxSync::DefaultDataFolder() : std::filesystem::absolute(Common.Folder),
        Options, RunOptions(Options), nullptr);
    return Report(Current, Result, Options, nullptr);
}

// The session of one certificate, opened for the first company that uses it and shared by the others
// (its branches): one TLS connection, one password asked of its source.
struct CertificateSession {
    // Session keeps a reference to its options, so they live here beside it. They must stay
    // declared before Current: members are destroyed in reverse order, and the session goes first.
    // The object must not be moved once the session is open; std::map leaves its elements in
    // place.
    CommonOptions Options;
    std::unique_ptr<Session> Current;
    AnsiString CNPJ;      // the certificate's
    std::string Failure;  // why it could not be opened, told to every company of the certificate
};

// Copies the common options and replaces what belongs to the company's certificate, so settings
// such as --json and --verbose still hold for each company.
CommonOptions OptionsOf(const CommonOptions& Common, const TCompany& Company,
                        const std::vector<AnsiString>& CNPJs) {
    CommonOptions Options = Common;
    // Both certificate fields are emptied before one is filled, so the session finds either a
    // PKCS#12 file or a serial number, not a mixture.
    Options.Settings.SerialNumber.clear();
    Options.Pkcs12File.clear();
    Options.AskPin = Company.Certificate == TCertificateKind::Token;
    if (Company.Certificate == TCertificateKind::Pkcs12File)
        Options.Pkcs12File = Company.CertificateValue;
    else
        Options.Settings.SerialNumber = Company.CertificateValue;
    // The company's value replaces the common one: 2 selects homologation, any other number
    // production.
    Options.Settings.Environment = Company.Environment == 2 ? taHomologacao : taProducao;
    // Without a state of its own the company keeps the one of the common options.
    if (!Company.State.empty())
        Options.Settings.State = Company.State;
    // The functions capture copies, since the session may call them after this function's
    // arguments are gone. The secret is looked up only when asked for, not here.
    switch (Company.Secret) {
        case TSecretKind::SecretService:
            Options.ReadSecret = [CNPJs] { return LookUpInSecretService(CNPJs); };
            break;
        case TSecretKind::Credential:
            Options.ReadSecret = [Name = Company.CredentialName] { return ReadCredential(Name); };
            break;
        case TSecretKind::None:
            // A function that returns empty text, not an unset one: without a function the session
            // would turn to the environment or the terminal, and a run over many companies could
            // stop at a prompt.
            Options.ReadSecret = [] { return std::string(); };
            break;
    }
    return Options;
}

// Goes through the companies in file order. A failure of one is reported on its own line and the
// others still run; the exit status is the worst of them all. A companies file that cannot be
// loaded ends the command before any company is tried.
int SyncAll(const CommonOptions& Common, const SyncOptions& Options) {
    if (!Common.Pkcs12File.empty() || !Common.Settings.SerialNumber.empty() || Common.AskPin)
        throw std::runtime_error(
            A("sync --all usa o certificado de cada empresa do arquivo de empresas: "
              "não o combine com --pfx, --serial ou --pin"));
    const std::vector<TCompany> Companies =
        LoadCompanies(Options.CompaniesFile.empty() ? DefaultCompaniesFile()
                                                    : std::filesystem::path(Options.CompaniesFile));
    const std::filesystem::path Base =
        Common.Folder.empty() ? TMailboxSync::DefaultDataFolder() : std::filesystem::absolute(Common.Folder);

    // A secret kept in the secret service is looked up under any CNPJ of the certificate's companies.
    std::map<std::string, std::vector<AnsiString>> CNPJsOf;
    // Has to be complete before the first session opens, because OptionsOf copies the list. Two
    // companies with the same certificate key give one entry with both CNPJs.
    for (const TCompany& Company : Companies)
        CNPJsOf[Company.CertificateKey()].push_back(Company.CNPJ);
    std::map<std::string, CertificateSession> Sessions;

    // The first round waits for no company: one allowed to ask within --wait-up-to is put after the
    // others and waited for then, so that its wait holds no one up.
    const TMailboxSyncOptions Run = RunOptions(Options);
    // The time comes first in the pair, so sorting puts the soonest company in front and equal
    // times keep the order of the file.
    std::vector<std::pair<std::time_t, std::size_t>> Later;
    // Runs one company and returns its exit status, or nothing when it was put off, which happens
    // only with MayDefer. Exceptions derived from std::exception end here, as kExitFailed.
    const auto Attempt = [&](std::size_t Index, bool MayDefer) -> std::optional<int> {
        const TCompany& Company = Companies[Index];
        const Who Label{Company.Name, Company.CNPJ};
        const std::filesystem::path Folder =
            Company.Folder.empty() ? Base / "empresas" / Company.CNPJ : Company.Folder;
        // Explain can draw on the last failed post; forgetting it here keeps one company's network
        // failure out of the next one's message.
        ForgetTransmission();
        try {
            // The first company of a certificate creates an empty entry, with no failure and no
            // session, and so goes on to open it below.
            CertificateSession& Certificate = Sessions[Company.CertificateKey()];
            // A certificate that could not be opened is not tried again: its other companies get
            // the same explanation without another request for the password.
            if (!Certificate.Failure.empty())
                throw std::runtime_error(Certificate.Failure);
            if (!Certificate.Current) {
                try {
                    Certificate.Options = OptionsOf(Common, Company, CNPJsOf[Company.CertificateKey()]);
                    Certificate.Current = std::make_unique<Session>(Certificate.Options);
                    Certificate.Current->StartFolders(Folder.string());
                    Certificate.CNPJ = Certificate.Current->CompanyCNPJ();
                } catch (const std::exception& E) {
                    // Explained once, with this certificate's failed post, for each of its companies.
                    Certificate.Failure = Explain(E.what());
                    // Drops the half-opened session. The post is forgotten too, because the outer
                    // catch passes the message through Explain again and the same hint must not be
                    // added twice.
                    Certificate.Current.reset();
                    ForgetTransmission();
                    throw std::runtime_error(Certificate.Failure);
                }
            }
            Session& Current = *Certificate.Current;
            // A mismatch fails this company alone: it is not kept in Certificate.Failure, so the
            // others still use the session.
            RequireSameCompany(Company.CNPJ, Certificate.CNPJ);
            // A shared session still points at the folder of the company before, so the folder is
            // set for each one.
            Current.StartFolders(Folder.string());
            // A copy, so that the zero of the first round leaves Run untouched for the test below
            // and for the second round.
            TMailboxSyncOptions ThisRun = Run;
            if (MayDefer)
                ThisRun.WaitUpTo = 0;
            const TMailboxSyncResult Result = Fetch(Current, Company.CNPJ, Folder, Options, ThisRun, &Label);
            // Compares with Run, since ThisRun holds 0 by now. With --wait-up-to 30 the limit is
            // 1800 seconds: a query allowed in 1200 seconds is put off, one allowed in 2400 is
            // reported as waiting.
            if (MayDefer && Run.WaitUpTo > 0 && Result.Outcome == msWaiting &&
                Result.NextQuery - std::time(nullptr) <= Run.WaitUpTo) {
                Later.emplace_back(Result.NextQuery, Index);
                // Nothing is reported yet; the company's result line comes from the second round.
                return std::nullopt;
            }
            return Report(Current, Result, Options, &Label);
        } catch (const std::exception& E) {
            const std::string Message = ForConsole(Explain(E.what()));
            // Goes to standard output, where the other companies' results are. This object has
            // only the outcome and the message, so a reader must not expect the counters that
            // ResultLine adds.
            if (Common.Json)
                std::cout << Tagged(&Label)
                                 .Add("type", "result")
                                 .Add("outcome", "failed")
                                 .Add("message", Message)
                                 .Text()
                          << std::endl;
            else
                // One line per company, whatever the failure's text.
                std::cout << Label.Prefix() << OneLine(Message) << std::endl;
            return kExitFailed;
        }
    };
    int Exit = kExitDelivered;
    for (std::size_t Index = 0; Index < Companies.size(); ++Index)
        if (const std::optional<int> Done = Attempt(Index, true))
            Exit = WorseExit(Exit, *Done);
    std::sort(Later.begin(), Later.end());
    // With MayDefer false Attempt always returns a value, so it can be dereferenced. Each company
    // gets the full --wait-up-to again, and time spent on an earlier one shortens the waits that
    // follow.
    for (const auto& [When, Index] : Later)
        Exit = WorseExit(Exit, *Attempt(Index, false));
    return Exit;
}

}  // namespace

// Only declares the command; nothing runs until the parser calls the callback. Common and Exit are
// held by reference and must outlive the parsing.
void AddSyncCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    CLI::App* Command = App.add_subcommand(
        "sync",
        "Baixa todos os documentos destinados ao CNPJ do certificado (distribuição de DF-e) desde o "
        "último NSU guardado, ou aos de cada empresa do arquivo de empresas com --all; no máximo uma "
        "consulta por hora quando não há novidades");
    // Shared because the parser writes into it after this function has returned; the copy held by
    // the callback keeps it alive.
    auto Options = std::make_shared<SyncOptions>();
    Command
        ->add_option("--nsu", Options->NSU,
                     "Busca de novo um só documento pelo NSU (consNSU), por exemplo um documento pendente")
        ->type_name("NSU");
    Command->add_flag(
        "--reset", Options->Reset,
        "Recomeça do NSU 0 (também com o estado ilegível); a hora de espera da autoridade vale");
    Command->add_flag("--wait", Options->Wait, "Espera outra sincronização do mesmo CNPJ terminar");
    // The check sees the text before it is converted, so a negative number is refused with the
    // range instead of reaching the unsigned field.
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
    // Kept in a variable because the options below refer to it: --companies needs it and --cnpj
    // excludes it.
    auto* All = Command->add_flag(
        "--all", Options->All,
        "Sincroniza cada empresa do arquivo de empresas, cada uma com o seu certificado, estado e pasta");
    Command
        ->add_option("--companies", Options->CompaniesFile,
                     "Arquivo de empresas de --all (padrão: ~/.config/tarvix/companies.conf)")
        ->check(ExistingFile())
        ->type_name("ARQUIVO")
        ->needs(All);
    Command
        ->add_option("--cnpj", Options->CNPJ,
                     "Consulta uma filial (outro CNPJ de mesma raiz) com o certificado da matriz")
        ->type_name("CNPJ")
        ->excludes(All);
    // The options are looked up by name at once, so both have to be added before this line.
    All->excludes("--nsu")->excludes("--reset");
    Command->callback([&Common, &Exit, Options] {
        // The inner function may capture by reference, since RunGuarded calls it before returning.
        Exit = RunGuarded(Common,
                          [&] { return Options->All ? SyncAll(Common, *Options) : Sync(Common, *Options); });
    });
}

}  // namespace cli
