#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <libxml/xmlschemas.h>

// XML Schema validation of in-memory documents with libxml2, for tests that check what the
// component writes against the schema files it ships.
namespace testsupport {

struct SchemaVerdict {
    bool Valid = false;
    // libxml2's messages, one per line, each with the document line it refers to.
    std::string Errors;
};

class SchemaValidator {
public:
    // Throws std::runtime_error with libxml2's messages when the schema (or a file it includes)
    // cannot be loaded.
    explicit SchemaValidator(const std::filesystem::path& xsdFile);

    // A document that is not well-formed is invalid; its parser message is in Errors.
    SchemaVerdict Validate(std::string_view xml) const;

private:
    struct SchemaDeleter {
        void operator()(xmlSchema* schema) const { xmlSchemaFree(schema); }
    };
    std::unique_ptr<xmlSchema, SchemaDeleter> schema_;
};

// The Schemas folder that the build places beside the test executables, as beside the program.
std::filesystem::path ShippedSchemasFolder();

}  // namespace testsupport
