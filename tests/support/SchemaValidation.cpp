/*
 * Loads an XML Schema once and checks documents in memory against it with libxml2, gathering the
 * library's messages as text. The constructor fills schema_, which Validate then reuses with a new
 * parser and a new validation context on each call. Faults in the document come back in the
 * verdict, while oversized input and failures of the library are thrown.
 */
#include "support/SchemaValidation.h"

#include <climits>
#include <stdexcept>

#include <libxml/parser.h>

namespace testsupport {
namespace {

struct SchemaParserCtxtDeleter {
    void operator()(xmlSchemaParserCtxt* ctxt) const { xmlSchemaFreeParserCtxt(ctxt); }
};
struct SchemaValidCtxtDeleter {
    void operator()(xmlSchemaValidCtxt* ctxt) const { xmlSchemaFreeValidCtxt(ctxt); }
};
struct ParserCtxtDeleter {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string Describe(const xmlError& error) {
    std::string text = "line " + std::to_string(error.line) + ": ";
    text += error.message ? error.message : "(no message)";
    // Adds the line end only where the message lacks one, so that messages appended one after
    // another stay on separate lines.
    if (text.back() != '\n')
        text += '\n';
    return text;
}

// `sink` is the std::string registered with the handler; appending keeps all the errors of a run,
// not just the last.
void CollectError(void* sink, xmlErrorPtr error) {
    if (error)
        *static_cast<std::string*>(sink) += Describe(*error);
}

}  // namespace

SchemaValidator::SchemaValidator(const std::filesystem::path& xsdFile) {
    const std::unique_ptr<xmlSchemaParserCtxt, SchemaParserCtxtDeleter> parser(
        xmlSchemaNewParserCtxt(xsdFile.c_str()));
    if (!parser)
        throw std::runtime_error("cannot create a schema parser for " + xsdFile.string());
    std::string errors;
    xmlSchemaSetParserStructuredErrors(parser.get(), CollectError, &errors);
    schema_.reset(xmlSchemaParse(parser.get()));
    if (!schema_)
        throw std::runtime_error("cannot load schema " + xsdFile.string() + ":\n" + errors);
}

SchemaVerdict SchemaValidator::Validate(std::string_view xml) const {
    // libxml2 takes the length as an int, so a larger size would be cut by the cast below.
    if (xml.size() > INT_MAX)
        throw std::length_error("document too large to validate");
    const std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> parser(xmlNewParserCtxt());
    if (!parser)
        throw std::runtime_error("cannot create an XML parser");
    // NONET keeps the parser from fetching anything over the network. The other two flags silence
    // its printing, but the last error stays in the context, where the branch below reads it.
    const std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlCtxtReadMemory(parser.get(), xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        return {false, "not well-formed: " + (error ? Describe(*error) : std::string("(no message)\n"))};
    }

    const std::unique_ptr<xmlSchemaValidCtxt, SchemaValidCtxtDeleter> validator(
        xmlSchemaNewValidCtxt(schema_.get()));
    if (!validator)
        throw std::runtime_error("cannot create a schema validation context");
    SchemaVerdict verdict;
    xmlSchemaSetValidStructuredErrors(validator.get(), CollectError, &verdict.Errors);
    const int rc = xmlSchemaValidateDoc(validator.get(), doc.get());
    // The result is 0 for a valid document, positive for an invalid one and negative when
    // validation itself broke down, so only the last is thrown.
    if (rc < 0)
        throw std::runtime_error("internal error of the schema validator:\n" + verdict.Errors);
    verdict.Valid = rc == 0;
    return verdict;
}

std::filesystem::path ShippedSchemasFolder() {
    // Starts from the executable's own path, so the working directory of the test run does not
    // matter.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Schemas";
}

}  // namespace testsupport
