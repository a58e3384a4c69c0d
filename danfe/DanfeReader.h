#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "danfe/DanfeModel.h"

namespace danfe {

// A document that cannot be printed as a DANFE; what() holds a Windows-1252 message for the user.
class DanfeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The invoice of a saved nfeProc with its authorisation protocol; raises DanfeError when the text is
// not one (cut, not an NF-e, without authorisation, key not matching).
Invoice ReadInvoice(std::string_view Xml);
Invoice ReadInvoiceFile(const std::filesystem::path& File);
// A bare NFe and, apart, its protocol: a protNFe, or an answer holding the protNFe of the key.
Invoice ReadInvoice(std::string_view NfeXml, std::string_view ProtocolXml);
Invoice ReadInvoiceFile(const std::filesystem::path& NfeFile, const std::filesystem::path& ProtocolFile);

}  // namespace danfe
