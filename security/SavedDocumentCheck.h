#pragma once

#include <filesystem>
#include <string>

#include "platform/Text.h"
#include "security/VornDFeSSL.h"

// Whether a saved invoice (nfeProc) or event (evento, procEventoNFe) is what the authority and the
// issuer signed: every signature through the facade's signature back-end and trust, the authority's
// protocol for that very key, and the key in the file's name.
struct SavedDocumentCheck {
    bool Verified = false;
    std::string Kind;  // "nfe", "evento", or empty when the document is of no known kind
    AnsiString Key;    // the access key the document is about
    // What was confirmed, or what failed (Windows-1252).
    AnsiString Message;
};

SavedDocumentCheck CheckSavedDocument(TDFeSSL& SSL, const std::string& Xml, const std::string& FileName);
SavedDocumentCheck CheckSavedFile(TDFeSSL& SSL, const std::filesystem::path& File);
