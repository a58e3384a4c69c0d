#include "frontend/WorkingFolders.h"

#include <filesystem>
#include <system_error>

#include "dfe/VornNFe.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "platform/FileNames.h"

namespace frontend {

namespace fs = std::filesystem;

WorkingFolders::WorkingFolders(const AnsiString& Base, const AnsiString& Schemas)
    : FDownloads(CaminhoComBarra(Base) + "XMLS/"),
      FTemp(FDownloads + "Temp"),
      FSchemas(CaminhoComBarra(Schemas)) {}

void WorkingFolders::StartUp(TVornNFe& Nfe) {
    // XMLS is not checked by itself: when it cannot be made, neither can Temp inside it.
    std::error_code Ignored;
    fs::create_directories(platform::ToSystemPath(FDownloads), Ignored);
    CriarPastas(FTemp);

    ListarArquivos(FTemp + "/*.xml", FStartUpNames, false);
    CleanTemp(FTemp);

    auto& Arquivos = Nfe.Configuracoes().Arquivos();
    Arquivos.SetPathSalvar(FTemp);
    Arquivos.DownloadNFe().PathDownload = FDownloads;
    Arquivos.SetPathSchemas(FSchemas);
}

void WorkingFolders::CleanTemp(const AnsiString& Folder) const {
    for (const AnsiString& Name : FStartUpNames) {
        std::error_code Ignored;
        fs::remove(platform::ToSystemPath(CaminhoComBarra(Folder) + Name), Ignored);
    }
}

}  // namespace frontend
