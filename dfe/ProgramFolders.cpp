#include "dfe/ProgramFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "documents/VornUtil.h"
#include "platform/FileNames.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPackageName[] = "tarvix";

AnsiString Folder(const fs::path& Path) {
    return CaminhoComBarra(platform::FromSystemPath(Path.lexically_normal()));
}

// A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rules say.
fs::path UserDataFolder(const ProgramFolderInputs& In) {
    if (In.XdgDataHome.is_absolute()) {
        return In.XdgDataHome / kPackageName;
    }
    return In.Home / ".local" / "share" / kPackageName;
}

fs::path EnvironmentPath(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? fs::path(Value) : fs::path();
}

fs::path HomeFolder() {
    fs::path Home = EnvironmentPath("HOME");
    if (!Home.empty()) {
        return Home;
    }
    long Size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> Buffer(Size > 0 ? static_cast<std::size_t>(Size) : 16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (getpwuid_r(geteuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found) {
        return Found->pw_dir;
    }
    return {};
}

}  // namespace

ProgramFolders DecideProgramFolders(const ProgramFolderInputs& In) {
    const fs::path Program = In.ProgramFolder.lexically_normal();
    const fs::path Bin = Program.has_filename() ? Program : Program.parent_path();
    const fs::path Share = Bin.parent_path() / "share" / kPackageName;
    std::error_code Erro;
    const bool PackageLayout = Bin.filename() == "bin" && fs::is_directory(Share, Erro);

    if (!PackageLayout && In.IsWritable(Program)) {
        const AnsiString Beside = Folder(Program);
        return {false, Beside, Beside};
    }
    return {true, Folder(UserDataFolder(In)), Folder(PackageLayout ? Share : Program)};
}

ProgramFolders CurrentProgramFolders() {
    return DecideProgramFolders({platform::ToSystemPath(PastaDoPrograma()), EnvironmentPath("XDG_DATA_HOME"),
                                 HomeFolder(), FolderIsWritable});
}

AnsiString FindShipped(const AnsiString& Own, const std::string& Name,
                       const std::vector<fs::path>& LibraryData) {
    std::error_code Erro;
    const AnsiString Beside = CaminhoComBarra(Own) + Name;
    if (fs::exists(platform::ToSystemPath(Beside), Erro)) {
        return Beside;
    }
    for (const fs::path& Data : LibraryData) {
        const fs::path Candidate = Data / platform::ToSystemPath(Name);
        if (fs::exists(Candidate, Erro)) {
            return platform::FromSystemPath(Candidate.lexically_normal());
        }
    }
    return Beside;
}

std::vector<fs::path> LibraryDataFolders() {
    std::vector<fs::path> Folders;
    const char* Dirs = std::getenv("XDG_DATA_DIRS");
    const std::string List = Dirs && *Dirs ? Dirs : "/usr/local/share/:/usr/share/";
    for (std::size_t Start = 0; Start <= List.size();) {
        const std::size_t End = std::min(List.find(':', Start), List.size());
        const fs::path Entry = List.substr(Start, End - Start);
        // Relative entries are invalid under the XDG rules.
        if (Entry.is_absolute()) {
            Folders.push_back(Entry / "vorn");
        }
        Start = End + 1;
    }
#ifdef VORN_INSTALL_DATADIR
    Folders.push_back(fs::path(VORN_INSTALL_DATADIR) / "vorn");
#endif
    return Folders;
}

AnsiString ShippedPath(const std::string& Name) {
    return FindShipped(CurrentProgramFolders().Shipped, Name, LibraryDataFolders());
}

bool FolderIsWritable(const fs::path& Folder) {
    return faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}
