/*
 * Stores documents that could not be saved, each as a raw file plus a line in a tab-separated
 * list. Keeping and resolving both load the list, change it in memory and write it back whole, so
 * two of them must not run at once on the same name. The raw files have the last word: loading
 * adds any raw copy the list does not mention, and the order of writes and deletions relies on
 * that.
 */
#include "mailbox/PendingDocuments.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "documents/VornUtil.h"
#include "documents/dcxDistDFeInt.h"
#include "mailbox/MailboxState.h"
#include "platform/FileNames.h"

namespace {

// Fields of a list line never hold its separators.
AnsiString Field(const AnsiString& Text) {
    AnsiString Clean = Text;
    // The cast matters where char is signed: accented letters would be negative, hence below 0x20,
    // and would be blanked. Tabs and line breaks become spaces, so a Reason of several lines stays
    // in one field.
    std::replace_if(
        Clean.begin(), Clean.end(), [](char C) { return static_cast<unsigned char>(C) < 0x20; }, ' ');
    return Clean;
}

// Empty parts are kept, so an empty schema still leaves four fields on its line. The text after
// the last separator is always added, even when empty; Load drops it because it has a single
// field.
std::vector<AnsiString> Split(const AnsiString& Line, char Separator) {
    std::vector<AnsiString> Parts;
    std::size_t Start = 0;
    for (std::size_t End; (End = Line.find(Separator, Start)) != AnsiString::npos; Start = End + 1)
        Parts.push_back(Line.substr(Start, End - Start));
    Parts.push_back(Line.substr(Start));
    return Parts;
}

}  // namespace

PendingDocuments::PendingDocuments(AnsiString Folder, AnsiString Name)
    : FFolder(CaminhoComBarra(std::move(Folder))), FName(std::move(Name)) {}

// Load finds these files by the same pattern and cuts the NSU out by position, so the name and
// that code must change together.
AnsiString PendingDocuments::RawFile(const AnsiString& NSU) const {
    return FFolder + FName + "-NSU" + NSU + "-docZip.xml";
}

AnsiString PendingDocuments::ListFile() const {
    return FFolder + FName + "-pendentes.txt";
}

// Never fails for a missing list: it reads as empty and the raw files fill it.
std::vector<TPendingDocument> PendingDocuments::Load() const {
    std::vector<TPendingDocument> List;
    std::ifstream In(platform::ToSystemPath(ListFile()), std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    for (const AnsiString& Line : Split(UTF8ParaAnsi(Text.str()), '\n')) {
        const std::vector<AnsiString> Parts = Split(Line, '\t');
        // Malformed lines are dropped. The NSU must have its full 15 digits because entries are
        // matched as text. The file holds the raw path before the reason, while the struct has
        // them the other way round, hence Parts[3] before Parts[2].
        if (Parts.size() == 4 && ParseNSU(Parts[0]) && Parts[0].size() == 15)
            List.push_back({Parts[0], Parts[1], Parts[3], Parts[2]});
    }
    // A list lost or cut: the raw copies say what is pending.
    std::vector<AnsiString> Raw;
    ListarArquivos(FFolder + FName + "-NSU*-docZip.xml", Raw, false);
    for (const AnsiString& Name : Raw) {
        // Skips the name and the 4 characters of "-NSU". For a CNPJ the name has 20 characters,
        // such as "nsu-", 14 digits and "-1", so the NSU starts at index 24.
        const AnsiString NSU = Name.substr(FName.size() + 4, 15);
        const bool Listed =
            std::any_of(List.begin(), List.end(), [&](const TPendingDocument& P) { return P.NSU == NSU; });
        if (ParseNSU(NSU) && !Listed)
            List.push_back({NSU, "", A("documento guardado sem linha na lista"), RawFile(NSU)});
    }
    return List;
}

// An empty list is shown by having no file at all, so nothing is left behind once everything is
// resolved.
void PendingDocuments::Save(const std::vector<TPendingDocument>& List) const {
    if (List.empty()) {
        std::error_code Ignored;
        std::filesystem::remove(platform::ToSystemPath(ListFile()), Ignored);
        return;
    }
    AnsiString Text;
    for (const TPendingDocument& P : List)
        Text += P.NSU + "\t" + Field(P.schema) + "\t" + Field(P.RawFile) + "\t" + Field(P.Reason) + "\n";
    GravarTexto(ListFile(), AnsiParaUTF8(Text), false, false);
}

// Each raw copy is written before the list. If the run stops in between, Load still finds the
// document through its file, though without its schema and reason.
void PendingDocuments::Keep(const std::vector<const TDistributedDocument*>& Documents) {
    if (Documents.empty())
        return;
    std::vector<TPendingDocument> List = Load();
    CriarPastas(FFolder);
    for (const TDistributedDocument* Document : Documents) {
        // The NSU was checked by the caller: it alone names the file.
        const AnsiString NSU = NSUText(*ParseNSU(Document->NSU));
        TPendingDocument Kept{NSU, Document->schema, Document->Error, RawFile(NSU)};
        GravarTexto(Kept.RawFile, Document->Raw, false, false);
        // Removes an earlier entry of the same NSU, so a document that fails again appears once,
        // with its latest reason.
        std::erase_if(List, [&](const TPendingDocument& P) { return P.NSU == NSU; });
        List.push_back(std::move(Kept));
    }
    // Comparing text gives numeric order only because the NSUs are padded to the same width:
    // "000000000000009" comes before "000000000000010".
    std::sort(List.begin(), List.end(),
              [](const TPendingDocument& L, const TPendingDocument& R) { return L.NSU < R.NSU; });
    Save(List);
}

// Works on the loaded list, so a raw copy without a line of its own can be resolved as well.
void PendingDocuments::Resolve(const std::vector<AnsiString>& NSUs) {
    std::vector<TPendingDocument> List = Load();
    std::vector<AnsiString> Gone;
    std::erase_if(List, [&](const TPendingDocument& P) {
        const bool Resolved = std::find(NSUs.begin(), NSUs.end(), P.NSU) != NSUs.end();
        // Deleted by the name we give, never by a path read from the list.
        if (Resolved)
            Gone.push_back(RawFile(P.NSU));
        return Resolved;
    });
    // Most answers resolve nothing, and this leaves the list file untouched then.
    if (Gone.empty())
        return;
    Save(List);
    // Files go after the list is saved. A copy that cannot be deleted raises nothing, but the next
    // Load lists it as pending again.
    for (const AnsiString& File : Gone) {
        std::error_code Ignored;
        std::filesystem::remove(platform::ToSystemPath(File), Ignored);
    }
}
