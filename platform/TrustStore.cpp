#include "platform/TrustStore.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

std::string UserTrustBundle() {
    const char* Data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path Folder;
    if (Data && *Data) {
        Folder = Data;
    } else {
        const char* Home = std::getenv("HOME");
        Folder = std::filesystem::path(Home ? Home : "") / ".local" / "share";
    }
    return (Folder / "tarvix" / "icp-brasil.pem").string();
}

}  // namespace platform
