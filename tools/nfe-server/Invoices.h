#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Signing.h"

// The authorised invoices the stand-in delivers: one file <key>-procNFe.xml per invoice.
namespace nfeserver {

struct InvoiceBatch {
    std::string issuerCnpj;     // inside every key
    std::string recipientCnpj;  // the dest element; empty writes none
    int count = 3;
    const PemSigner* issuer = nullptr;     // signs each infNFe when set
    const PemSigner* authority = nullptr;  // signs each infProt when set
};

// Writes well-formed nfeProc documents with valid keys into `folder` and returns the keys.
std::vector<std::string> MakeInvoices(const std::filesystem::path& folder, const InvoiceBatch& batch);

// The file's text, or nothing when the key is not a valid access key or no file exists for it.
std::optional<std::string> LoadInvoice(const std::filesystem::path& folder, const std::string& key);

// RFC 1952 gzip of the whole text.
std::string Gzip(const std::string& data);

}  // namespace nfeserver
