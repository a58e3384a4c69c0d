#include "dfe/VornNFeConfiguracoes.h"

#include <cstdlib>
#include <string>

#include "security/VornDFeSSLTexto.h"

// ---- TGeralConfNFe -------------------------------------------------------------------------------

TGeralConfNFe::TGeralConfNFe(TConfiguracoes& AConfiguracoes) : TGeralConf(AConfiguracoes) {}

void TGeralConfNFe::SetModeloDF(TdcxModeloDF AValue) {
    FModeloDF = AValue;
    FModeloDFCodigo = IntegerOrZero(ModeloDFParaTexto(AValue));
}

void TGeralConfNFe::SetIdCSC(const AnsiString& AValue) {
    if (AValue == FIdCSC) {
        return;
    }
    const int Numero = IntegerOrZero(AValue);
    AnsiString Digitos = std::to_string(std::llabs(Numero));
    if (Digitos.size() < 6) {
        Digitos.insert(0, 6 - Digitos.size(), '0');
    }
    FIdCSC = Numero < 0 ? "-" + Digitos : Digitos;
}

void TGeralConfNFe::SetCSC(const AnsiString& AValue) {
    if (AValue == FCSC) {
        return;
    }
    FCSC = vornssl::Trim(AValue);
}

// ---- TDownloadConfNFe ----------------------------------------------------------------------------

void TDownloadConfNFe::Assign(const TDownloadConfNFe& Source) {
    PathDownload = Source.PathDownload;
    SepararPorNome = Source.SepararPorNome;
}

// ---- TArquivosConfNFe ----------------------------------------------------------------------------

TArquivosConfNFe::TArquivosConfNFe(TConfiguracoes& AConfiguracoes) : TArquivosConf(AConfiguracoes) {}

// ---- TConfiguracoesNFe ---------------------------------------------------------------------------

TConfiguracoesNFe::TConfiguracoesNFe(ConfigurationOwner* AOwner) : TConfiguracoes(AOwner, DeferGroups{}) {
    CriarGrupos();
    WebServices().ResourceName = "VornNFeServicos";
}

std::unique_ptr<TGeralConf> TConfiguracoesNFe::CriarGeralConf() {
    return std::make_unique<TGeralConfNFe>(*this);
}

std::unique_ptr<TArquivosConf> TConfiguracoesNFe::CriarArquivosConf() {
    return std::make_unique<TArquivosConfNFe>(*this);
}
