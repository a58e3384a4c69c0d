/*
 * Works out the user's data folder from the environment, with the password database as the second
 * source for the home. The choice between the paths depends on the two arguments alone; the
 * variant for the running process just reads them and passes them in.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr char kPackageName[] = "tarvix";

std::filesystem::path EnvironmentPath(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? std::filesystem::path(Value) : std::filesystem::path();
}

}  // namespace

std::filesystem::path UserDataFolder(const std::filesystem::path& XdgDataHome,
                                     const std::filesystem::path& Home) {
    // An unset variable arrives as an empty path, which is not absolute and so takes the fallback.
    if (XdgDataHome.is_absolute())
        return XdgDataHome / kPackageName;
    return Home / ".local" / "share" / kPackageName;
}

std::filesystem::path CurrentHomeFolder() {
    std::filesystem::path Home = EnvironmentPath("HOME");
    if (!Home.empty())
        return Home;
    const long Size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it states no limit.
    std::vector<char> Buffer(Size > 0 ? static_cast<std::size_t>(Size) : 16384);
    passwd Entry{};
    passwd* Found = nullptr;
    // pw_dir points into Buffer, so it is copied into the returned path before the buffer goes.
    if (getpwuid_r(geteuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found)
        return Found->pw_dir;
    return {};
}

std::filesystem::path CurrentUserDataFolder() {
    return UserDataFolder(EnvironmentPath("XDG_DATA_HOME"), CurrentHomeFolder());
}

}  // namespace platform
