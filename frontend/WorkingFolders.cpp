#include "frontend/WorkingFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "nfe/VornNFe.h"
#include "platform/FileNames.h"
#include "webservices/VornNFeWebServices.h"

namespace frontend {

namespace fs = std::filesystem;

namespace {

struct CloseFolder {
    void operator()(DIR* Folder) const { ::closedir(Folder); }
};
using OpenFolder = std::unique_ptr<DIR, CloseFolder>;

// The folder itself, never through a symbolic link: a Temp that links elsewhere is not ours to clean.
OpenFolder OpenWithoutLinks(const AnsiString& Folder) {
    std::string Path = platform::ToSystemPath(Folder).native();
    // A trailing separator would make the system follow a link in the last part.
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0)
        return nullptr;
    OpenFolder Opened(::fdopendir(Fd));
    if (!Opened)
        ::close(Fd);
    return Opened;
}

bool RegularFileIn(DIR* Folder, const char* Name) {
    struct stat Entry {};
    return ::fstatat(::dirfd(Folder), Name, &Entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(Entry.st_mode);
}

}  // namespace

WorkingFolders::WorkingFolders(const AnsiString& Base, const AnsiString& Schemas)
    : FDownloads(CaminhoComBarra(Base) + "XMLS/"),
      FTemp(FDownloads + "Temp"),
      FSchemas(CaminhoComBarra(Schemas)) {}

void WorkingFolders::StartUp(TVornNFe& Nfe) {
    // XMLS is not checked by itself: when it cannot be made, neither can Temp inside it.
    std::error_code Ignored;
    fs::create_directories(platform::ToSystemPath(FDownloads), Ignored);
    CriarPastas(FTemp);

    // Only the request and answer copies that the services wrote: documents kept in Temp survive.
    FStartUpNames.clear();
    if (OpenFolder Temp = OpenWithoutLinks(FTemp)) {
        while (const dirent* Entry = ::readdir(Temp.get()))
            if (Nfe.WebServices().IsServiceCopy(Entry->d_name) && RegularFileIn(Temp.get(), Entry->d_name))
                FStartUpNames.push_back(Entry->d_name);
    }
    LimparPastaTemp(FTemp);

    auto& Arquivos = Nfe.Configuracoes().Arquivos();
    Arquivos.SetPathSalvar(FTemp);
    Arquivos.DownloadNFe().PathDownload = FDownloads;
    Arquivos.SetPathSchemas(FSchemas);
}

void WorkingFolders::LimparPastaTemp(const AnsiString& Folder) const {
    if (FStartUpNames.empty())
        return;
    const OpenFolder Opened = OpenWithoutLinks(Folder);
    if (!Opened)
        return;
    for (const AnsiString& Name : FStartUpNames)
        if (RegularFileIn(Opened.get(), Name.c_str()))
            ::unlinkat(::dirfd(Opened.get()), Name.c_str(), 0);
}

}  // namespace frontend
