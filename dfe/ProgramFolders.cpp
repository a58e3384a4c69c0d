/*
 * Decides between the portable and the installed layout, then finds shipped files for whichever
 * applies. DecideProgramFolders works from the inputs it is given plus one look at the share
 * folder, while CurrentProgramFolders feeds it the running process. ShippedPath joins that
 * decision with LibraryDataFolders and lets FindShipped search them in order. Nothing is cached,
 * so each call looks at the environment and the disk again.
 */
#include "dfe/ProgramFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "documents/VornUtil.h"
#include "platform/FileNames.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPackageName[] = "tarvix";

AnsiString Folder(const fs::path& Path) {
    return CaminhoComBarra(platform::FromSystemPath(Path.lexically_normal()));
}

fs::path EnvironmentPath(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? fs::path(Value) : fs::path();
}

}  // namespace

ProgramFolders DecideProgramFolders(const ProgramFolderInputs& In) {
    const fs::path Program = In.ProgramFolder.lexically_normal();
    // A trailing separator leaves the path without a file name: "/usr/bin/" becomes "/usr/bin"
    // here, which makes Share "/usr/share/tarvix".
    const fs::path Bin = Program.has_filename() ? Program : Program.parent_path();
    const fs::path Share = Bin.parent_path() / "share" / kPackageName;
    std::error_code Error;
    const bool PackageLayout = Bin.filename() == "bin" && fs::is_directory(Share, Error);

    // The layout is tested before write permission, so root running the packaged program does not
    // get the portable answer.
    if (!PackageLayout && In.IsWritable(Program)) {
        const AnsiString Beside = Folder(Program);
        return {false, Beside, Beside};
    }
    return {true, Folder(platform::UserDataFolder(In.XdgDataHome, In.Home)),
            Folder(PackageLayout ? Share : Program)};
}

ProgramFolders CurrentProgramFolders() {
    return DecideProgramFolders({platform::ToSystemPath(PastaDoPrograma()), EnvironmentPath("XDG_DATA_HOME"),
                                 platform::CurrentHomeFolder(), FolderIsWritable});
}

AnsiString FindShipped(const AnsiString& Own, const std::string& Name,
                       const std::vector<fs::path>& LibraryData) {
    std::error_code Error;
    const AnsiString Beside = CaminhoComBarra(Own) + Name;
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    if (fs::exists(platform::ToSystemPath(Beside), Error)) {
        return Beside;
    }
    for (const fs::path& Data : LibraryData) {
        const fs::path Candidate = Data / platform::ToSystemPath(Name);
        if (fs::exists(Candidate, Error)) {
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
        // Without a further colon find gives npos, which min clamps to the size. For "/a:/b" the
        // entries are 0-2 and 3-5, then Start becomes 6 and the loop ends.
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
    // Creating an entry in a folder takes search permission as well as write permission, hence
    // X_OK. A folder that does not exist counts as not writable.
    return faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}
