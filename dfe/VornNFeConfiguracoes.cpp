/*
 * Normalises the NF-e settings as they are stored and works out the folders where documents are
 * kept. The folder methods of TArquivosConfNFe choose a base path, a literal and a date, and leave
 * the building to GetPath. TConfiguracoesNFe creates its own general and file groups, so the
 * shared configuration code works on the NF-e types.
 */
#include "dfe/VornNFeConfiguracoes.h"

#include <cstdlib>
#include <string>

#include "documents/VornUtil.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"

// ---- TGeralConfNFe -------------------------------------------------------------------------------

TGeralConfNFe::TGeralConfNFe(TConfiguracoes& AConfiguracoes) : TGeralConf(AConfiguracoes) {}

void TGeralConfNFe::SetModeloDF(TdcxModeloDF AValue) {
    FModeloDF = AValue;
    // The code is stored beside the model and must change with it, since ModeloDFCodigo reads only
    // the stored number.
    FModeloDFCodigo = IntegerOrZero(ModeloDFParaTexto(AValue));
}

void TGeralConfNFe::SetIdCSC(const AnsiString& AValue) {
    if (AValue == FIdCSC) {
        return;
    }
    const int Numero = IntegerOrZero(AValue);
    // The sign is set apart while padding, so "-5" is kept as "-000005". llabs works on a wider
    // type, so the lowest int has a magnitude too.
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
    FCSC = Trim(AValue);
}

// ---- TDownloadConfNFe ----------------------------------------------------------------------------

void TDownloadConfNFe::Assign(const TDownloadConfNFe& Source) {
    PathDownload = Source.PathDownload;
    SepararPorNome = Source.SepararPorNome;
}

// ---- TArquivosConfNFe ----------------------------------------------------------------------------

TArquivosConfNFe::TArquivosConfNFe(TConfiguracoes& AConfiguracoes) : TArquivosConf(AConfiguracoes) {}

AnsiString TArquivosConfNFe::InvoiceDownloadFolder(const AnsiString& Chave, TDateTime Emissao) {
    const TDateTime Data = EmissaoPathNFe ? Emissao : Now();
    // substr throws when it starts past the end, hence the length test; a key of six characters or
    // fewer gives an empty CNPJ.
    const AnsiString CNPJ = Chave.size() > 6 ? Chave.substr(6, 14) : AnsiString();
    return GetPathDownload("", CNPJ, Data);
}

AnsiString TArquivosConfNFe::GetPathDownload(const AnsiString& xNome, const AnsiString& CNPJ,
                                             TDateTime Data) {
    if (FDownloadNFe.PathDownload.empty()) {
        // Written back into the setting, so a later change of PathSalvar no longer moves the
        // downloads.
        FDownloadNFe.PathDownload = PathSalvar();
    }
    AnsiString Pasta = FDownloadNFe.PathDownload;
    if (FDownloadNFe.SepararPorNome && !xNome.empty()) {
        Pasta = CaminhoComBarra(Pasta) + SoLetrasEDigitos(xNome);
    }
    return GetPath(Pasta, "Down", CNPJ, Data, "");
}

AnsiString TArquivosConfNFe::GetPathEvento(TdcxTpEvento tipoEvento, const AnsiString& CNPJ, TDateTime Data) {
    AnsiString Pasta = GetPath(PathEvento, "Evento", CNPJ, Data, "");
    if (AdicionarLiteral) {
        Pasta = CaminhoComBarra(Pasta) + TpEventoParaNomeCurto(tipoEvento);
        // GetPath was not told of the sub-folder added here, so it is created separately.
        CriarPasta(Pasta);
    }
    return Pasta;
}

AnsiString TArquivosConfNFe::GetPathInu(const AnsiString& CNPJ) {
    return GetPath(PathInu, "Inu", CNPJ, TDateTime(), "");
}

AnsiString TArquivosConfNFe::GetPathNFe(TDateTime Data, const AnsiString& CNPJ, int Modelo) {
    AnsiString NomeModelo;
    switch (Modelo) {
        case 0:
            NomeModelo = Configuracoes().Owner().GetNomeModeloDFe();
            break;
        case 55:
            NomeModelo = "NFe";
            break;
        case 65:
            NomeModelo = "NFCe";
            break;
    }
    return GetPath(PathNFe, NomeModelo, CNPJ, Data, NomeModelo);
}

// ---- TConfiguracoesNFe ---------------------------------------------------------------------------

TConfiguracoesNFe::TConfiguracoesNFe(ConfigurationOwner* AOwner) : TConfiguracoes(AOwner, DeferGroups{}) {
    // Called here and not in the base constructor, where a virtual call would not reach the two
    // overrides below.
    CriarGrupos();
    WebServices().ResourceName = "VornNFeServicos";
}

// Geral() casts to TGeralConfNFe without a check, so this must create that type or one derived
// from it.
std::unique_ptr<TGeralConf> TConfiguracoesNFe::CriarGeralConf() {
    return std::make_unique<TGeralConfNFe>(*this);
}

std::unique_ptr<TArquivosConf> TConfiguracoesNFe::CriarArquivosConf() {
    return std::make_unique<TArquivosConfNFe>(*this);
}
