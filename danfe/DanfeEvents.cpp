/*
 * Looks through a folder tree for a saved event that proves an invoice was cancelled.
 * CancellationKnown picks candidates by file name, and Cancels then parses each one and decides by
 * its contents. The search stops at the first match.
 */
#include "danfe/DanfeEvents.h"

#include <libxml/tree.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/XmlSecEngine.h"

namespace danfe {

namespace {

// First child element with this name, whatever its namespace. A null node gives null, so calls can
// be nested without a test at each level.
const xmlNode* Child(const xmlNode* Node, std::string_view Name) {
    for (const xmlNode* C = Node ? Node->children : nullptr; C; C = C->next)
        if (C->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(C->name)) == Name)
            return C;
    return nullptr;
}

std::string Text(const xmlNode* Node) {
    std::string Out;
    for (const xmlNode* C = Node ? Node->children : nullptr; C; C = C->next)
        if (C->type == XML_TEXT_NODE && C->content)
            Out += reinterpret_cast<const char*>(C->content);
    return Out;
}

bool Cancels(const std::filesystem::path& File, const std::string& Key) {
    std::ifstream In(File, std::ios::binary);
    const std::string Xml((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const xmlsecengine::DocPtr Doc = xmlsecengine::ReadSafely(Xml);
    const xmlNode* Root = Doc ? xmlDocGetRootElement(Doc.get()) : nullptr;
    if (!Root || std::string_view(reinterpret_cast<const char*>(Root->name)) != "procEventoNFe")
        return false;
    const xmlNode* Event = Child(Child(Root, "evento"), "infEvento");
    // The event holds the request and this part the authority's reply. Both are needed, since a
    // request alone does not show that the cancellation was registered.
    const xmlNode* Answer = Child(Child(Root, "retEvento"), "infEvento");
    const std::string Status = Text(Child(Answer, "cStat"));
    // 135: registered and linked; 136: registered, not linked; 155: cancelled after the deadline.
    return Text(Child(Event, "tpEvento")) == "110111" && Text(Child(Event, "chNFe")) == Key &&
           (Status == "135" || Status == "136" || Status == "155");
}

}  // namespace

bool CancellationKnown(const std::filesystem::path& EventsFolder, const std::string& Key) {
    namespace fs = std::filesystem;
    std::error_code Error;
    // With an empty key the marker would be just "110111" and would fit the cancellation of any
    // invoice.
    if (Key.empty() || !fs::is_directory(EventsFolder, Error))
        return false;
    xmlsecengine::Ensure();
    // The component names event files after the event's Id: tpEvento, key, sequence.
    const std::string Marker = "110111" + Key;
    for (fs::recursive_directory_iterator It(EventsFolder, Error), End; !Error && It != End;
         It.increment(Error)) {
        const std::string Name = It->path().filename().string();
        // The name tests come first because they are cheap; only files that pass them are read and
        // parsed.
        if (It->is_regular_file(Error) && Name.find(Marker) != std::string::npos &&
            Name.ends_with("-procEventoNFe.xml") && Cancels(It->path(), Key))
            return true;
    }
    return false;
}

}  // namespace danfe
