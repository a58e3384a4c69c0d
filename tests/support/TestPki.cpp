#include "support/TestPki.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {
namespace {

class PkiFolder {
public:
    PkiFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvix-pki-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a folder for the test PKI");
        folder_ = pattern;
        const std::string command =
            "bash '" VORN_SOURCE_DIR "/tools/pki/make-test-pki.sh' '" + folder_.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("make-test-pki.sh failed for " + folder_.string());
    }
    ~PkiFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PkiFolder(const PkiFolder&) = delete;
    PkiFolder& operator=(const PkiFolder&) = delete;

    const std::filesystem::path& Path() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace

const std::filesystem::path& TestPkiFolder() {
    static const PkiFolder folder;
    return folder.Path();
}

std::filesystem::path TestPkiFile(std::string_view name) {
    return TestPkiFolder() / name;
}

}  // namespace testsupport
