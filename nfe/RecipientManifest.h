#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "documents/dcxConversao.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

class TVornNFe;

// The recipient's four manifests: what the command line calls each, what the window shows, and whether
// it carries a justification.
struct RecipientManifestType {
    TdcxTpEvento Type;
    const char* Word;     // the command line's name, plain ASCII
    const char* Caption;  // the window's caption (UTF-8)
    bool Justified;       // needs xJust
};

std::span<const RecipientManifestType> RecipientManifestTypes();
// The manifest of the word (confirmacao, ciencia, desconhecimento, nao-realizada); nothing otherwise.
std::optional<TdcxTpEvento> RecipientManifestFromWord(std::string_view Word);
const RecipientManifestType& RecipientManifestOf(TdcxTpEvento Type);

inline constexpr std::size_t kMinJustification = 15;
inline constexpr std::size_t kMaxJustification = 255;
// Why the justification does not suit the manifest (empty when it does): "Operação não Realizada" needs
// 15 to 255 characters; the others take none.
AnsiString JustificationProblem(TdcxTpEvento Type, const AnsiString& Justification);

// The authority's answer to one key's manifest.
struct ManifestAnswer {
    AnsiString Key;
    int cStat = 0;  // 0: no answer for the key (the request failed; Failure says why)
    AnsiString xMotivo;
    AnsiString nProt;
    TDateTime dhRegEvento;
    AnsiString Failure;  // the request's failure, when the batch got no answer
    // Registered now (135, 136) or before (573, a duplicate): nothing more to send for the key.
    bool Done() const;
};

// Every answer the authority gives for a key that it already holds the same event of.
inline constexpr int kDuplicateEvent = 573;
// The most events the authority takes in one request.
inline constexpr std::size_t kManifestsPerRequest = 20;

// Sends the manifest of each key (author CNPJ) in requests of up to 20 events and gives one answer per
// key, in the order of Keys. A request that fails marks its keys with the failure and the next one is
// still sent. Raises EVornDFeException for a justification that does not suit the manifest, before
// anything is sent.
std::vector<ManifestAnswer> SendRecipientManifests(TVornNFe& Nfe, const AnsiString& CNPJ,
                                                   std::span<const AnsiString> Keys, TdcxTpEvento Type,
                                                   const AnsiString& Justification = {});
