#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <xmlsec/xmldsig.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// libxml2 and xmlsec1 as every part of the component uses them: one process-wide initialisation of
// the xmlsec1 engine and one way of reading outside XML.
namespace xmlsecengine {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Initialises libxml2 and xmlsec1 with its OpenSSL engine once per process, shut down at process end;
// returns the engine's name. Raises Error (with the component's message) when the library cannot be
// used.
const std::string& Ensure();

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// No network, no external entities or DTDs, libxml2's size and depth limits kept: a document type
// in the text may declare attributes (the ID of a signed element) and nothing is fetched for it.
constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The document, or null when the text is not well-formed, too large or has no root element. Encoding
// given: read as that encoding whatever the text declares. Options are added to the safe ones. With
// error given, the parser's last error is copied into it (its texts are the caller's to free with
// xmlResetError).
DocPtr ReadSafely(std::string_view xml, const char* encoding = nullptr, int options = 0,
                  xmlError* error = nullptr);

// References may only point into the document itself, through canonicalisation, the enveloped
// transform and the usual digests: a signed text from outside must not make us read files or the
// network. False when xmlsec1 refuses the restriction.
bool RestrictReferences(xmlSecDSigCtx& ctx);

}  // namespace xmlsecengine
