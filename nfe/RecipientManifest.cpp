/*
 * Describes the recipient's manifests in one table and sends a chosen one for a list of keys. The
 * word lookup, the justification rule and the sending all work with the event type, and the table
 * tells which type carries a justification. Sending checks the justification once, then fills the
 * component's shared event collection batch by batch, transmits it and copies each event's result
 * to the answer at the same position as its key.
 */
#include "nfe/RecipientManifest.h"

#include <algorithm>
#include <array>
#include <exception>

#include "documents/VornDFeException.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxEventoNFe.h"
#include "nfe/VornNFe.h"
#include "platform/StrUtils.h"

namespace {

// The last column decides the justification rule, so JustificationProblem needs no change when a
// row is added. Both lookups return the first match, so words and types must stay unique.
constexpr std::array<RecipientManifestType, 4> kTypes{{
    {teManifDestConfirmacao, "confirmacao", "Confirmação da Operação", false},
    {teManifDestCiencia, "ciencia", "Ciência da Operação", false},
    {teManifDestDesconhecimento, "desconhecimento", "Desconhecimento da Operação", false},
    {teManifDestOperNaoRealizada, "nao-realizada", "Operação não Realizada", true},
}};

// The national environment takes the recipient's events.
constexpr int kNationalAuthority = 91;

}  // namespace

std::span<const RecipientManifestType> RecipientManifestTypes() {
    return kTypes;
}

std::optional<TdcxTpEvento> RecipientManifestFromWord(std::string_view Word) {
    for (const RecipientManifestType& Each : kTypes)
        if (Word == Each.Word)
            return Each.Type;
    return std::nullopt;
}

const RecipientManifestType& RecipientManifestOf(TdcxTpEvento Type) {
    for (const RecipientManifestType& Each : kTypes)
        if (Each.Type == Type)
            return Each;
    throw EVornDFeException(A("Evento não é uma manifestação do destinatário"));
}

AnsiString JustificationProblem(TdcxTpEvento Type, const AnsiString& Justification) {
    // Surrounding blanks do not count: 14 letters and a blank are too short for nao-realizada, and
    // blanks alone pass as no justification for the other types.
    const std::size_t Length = Trim(Justification).size();
    if (!RecipientManifestOf(Type).Justified)
        return Length == 0 ? AnsiString() : A("Justificativa só é aceita na Operação não Realizada");
    if (Length < kMinJustification || Length > kMaxJustification)
        return A("Justificativa da Operação não Realizada deve ter de 15 a 255 caracteres (informados: ") +
               std::to_string(Length) + ")";
    return {};
}

bool ManifestAnswer::Done() const {
    return cStat == 135 || cStat == 136 || cStat == kDuplicateEvent;
}

std::vector<ManifestAnswer> SendRecipientManifests(TVornNFe& Nfe, const AnsiString& CNPJ,
                                                   std::span<const AnsiString> Keys, TdcxTpEvento Type,
                                                   const AnsiString& Justification) {
    if (const AnsiString Problem = JustificationProblem(Type, Justification); !Problem.empty())
        throw EVornDFeException(Problem);
    std::vector<ManifestAnswer> Answers;
    Answers.reserve(Keys.size());
    for (const AnsiString& Key : Keys)
        Answers.push_back(ManifestAnswer{Key, 0, {}, {}, {}, {}});

    int Batch = 0;
    // 45 keys give the ranges 0 to 19, 20 to 39 and 40 to 44, sent with batch numbers 1, 2 and 3.
    // No keys means no request and an empty result.
    for (std::size_t First = 0; First < Keys.size(); First += kManifestsPerRequest) {
        const std::size_t End = std::min(Keys.size(), First + kManifestsPerRequest);
        TInfEventoCollection& Events = Nfe.EventoNFe().Evento();
        // The collection belongs to the component and is reused, so events left from the previous
        // batch or another caller must go first.
        Events.Clear();
        for (std::size_t I = First; I < End; ++I) {
            TInfEvento& Event = Events.Add().InfEvento;
            Event.SetcOrgao(kNationalAuthority);
            Event.chNFe = Keys[I];
            Event.CNPJ = CNPJ;
            Event.dhEvento = Now();
            Event.tpEvento = Type;
            Event.detEvento.xJust = Trim(Justification);
        }
        AnsiString Failure;
        try {
            // A failure reaches this point in two ways, as false when a handler took care of it or
            // as an exception. Both end up in Failure, so the loop goes on to the next batch.
            if (!Nfe.EnviarEvento(++Batch))
                Failure = Nfe.WebServices().NFeEnvEvento().Mensagem;
        } catch (const std::exception& E) {
            Failure = E.what();
        }
        for (std::size_t I = First; I < End; ++I) {
            ManifestAnswer& Answer = Answers[I];
            // Results are numbered from the start of the batch: key 23 of the second batch is
            // event 3.
            const TRetInfEvento& Result = Events[I - First].RetInfEvento;
            if (!Failure.empty() || Result.cStat == 0) {
                Answer.Failure = Failure.empty() ? A("Resposta sem o evento desta chave") : Failure;
                continue;
            }
            Answer.cStat = Result.cStat;
            Answer.xMotivo = Result.xMotivo;
            Answer.nProt = Result.nProt;
            Answer.dhRegEvento = Result.dhRegEvento;
        }
    }
    return Answers;
}
