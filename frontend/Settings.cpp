/*
 * Copies the fixed values and the user's choices into the component's configuration; Road picks
 * both the SSL library and the certificate setting that is filled.
 */
#include "frontend/Settings.h"

#include "dfe/VornNFeConfiguracoes.h"
#include "nfe/VornNFe.h"
#include "platform/FileNames.h"

namespace frontend {

namespace {

// An empty path skips the conversion and stays an empty text.
AnsiString ComponentName(const std::filesystem::path& File) {
    return File.empty() ? AnsiString() : platform::FromSystemPath(File);
}

}  // namespace

void ApplySettings(TVornNFe& Nfe, const Settings& Chosen) {
    auto& Configuracoes = Nfe.Configuracoes();
    // The store road is the window's own combination; a PKCS#12 file goes the OpenSSL way.
    Configuracoes.Geral().SetSSLLib(Chosen.Road == CertificateRoad::Store ? libCapicom : libOpenSSL);
    Configuracoes.Geral().SetFormatoAlerta("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    Configuracoes.Geral().ValidarDigest = false;
    Configuracoes.WebServices().SetUF(Chosen.State);
    Configuracoes.WebServices().AguardarConsultaRet = 0;
    Configuracoes.WebServices().QuebradeLinha = AnsiString("|");
    Configuracoes.WebServices().SetAmbiente(Chosen.Environment);
    Configuracoes.WebServices().SetUseCurrentServices(Chosen.UseCurrentServices);

    // Written even when empty, so it clears a bundle set earlier, whereas an empty address book
    // leaves the component's current one in place.
    Nfe.SSL().SetCABundleFile(ComponentName(Chosen.CABundleFile));
    if (!Chosen.AddressBookFile.empty())
        Configuracoes.Arquivos().SetIniServicos(ComponentName(Chosen.AddressBookFile));
    // Only the chosen road's setting is written; the other keeps what it held.
    if (Chosen.Road == CertificateRoad::Store)
        Configuracoes.Certificados().SetNumeroSerie(Chosen.SerialNumber);
    else
        Configuracoes.Certificados().SetArquivoPFX(ComponentName(Chosen.Pkcs12File));
}

}  // namespace frontend
