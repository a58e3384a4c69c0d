/*
 * Joins the bundle's file name to the current user's data folder, without checking that either
 * exists.
 */
#include "platform/TrustStore.h"

#include "platform/UserFolders.h"

namespace platform {

std::string UserTrustBundle() {
    return (CurrentUserDataFolder() / "icp-brasil.pem").string();
}

}  // namespace platform
