#pragma once

#include <filesystem>
#include <vector>

#include "platform/Text.h"

class TDistributedDocument;

// A document the authority delivered that could not be read or saved, kept as it came.
struct TPendingDocument {
    AnsiString NSU;     // fifteen digits
    AnsiString schema;  // as the answer named it
    AnsiString Reason;
    AnsiString RawFile;  // the docZip as received
};

// The documents of one CNPJ and environment that wait to be fetched again: each docZip kept raw in a
// file of its own, and a list of them, one line each, that a person can read. Both are saved durably
// before the sync moves its NSU past the document.
class PendingDocuments {
public:
    // Folder receives the raw documents and the list; Name (CNPJ and environment) names them.
    PendingDocuments(AnsiString Folder, AnsiString Name);

    std::vector<TPendingDocument> Load() const;
    // Keeps the documents raw and lists them (one listed again replaces its line). Raises when they cannot
    // be saved, so nothing moves on past them.
    void Keep(const std::vector<const TDistributedDocument*>& Documents);
    // Takes the NSUs off the list and deletes their raw copies; NSUs not listed are ignored.
    void Resolve(const std::vector<AnsiString>& NSUs);

    AnsiString ListFile() const;
    AnsiString RawFile(const AnsiString& NSU) const;

private:
    AnsiString FFolder;
    AnsiString FName;

    void Save(const std::vector<TPendingDocument>& List) const;
};
