#pragma once

#include <filesystem>
#include <vector>

#include "danfe/DanfeModel.h"
#include "danfe/DanfeReader.h"

namespace danfe {

struct Document {
    Invoice Nfe;
    bool Cancelled = false;  // a cancellation event (110111) of the key is known
};

// Writes the DANFEs one after the other into one PDF, which is complete or absent: drawn into a
// temporary file of the same folder and renamed over Pdf. Raises DanfeError with the user's message.
void RenderDanfe(const std::vector<Document>& Documents, const std::filesystem::path& Pdf);

// The DANFE of a saved nfeProc, for the front ends.
void WriteDanfe(const std::filesystem::path& NfeProcFile, const std::filesystem::path& Pdf, bool Cancelled);

}  // namespace danfe
