#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/dcxConversao.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "security/SavedDocumentCheck.h"

class TVornNFe;
class TRetInfEvento;

// One press of "Baixar XML", shared by the window and the command-line program:
//
//   frontend::ApplySettings(Nfe, Settings);
//   frontend::WorkingFolders Folders(Base);
//   Folders.StartUp(Nfe);
//   frontend::DownloadWorkflow Workflow(Nfe, Folders, {Show, Wait});
//   frontend::DownloadResult Result = Workflow.Run(TypedKey, CNPJ, {teManifDestCiencia});
//
// Every text handed over is component text (Windows-1252); front ends convert it for display.
namespace frontend {

class WorkingFolders;

// A problem with the typed key, or the trimmed key when it passes the three checks.
struct KeyCheck {
    AnsiString Key;
    AnsiString Problem;  // empty when the key is usable
};
KeyCheck CheckKey(std::string_view Typed);

// The event answer's 14 fields, each a label ("cStat: ") and its value, in the order they are shown.
using AnswerFields = std::vector<std::pair<AnsiString, AnsiString>>;
AnswerFields EventAnswerFields(const TRetInfEvento& Answer);
// The fields as one text, lines joined by a carriage return.
AnsiString EventAnswerText(const AnswerFields& Fields);
// The user's locale short date and long time; the date alone when the value has no time of day.
AnsiString LocaleDateTime(TDateTime Value);

enum class MessageKind {
    KeyProblem,  // one of the three key messages, or the justification's: nothing was sent
    Answer,      // the authority's answer to the manifest, before the wait
    Outcome,     // whether the invoice file now exists
    Failure,     // a failure's message (an exception's), shown by the standard error display
};

struct WorkflowHooks {
    std::function<void(MessageKind Kind, const AnsiString& Text)> Show;
    // The pause between the manifest and the download; a window keeps painting meanwhile.
    std::function<void(int Milliseconds)> Wait;
};

enum class DownloadOutcome {
    InvalidKey,  // nothing was sent
    // The justification does not suit the manifest (JustificationProblem); nothing was sent.
    InvalidJustification,
    Delivered,  // the invoice file exists
    Refused,    // the authority answered, and no invoice file exists (on today's road also when
                // the distribution answer refuses the key: NotDeliveredByDistribution)
    Failed,     // an exception ended the workflow; Message holds its text
};

struct DownloadResult {
    DownloadOutcome Outcome = DownloadOutcome::Failed;
    AnsiString Key;       // trimmed; empty for an invalid key
    AnsiString Message;   // the last message shown
    AnswerFields Answer;  // empty when the manifest got no answer
    // The answer's cStat and dhRegEvento as values; 0 when there was no answer.
    int EventStatus = 0;
    TDateTime EventRegistered;
    AnsiString File;  // the invoice file looked for
    // The download answer and its item for the key; 0 and empty when there was none.
    int DownloadStatus = 0;
    AnsiString DownloadReason;
    int ItemStatus = 0;
    AnsiString ItemReason;
    bool SummaryOnly = false;  // the item says the authority sent the summary in place of the invoice
    // Whether the delivered invoice carries the issuer's and the authority's signatures; checked only
    // when the file exists. An invoice that does not verify is kept (it is the authority's document)
    // and the outcome message says so.
    std::optional<SavedDocumentCheck> Signature;
};

// The line added to the outcome message when a delivered invoice's signatures do not verify.
AnsiString UnverifiedSignatureLine(const SavedDocumentCheck& Check);

// The recipient's manifest sent before the download: one of RecipientManifestTypes(), and the
// justification that "Operação não Realizada" needs (the others take none).
struct ManifestChoice {
    TdcxTpEvento Type = teManifDestConfirmacao;
    AnsiString Justification;
};

// Whether a distribution answer's cStat says that the authority will not deliver the asked key.
bool NotDeliveredByDistribution(int cStat);

class DownloadWorkflow {
public:
    static constexpr int kWaitMilliseconds = 2000;

    DownloadWorkflow(TVornNFe& Nfe, const WorkingFolders& Folders, WorkflowHooks Hooks);

    // Checks the key and the manifest's justification, sends the manifest with the CNPJ, shows the
    // answer, waits, asks for the invoice and shows whether its file exists (and whether its signatures
    // verify), then cleans the working folder. Exceptions derived from std::exception end it as Failed
    // (shown as Failure); others pass through.
    DownloadResult Run(std::string_view TypedKey, const AnsiString& CNPJ,
                       const ManifestChoice& Manifest = {});

private:
    TVornNFe& FNfe;
    const WorkingFolders& FFolders;
    WorkflowHooks FHooks;

    void EnviarManifestacao(const AnsiString& Key, const AnsiString& CNPJ, const ManifestChoice& Manifest,
                            DownloadResult& Result);
    void Download(const AnsiString& Key, const AnsiString& CNPJ, DownloadResult& Result);
};

}  // namespace frontend
