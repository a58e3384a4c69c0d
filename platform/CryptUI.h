#pragma once

// The certificate-selection dialog. What it looks like is a pluggable face: a Qt dialog in the window,
// a text prompt in a terminal, a scripted choice in tests.

#include <cstddef>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WinCrypt.h"

namespace cryptui {

// Columns a caller may hide (dwDontUseColumn).
constexpr wincrypt::DWORD CRYPTUI_SELECT_ISSUEDTO_COLUMN = 0x01;
constexpr wincrypt::DWORD CRYPTUI_SELECT_ISSUEDBY_COLUMN = 0x02;
constexpr wincrypt::DWORD CRYPTUI_SELECT_INTENDEDUSE_COLUMN = 0x04;
constexpr wincrypt::DWORD CRYPTUI_SELECT_FRIENDLYNAME_COLUMN = 0x08;
constexpr wincrypt::DWORD CRYPTUI_SELECT_LOCATION_COLUMN = 0x10;
constexpr wincrypt::DWORD CRYPTUI_SELECT_EXPIRATION_COLUMN = 0x20;

// One certificate as the dialog lists it; all texts UTF-8, ready for display.
struct CertificateEntry {
    std::string Subject;
    std::string Issuer;
    std::string ValidFrom;  // dd/mm/yyyy
    std::string ValidTo;    // dd/mm/yyyy
    std::string SerialNumber;
    bool Hardware = false;  // key on a token or smart card
};

struct SelectionRequest {
    std::string Title;  // UTF-8
    std::string Text;   // UTF-8
    std::vector<CertificateEntry> Entries;
    wincrypt::DWORD HiddenColumns = 0;  // CRYPTUI_SELECT_*_COLUMN bits the caller asked to hide
};

// The face of the dialog: shows the request and returns the index of the chosen entry, or nothing when
// the user cancels.
class SelectionFace {
public:
    virtual ~SelectionFace() = default;
    virtual std::optional<std::size_t> Choose(const SelectionRequest& Request) = 0;
};

// Installs the process-wide face and returns the one it replaces. Without one, the text prompt on the
// standard streams is used.
std::unique_ptr<SelectionFace> SetSelectionFace(std::unique_ptr<SelectionFace> Face);

// Terminal face: lists the entries numbered from 1 and reads a number; an empty line or end of input
// cancels.
class TextPromptFace : public SelectionFace {
public:
    TextPromptFace(std::istream& Input, std::ostream& Output);
    std::optional<std::size_t> Choose(const SelectionRequest& Request) override;

private:
    std::istream& FInput;
    std::ostream& FOutput;
};

// Test face: answers each request with the next scripted decision, given the request (e.g. pick by
// serial number); with no decision left it cancels. Keeps the requests it was shown.
class ScriptedFace : public SelectionFace {
public:
    using Decision = std::function<std::optional<std::size_t>(const SelectionRequest&)>;
    void Add(Decision D) { FDecisions.push_back(std::move(D)); }
    std::optional<std::size_t> Choose(const SelectionRequest& Request) override;
    const std::vector<SelectionRequest>& Shown() const { return FShown; }

private:
    std::deque<Decision> FDecisions;
    std::vector<SelectionRequest> FShown;
};

// Lets the user pick one of the certificates; the result is the index or nothing. Texts Windows-1252.
std::optional<std::size_t> SelectFromList(const std::vector<wincrypt::PCCERT_CONTEXT>& Certificates,
                                          const std::string& Title, const std::string& Text,
                                          wincrypt::DWORD HiddenColumns);

// The dialog on a store; the chosen certificate (released by the caller) or nullptr when cancelled.
wincrypt::PCCERT_CONTEXT CryptUIDlgSelectCertificateFromStore(wincrypt::HCERTSTORE Store, void* Owner,
                                                              const char* Title, const char* DisplayString,
                                                              wincrypt::DWORD DontUseColumn,
                                                              wincrypt::DWORD Flags, void* Reserved);

}  // namespace cryptui
