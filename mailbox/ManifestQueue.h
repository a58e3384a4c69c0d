#pragma once

#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "platform/Text.h"

// The keys whose summary came in and whose "Ciência da Operação" is still to be registered, and those
// answered, for one CNPJ and environment: a small text file beside the sync's state, one line per key
// ("<key> pendente", "<key> registrada" or "<key> recusada"), replaced durably, so that a key is never
// manifested twice, and one whose request failed without an answer is tried again by the next run.
class ManifestQueue {
public:
    explicit ManifestQueue(std::filesystem::path File);

    // Lines that cannot be read are left out: the worst is a key asked for again, which the authority
    // answers as a duplicate.
    void Load();
    // A key not seen before is queued; true when it was.
    bool Add(const AnsiString& Key);
    // The key needs no manifest any more (registered now or before, or the invoice already came).
    void Done(const AnsiString& Key);
    // The authority refused the key's manifest: asking again would only be refused again.
    void Refused(const AnsiString& Key);
    std::vector<AnsiString> Waiting() const;
    bool Changed() const { return FChanged; }
    // Replaces the file durably; raises when it cannot.
    void Save();

    const std::filesystem::path& File() const { return FFile; }

private:
    std::filesystem::path FFile;
    enum class State { Waiting, Registered, Refused };
    std::map<AnsiString, State> FKeys;
    bool FChanged = false;

    void Set(const AnsiString& Key, State To);
};

// The access key of a summary (resNFe) as the authority sent it; empty when it holds no valid key.
AnsiString SummaryKey(std::string_view Document);
// The key of an authorised invoice (procNFe), from its protocol: the invoice itself may name others.
AnsiString InvoiceKey(std::string_view Document);
