#pragma once

#include <filesystem>
#include <string>

namespace danfe {

// Whether the events folder (searched with its subfolders) holds the registered cancellation
// (tpEvento 110111) of the invoice with this key. Unreadable files are passed over.
bool CancellationKnown(const std::filesystem::path& EventsFolder, const std::string& Key);

}  // namespace danfe
