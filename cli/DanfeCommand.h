#pragma once

#include <filesystem>

#include "cli/Session.h"
#include "danfe/Danfe.h"

namespace cli {

// "danfe FILE|KEY...": the DANFE (PDF) of saved invoices.
void AddDanfeCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

// A saved invoice as the DANFE shows it: cancelled when its cancellation is in the events folder.
// Raises with the user's message (Windows-1252).
danfe::Document SavedInvoice(const std::filesystem::path& File, const std::filesystem::path& Events);
// Where its DANFE goes when no other place is given: beside it, with the extension .pdf.
std::filesystem::path PdfBeside(const std::filesystem::path& File);

}  // namespace cli
