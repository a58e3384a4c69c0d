/*
 * Sends one kind of recipient manifest for a list of keys and reports the outcome of each. The
 * callback checks the justification, then the keys are checked and repeated good ones dropped, the
 * good ones go out in one call, and the answers are matched back to the keys as typed. No key is
 * reported until the answers are in, so the output follows the typed order with bad keys in their
 * places. Each outcome then feeds the printed line, the exit status and the tally.
 */
#include "cli/ManifestCommand.h"

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "cli/Keys.h"
#include "cli/NetworkHint.h"
#include "cli/Usage.h"
#include "documents/dcxConversao.h"
#include "nfe/RecipientManifest.h"
#include "platform/StrUtils.h"

namespace cli {

namespace {

struct ManifestOptions {
    std::string Event = "confirmacao";
    std::string Justification;
    std::vector<std::string> Keys;
    std::string KeysFile;
};

enum class ManifestOutcome { Registered, Duplicate, Refused, Failed, InvalidKey };

// The duplicate test comes first, so such an event keeps its own outcome whatever Done() says of
// it. Of the rest, a cStat of 0 means there is no status from the authority and counts as a
// failure; another status is a refusal.
ManifestOutcome OutcomeOf(const ManifestAnswer& Answer) {
    if (Answer.cStat == kDuplicateEvent)
        return ManifestOutcome::Duplicate;
    if (Answer.Done())
        return ManifestOutcome::Registered;
    return Answer.cStat == 0 ? ManifestOutcome::Failed : ManifestOutcome::Refused;
}

const char* OutcomeName(ManifestOutcome Outcome) {
    switch (Outcome) {
        case ManifestOutcome::Registered:
            return "registered";
        case ManifestOutcome::Duplicate:
            return "duplicate";
        case ManifestOutcome::Refused:
            return "refused";
        case ManifestOutcome::InvalidKey:
            return "invalid-key";
        case ManifestOutcome::Failed:
            break;
    }
    return "failed";
}

// A duplicate exits 0 like a new registration, so repeating a run over keys already registered
// still succeeds.
int ExitFor(ManifestOutcome Outcome) {
    switch (Outcome) {
        case ManifestOutcome::Registered:
        case ManifestOutcome::Duplicate:
            return kExitDelivered;
        case ManifestOutcome::Refused:
            return kExitRefused;
        case ManifestOutcome::InvalidKey:
        case ManifestOutcome::Failed:
            break;
    }
    return kExitFailed;
}

// One line per key: the authority's answer, or why there is none.
std::string AnswerLine(const std::string& Typed, const ManifestAnswer& Answer, const AnsiString& Problem) {
    // An invalid key comes with an empty answer, so its own problem has to be told before the
    // answer is looked at.
    if (!Problem.empty())
        return Typed + ": " + ForConsole(Problem);
    if (Answer.cStat == 0)
        return Typed + ": " + ForConsole(Explain(Answer.Failure));
    std::string Line = Typed + ": " + std::to_string(Answer.cStat) + " - " + ForConsole(Answer.xMotivo);
    if (!Answer.nProt.empty())
        Line += " (protocolo " + ForConsole(Answer.nProt) + ")";
    return Line;
}

// Has the same three cases as the text line: a problem with the key, a failed sending, or the
// authority's answer. The member message appears in the first two, cStat and xMotivo in the third,
// so a consumer can tell them apart by the members present.
std::string JsonLine(const std::string& Typed, const RecipientManifestType& Type,
                     const ManifestAnswer& Answer, ManifestOutcome Outcome, const AnsiString& Problem) {
    JsonObject Object;
    Object.Add("key", Typed)
        .Add("event", ForConsole(TpEventoParaTexto(Type.Type)))
        .Add("outcome", OutcomeName(Outcome));
    if (!Problem.empty())
        Object.Add("message", ForConsole(Problem));
    else if (Answer.cStat == 0)
        Object.Add("message", ForConsole(Explain(Answer.Failure)));
    else {
        Object.Add("cStat", Answer.cStat).Add("xMotivo", ForConsole(Answer.xMotivo));
        if (!Answer.nProt.empty())
            Object.Add("nProt", ForConsole(Answer.nProt));
    }
    return Object.Text();
}

struct Tally {
    int Registered = 0;
    int Refused = 0;
    int Failed = 0;

    // Selects the counter itself and increments it. Duplicates count as registered and invalid
    // keys as failed, in step with ExitFor.
    void Count(ManifestOutcome Outcome) {
        (Outcome == ManifestOutcome::Registered || Outcome == ManifestOutcome::Duplicate ? Registered
         : Outcome == ManifestOutcome::Refused                                           ? Refused
                                                                                         : Failed)++;
    }
    std::string Line(const RecipientManifestType& Type) const {
        return "Resumo de " + std::to_string(Registered + Refused + Failed) + " chave(s), " + Type.Caption +
               ": " + std::to_string(Registered) + " registrada(s), " + std::to_string(Refused) +
               " recusada(s) pela autoridade, " + std::to_string(Failed) + " com falha.";
    }
};

int Manifest(const CommonOptions& Common, const ManifestOptions& Options, TdcxTpEvento Kind) {
    const RecipientManifestType& Type = RecipientManifestOf(Kind);
    const std::vector<std::string> Keys = GatherKeys(Options.Keys, Options.KeysFile);
    if (Keys.empty())
        throw std::runtime_error("Nenhuma chave de acesso informada");
    AnsiString Justification;
    // Raised before the keys are checked, so a text that does not fit Windows-1252 stops the run
    // with nothing sent.
    if (!platform::Utf8ToCp1252(Options.Justification, Justification))
        throw std::runtime_error(A("Justificativa com caracteres que a NF-e não aceita"));

    // Keys are checked before the password is asked for; a key typed twice is sent once.
    std::vector<std::string> Typed;
    // Typed and Problems run in parallel, one entry for each key to report; Good holds just the
    // ones to send, in the same order.
    std::vector<AnsiString> Good;
    std::vector<AnsiString> Problems;
    std::set<AnsiString> Seen;
    for (const std::string& Each : Keys) {
        const AnsiString Ansi = TypedAsAnsi(Each);
        AnsiString Problem = KeyProblem(Ansi);
        // The && keeps bad keys out of Seen, so a bad key typed twice is reported twice. Repeats
        // are compared in the SoDigitos form, the one that is sent, so two spellings with the same
        // digits count as one key.
        if (Problem.empty() && !Seen.insert(SoDigitos(Ansi)).second)
            continue;
        Typed.push_back(Each);
        Problems.push_back(Problem);
        if (Problem.empty())
            Good.push_back(SoDigitos(Ansi));
    }

    std::vector<ManifestAnswer> Answers;
    // Without a good key no session is opened, and the run only reports the problems.
    if (!Good.empty()) {
        Session Current(Common);
        const frontend::WorkingFolders& Folders = Current.StartFolders();
        const AnsiString CNPJ = Current.CompanyCNPJ();
        ForgetTransmission();
        Answers = SendRecipientManifests(Current.Nfe(), CNPJ, Good, Kind, Justification);
        Folders.LimparPastaTemp(Current.Nfe().Configuracoes().Arquivos().PathSalvar());
    }

    int Exit = kExitDelivered;
    Tally Counted;
    std::size_t Next = 0;
    for (std::size_t I = 0; I < Typed.size(); ++I) {
        const bool Invalid = !Problems[I].empty();
        // Next moves on for good keys only: for good, bad, good the answers used are 0, none and
        // 1. This needs one answer for each entry of Good, in the same order.
        const ManifestAnswer Answer = Invalid ? ManifestAnswer{} : Answers[Next++];
        const ManifestOutcome Outcome = Invalid ? ManifestOutcome::InvalidKey : OutcomeOf(Answer);
        if (Common.Json)
            std::cout << JsonLine(Typed[I], Type, Answer, Outcome, Problems[I]) << '\n';
        else
            ((Invalid || Answer.cStat == 0) ? std::cerr : std::cout)
                << AnswerLine(Typed[I], Answer, Problems[I]) << '\n';
        Exit = WorseExit(Exit, ExitFor(Outcome));
        Counted.Count(Outcome);
    }
    // Counts the keys reported, not the keys given, so one good key typed twice prints no summary.
    if (!Common.Json && Typed.size() > 1)
        std::cout << Counted.Line(Type) << '\n';
    std::cout.flush();
    return Exit;
}

// Joins the words of the type table with bars, as in a|b, for the value name in the help; a type
// added to the table appears there by itself.
std::string EventWords() {
    std::string Words;
    for (const RecipientManifestType& Each : RecipientManifestTypes())
        Words += (Words.empty() ? "" : "|") + std::string(Each.Word);
    return Words;
}

}  // namespace

void AddManifestCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    auto Options = std::make_shared<ManifestOptions>();
    CLI::App* Command = App.add_subcommand(
        "manifest", "Registra a manifestação do destinatário de cada chave (até 20 por requisição)");
    std::map<std::string, std::string> Words;
    for (const RecipientManifestType& Each : RecipientManifestTypes())
        Words.emplace(Each.Word, Each.Word);
    Command
        ->add_option("--event", Options->Event,
                     "confirmacao (Confirmação da Operação), ciencia (Ciência da Operação), desconhecimento "
                     "(Desconhecimento da Operação) ou nao-realizada (Operação não Realizada)")
        ->transform(OneOf(Words, "confirmacao, ciencia, desconhecimento ou nao-realizada"))
        ->type_name(EventWords())
        ->capture_default_str();
    Command
        ->add_option("--justificativa", Options->Justification,
                     "Justificativa da Operação não Realizada (15 a 255 caracteres)")
        ->type_name("TEXTO");
    Command->add_option("keys", Options->Keys, "Chaves de acesso (44 dígitos)")->type_name("CHAVE");
    Command
        ->add_option("--keys-file", Options->KeysFile,
                     "Arquivo com uma chave por linha (\"-\": a entrada padrão)")
        ->type_name("ARQUIVO");
    Command->callback([&Common, &Exit, Options] {
        if (Options->Keys.empty() && Options->KeysFile.empty())
            throw CLI::ValidationError("manifest",
                                       "nenhuma chave de acesso informada (chaves ou --keys-file ARQUIVO)");
        // Dereferenced without a check: this relies on the --event option having let through only
        // words of the same table, and on the default being one of them.
        const TdcxTpEvento Kind = *RecipientManifestFromWord(Options->Event);
        // Refused here, before any password is asked or anything is sent.
        AnsiString Justification;
        // The unconverted text serves only the check below; Manifest converts again and raises
        // when the text does not fit.
        if (!platform::Utf8ToCp1252(Options->Justification, Justification))
            Justification = Options->Justification;
        if (const AnsiString Problem = JustificationProblem(Kind, Justification); !Problem.empty())
            throw CLI::ValidationError("--justificativa", ForConsole(Problem));
        Exit = RunGuarded(Common, [&] { return Manifest(Common, *Options, Kind); });
    });
}

}  // namespace cli
