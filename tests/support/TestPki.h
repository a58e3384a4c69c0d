#pragma once

#include <filesystem>
#include <string_view>

// The throw-away PKI of tools/pki/make-test-pki.sh (file names in tools/pki/README.md), made once per
// build in a folder beside the test executables and made anew when the script changes.
namespace testsupport {

inline constexpr std::string_view kTestPkiPassword = "1234";
inline constexpr std::string_view kTestPkiCNPJ = "48730561000172";
inline constexpr std::string_view kTestPkiCPF = "30518726444";

// Throws std::runtime_error when the script fails.
const std::filesystem::path& TestPkiFolder();

// A file of the PKI, e.g. TestPkiFile("company.p12").
std::filesystem::path TestPkiFile(std::string_view name);

}  // namespace testsupport
