/*
 * Holds the component's settings in four groups and keeps the security facade in step with them. A
 * setter that concerns the facade pushes the value there first and stores it afterwards, so a
 * refusal by exception leaves the stored value as it was. Folder and address-book defaults are
 * worked out at the first read and then kept. GetPath builds and creates the folder for a document
 * from those settings, and LerParams fills the address book from the user's file or the built-in
 * resource. The groups reach the facade and each other through TConfiguracoes, which must outlive
 * them.
 */
#include "dfe/VornDFeConfiguracoes.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "dfe/ProgramFolders.h"
#include "documents/VornDFeException.h"
#include "documents/dcxAuxiliar.h"
#include "documents/dcxGerador.h"
#include "platform/DateTime.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/Resources.h"

namespace {

struct SSLLibCombinacao {
    TSSLLib Lib;
    TSSLCryptLib Crypt;
    TSSLHttpLib Http;
    TSSLXmlSignLib XmlSign;
};

// Every named library choice; libCustom is whatever combination is not listed.
constexpr SSLLibCombinacao kSSLLibs[] = {
    {libNone, cryNone, httpNone, xsNone},
    {libOpenSSL, cryOpenSSL, httpOpenSSL, xsXmlSec},
    {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
    {libCapicomTessarSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
    {libWinCrypt, cryWinCrypt, httpWinHttp, xsMsXml},
};

// The facade may not exist yet while the component is being built; then there is nothing to keep in
// step, the component copies the settings once it has made the facade.
template <typename Setter, typename Value>
void PushToFacade(const TConfiguracoes& Configuracoes, Setter Set, const Value& AValue) {
    if (TDFeSSL* SSL = Configuracoes.Owner().SecurityFacade()) {
        (SSL->*Set)(AValue);
    }
}

// The facade is set first: should it refuse the value, both keep the old one.
template <typename Setter, typename Value>
void StoreAndPushIfChanged(const TConfiguracoes& Configuracoes, Value& Field, const Value& AValue,
                           Setter Set) {
    // Giving the same value again does not reach the facade. A value stored before the facade
    // existed therefore gets there through the copy in the TVornDFe constructor, not by being set
    // twice.
    if (AValue == Field) {
        return;
    }
    PushToFacade(Configuracoes, Set, AValue);
    Field = AValue;
}

AnsiString LerArquivo(const AnsiString& Arquivo) {
    std::ifstream Entrada(platform::ToSystemPath(Arquivo), std::ios::binary);
    if (!Entrada) {
        throw std::system_error(errno, std::generic_category(), Arquivo);
    }
    return AnsiString(std::istreambuf_iterator<char>(Entrada), std::istreambuf_iterator<char>());
}

// A stored folder is trimmed and given its trailing separator at every read; empty means the
// default, which is then kept. The default is computed only then: deciding it reads the file system.
template <typename Padrao>
AnsiString PastaComPadrao(AnsiString& Pasta, Padrao CalcularPadrao) {
    // The caller's field itself is filled in, so even a const getter changes it at the first read,
    // and later reads no longer follow a change in the environment.
    if (Pasta.empty()) {
        Pasta = CalcularPadrao();
    }
    Pasta = CaminhoComBarra(Pasta);
    return Pasta;
}

// The last folder name of a path, whether or not it ends with a separator.
std::string_view UltimaPasta(std::string_view Pasta) {
    // "/a/Down/" and "/a/Down" both give "Down", and a path made only of separators gives an empty
    // name.
    const std::size_t Fim = Pasta.find_last_not_of('/');
    if (Fim == std::string_view::npos) {
        return {};
    }
    Pasta = Pasta.substr(0, Fim + 1);
    const std::size_t Barra = Pasta.rfind('/');
    return Barra == std::string_view::npos ? Pasta : Pasta.substr(Barra + 1);
}

}  // namespace

// Accepts a whole decimal integer or gives 0: "12" and "+12" give 12 and "-5" gives -5, while
// "12a", " 7", an empty text and a number too large for int give 0. A caller cannot tell a real
// zero from a rejected text.
int IntegerOrZero(const AnsiString& Texto) {
    const char* Inicio = Texto.data();
    const char* Fim = Inicio + Texto.size();
    // from_chars does not accept a plus sign, so it is skipped by hand. It does accept a minus, so
    // "+-5" must be turned away here or it would read as -5.
    if (Inicio != Fim && *Inicio == '+') {
        ++Inicio;
        if (Inicio != Fim && *Inicio == '-') {
            return 0;
        }
    }
    int Valor = 0;
    const auto [Parou, Erro] = std::from_chars(Inicio, Fim, Valor);
    // Stopping before the end means trailing characters, which void the whole number instead of
    // yielding its first digits.
    return Erro == std::errc() && Parou == Fim ? Valor : 0;
}

// ---- TGeralConf ----------------------------------------------------------------------------------

TGeralConf::TGeralConf(TConfiguracoes& AConfiguracoes) : FConfiguracoes(AConfiguracoes) {}

// The named library goes first and the three parts after it. For libCustom the first call changes
// no part, so the later ones carry the real combination, and the last of them settles the name.
void TGeralConf::Assign(const TGeralConf& Source) {
    SetSSLLib(Source.SSLLib());
    SetSSLCryptLib(Source.SSLCryptLib());
    SetSSLHttpLib(Source.SSLHttpLib());
    SetSSLXmlSignLib(Source.SSLXmlSignLib());
    SetFormaEmissao(Source.FormaEmissao());
    Salvar = Source.Salvar;
    ExibirErroSchema = Source.ExibirErroSchema;
    SetFormatoAlerta(Source.FormatoAlerta());
    RetirarAcentos = Source.RetirarAcentos;
    RetirarEspacos = Source.RetirarEspacos;
    ValidarDigest = Source.ValidarDigest;
}

void TGeralConf::SetSSLLib(TSSLLib AValue) {
    // Recalculation is off while the parts change one at a time, because a half-applied row may
    // match no library. Going from libNone to libOpenSSL passes through cryOpenSSL with httpNone,
    // which would be named libCustom.
    FRecalcularSSLLib = false;
    try {
        const auto Combinacao = std::find_if(std::begin(kSSLLibs), std::end(kSSLLibs),
                                             [AValue](const SSLLibCombinacao& C) { return C.Lib == AValue; });
        if (Combinacao != std::end(kSSLLibs)) {
            SetSSLCryptLib(Combinacao->Crypt);
            SetSSLHttpLib(Combinacao->Http);
            SetSSLXmlSignLib(Combinacao->XmlSign);
        }
    } catch (...) {
        // Part of the combination may already be set: name what is actually in force.
        FRecalcularSSLLib = true;
        RecalcularSSLLib();
        throw;
    }
    // Turned on again before leaving, so that a later change to a single part renames the library.
    // A value with no row, such as libCustom, reaches this point with the parts untouched.
    FRecalcularSSLLib = true;
    FSSLLib = AValue;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib AValue) {
    // Pushed even when the value is unchanged. If the facade throws, neither the field nor the
    // library name has moved yet.
    PushToFacade(FConfiguracoes, &TDFeSSL::SetSSLCryptLib, AValue);
    FSSLCryptLib = AValue;
    RecalcularSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib AValue) {
    PushToFacade(FConfiguracoes, &TDFeSSL::SetSSLHttpLib, AValue);
    FSSLHttpLib = AValue;
    RecalcularSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib AValue) {
    PushToFacade(FConfiguracoes, &TDFeSSL::SetSSLXmlSignLib, AValue);
    FSSLXmlSignLib = AValue;
    RecalcularSSLLib();
}

void TGeralConf::RecalcularSSLLib() {
    if (!FRecalcularSSLLib) {
        return;
    }
    const auto Combinacao =
        std::find_if(std::begin(kSSLLibs), std::end(kSSLLibs), [this](const SSLLibCombinacao& C) {
            // All three parts must match one row. cryCapicom, httpIndy and xsMsXmlCapicom give
            // libCapicomTessarSoap; with httpOpenSSL in place of httpIndy the result is libCustom.
            return C.Crypt == FSSLCryptLib && C.Http == FSSLHttpLib && C.XmlSign == FSSLXmlSignLib;
        });
    FSSLLib = Combinacao != std::end(kSSLLibs) ? Combinacao->Lib : libCustom;
}

void TGeralConf::SetFormaEmissao(TdcxTipoEmissao AValue) {
    FFormaEmissao = AValue;
    // The numeric code is derived from the enum's text, so both must change together through this
    // setter.
    FFormaEmissaoCodigo = IntegerOrZero(TipoEmissaoParaTexto(AValue));
}

AnsiString TGeralConf::FormatoAlerta() const {
    static constexpr const char* kMarcadores[] = {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"};
    // A format with none of the markers would give the same text for every alert, so the default
    // is returned in its place. "%MSG%" alone is enough to keep the user's format, and the stored
    // text is not altered.
    const bool TemMarcador = std::any_of(
        std::begin(kMarcadores), std::end(kMarcadores),
        [this](const char* Marcador) { return FFormatoAlerta.find(Marcador) != AnsiString::npos; });
    return TemMarcador ? FFormatoAlerta : AnsiString(FORMATO_ALERTA_PADRAO);
}

// ---- TWebServicesConf ----------------------------------------------------------------------------

TWebServicesConf::TWebServicesConf(TConfiguracoes& AConfiguracoes) : FConfiguracoes(AConfiguracoes) {}

AnsiString TWebServicesConf::LerParamsIniServicos() {
    const AnsiString Arquivo = FConfiguracoes.Arquivos().IniServicos();
    std::error_code Erro;
    // No name or no regular file is an ordinary case and gives an empty text, which callers take
    // as the sign to fall back. A file that is there but cannot be opened throws from LerArquivo
    // instead.
    if (Arquivo.empty() || !std::filesystem::is_regular_file(platform::ToSystemPath(Arquivo), Erro)) {
        return {};
    }
    return LerArquivo(Arquivo);
}

AnsiString TWebServicesConf::LerParamsInterno() {
    return AnsiString(platform::LoadResource(ResourceName));
}

void TWebServicesConf::Assign(const TWebServicesConf& Source) {
    ResourceName = Source.ResourceName;
    Visualizar = Source.Visualizar;
    SetUF(Source.UF());
    SetAmbiente(Source.Ambiente());
    SetProxyHost(Source.ProxyHost());
    SetProxyPort(Source.ProxyPort());
    SetProxyUser(Source.ProxyUser());
    SetProxyPass(Source.ProxyPass());
    AguardarConsultaRet = Source.AguardarConsultaRet;
    SetTentativas(Source.Tentativas());
    SetIntervaloTentativas(Source.IntervaloTentativas());
    AjustaAguardaConsultaRet = Source.AjustaAguardaConsultaRet;
    Salvar = Source.Salvar;
    Params = Source.Params;
    SetUseCurrentServices(Source.UseCurrentServices());
}

// The user's file replaces the built-in address book as a whole and is not merged with it: a file
// with a single section leaves only that section in Params. An empty file counts as no file.
void TWebServicesConf::LerParams() {
    AnsiString Texto = LerParamsIniServicos();
    if (Texto.empty()) {
        Texto = LerParamsInterno();
    }
    Params = platform::SplitLines(Texto);
}

void TWebServicesConf::SetUF(const AnsiString& AValue) {
    // The table lookup may be lenient about letter case; only the exact abbreviation counts here.
    const int Codigo = CodigoDaUF(AValue);
    // A rejected abbreviation raises nothing and leaves the previous state and its code in force,
    // so FUF and FUFCodigo keep describing the same state.
    if (Codigo == 0 || SiglaDaUF(Codigo) != AValue) {
        return;
    }
    FUF = AValue;
    FUFCodigo = Codigo;
}

void TWebServicesConf::SetAmbiente(TdcxTipoAmbiente AValue) {
    FAmbiente = AValue;
    FAmbienteCodigo = IntegerOrZero(TipoAmbienteParaTexto(AValue));
}

void TWebServicesConf::SetProxyHost(const AnsiString& AValue) {
    StoreAndPushIfChanged(FConfiguracoes, FProxyHost, AValue, &TDFeSSL::SetProxyHost);
}

void TWebServicesConf::SetProxyPort(const AnsiString& AValue) {
    StoreAndPushIfChanged(FConfiguracoes, FProxyPort, AValue, &TDFeSSL::SetProxyPort);
}

void TWebServicesConf::SetProxyUser(const AnsiString& AValue) {
    StoreAndPushIfChanged(FConfiguracoes, FProxyUser, AValue, &TDFeSSL::SetProxyUser);
}

void TWebServicesConf::SetProxyPass(const AnsiString& AValue) {
    StoreAndPushIfChanged(FConfiguracoes, FProxyPass, AValue, &TDFeSSL::SetProxyPass);
}

void TWebServicesConf::SetTentativas(int AValue) {
    // Zero and negative counts become 5, so there is no way to ask for no attempts here.
    FTentativas = AValue <= 0 ? 5 : AValue;
}

void TWebServicesConf::SetIntervaloTentativas(std::uint32_t AValue) {
    // 1000 is the lower limit: 200 is stored as 1000, while 1500 stays as given.
    FIntervaloTentativas = std::max<std::uint32_t>(1000, AValue);
}

void TWebServicesConf::SetTimeOut(int AValue) {
    StoreAndPushIfChanged(FConfiguracoes, FTimeOut, AValue, &TDFeSSL::SetTimeOut);
}

// ---- TCertificadosConf ---------------------------------------------------------------------------

TCertificadosConf::TCertificadosConf(TConfiguracoes& AConfiguracoes) : FConfiguracoes(AConfiguracoes) {}

// Copies through the setters, so a facade that already exists receives each value that differs
// from the one held.
void TCertificadosConf::Assign(const TCertificadosConf& Source) {
    SetDadosPFX(Source.DadosPFX());
    SetSenha(Source.Senha());
    SetNumeroSerie(Source.NumeroSerie());
    SetArquivoPFX(Source.ArquivoPFX());
}

void TCertificadosConf::SetArquivoPFX(const AnsiString& AValue) {
    StoreAndPushIfChanged(FConfiguracoes, FArquivoPFX, AValue, &TDFeSSL::SetArquivoPFX);
}

void TCertificadosConf::SetDadosPFX(const AnsiString& AValue) {
    StoreAndPushIfChanged(FConfiguracoes, FDadosPFX, AValue, &TDFeSSL::SetDadosPFX);
}

// Compared with the stored normalised form, so a number typed with blanks or in lower case is
// normalised and handed to the facade again each time it is given.
void TCertificadosConf::SetNumeroSerie(const AnsiString& AValue) {
    if (AValue == FNumeroSerie) {
        return;
    }
    const AnsiString Normalizado = NormalizarNumeroSerie(AValue);
    PushToFacade(FConfiguracoes, &TDFeSSL::SetNumeroSerie, Normalizado);
    FNumeroSerie = Normalizado;
}

AnsiString TCertificadosConf::Senha() const {
    return FSenha.Texto();
}

// Follows the order of StoreAndPushIfChanged, written out because FSenha is compared and stored
// through its own methods. If the facade throws, the old password remains.
void TCertificadosConf::SetSenha(const AnsiString& AValue) {
    if (FSenha.Igual(AValue)) {
        return;
    }
    PushToFacade(FConfiguracoes, &TDFeSSL::SetSenha, AValue);
    FSenha.Guardar(AValue);
}

// ---- TArquivosConf -------------------------------------------------------------------------------

TArquivosConf::TArquivosConf(TConfiguracoes& AConfiguracoes) : FConfiguracoes(AConfiguracoes) {}

// The source is read through its getters, which first settle its own defaults. This object is
// therefore handed the actual paths, not an empty text to be resolved later.
void TArquivosConf::Assign(const TArquivosConf& Source) {
    SetPathSalvar(Source.PathSalvar());
    SetPathSchemas(Source.PathSchemas());
    SetIniServicos(Source.IniServicos());
    Salvar = Source.Salvar;
    AdicionarLiteral = Source.AdicionarLiteral;
    SepararPorCNPJ = Source.SepararPorCNPJ;
    SepararPorModelo = Source.SepararPorModelo;
    SetSepararPorMes(Source.SepararPorMes());
    SetSepararPorDia(Source.SepararPorDia());
}

// Adds one level per enabled option, in a fixed order. With all of them on, base "/d/Docs", CNPJ
// 12345678000195, model "NFe" and literal "Down" give "/d/Docs/12345678000195/NFe/202401/09/Down"
// for the ninth of that month. The result may or may not end with a separator, so callers must add
// one before appending a file name.
AnsiString TArquivosConf::GetPath(const AnsiString& APath, const AnsiString& ALiteral, const AnsiString& CNPJ,
                                  TDateTime Data, const AnsiString& ModeloDescr) {
    AnsiString Pasta = APath.empty() ? PathSalvar() : APath;

    if (SepararPorCNPJ) {
        AnsiString Digitos = SoDigitos(CNPJ);
        // The certificate is consulted only when the argument has no digits. If it yields none
        // either, or there is no facade, the level is left out without an error.
        if (Digitos.empty()) {
            if (TDFeSSL* SSL = FConfiguracoes.Owner().SecurityFacade()) {
                Digitos = SoDigitos(SSL->CNPJCertificado());
            }
        }
        if (!Digitos.empty()) {
            Pasta = CaminhoComBarra(Pasta) + Digitos;
        }
    }

    if (SepararPorModelo) {
        // The owner's model name stands in for an empty description. If that is empty too, no
        // level is added and the path merely ends with a separator.
        Pasta = CaminhoComBarra(Pasta) +
                (ModeloDescr.empty() ? FConfiguracoes.Owner().GetNomeModeloDFe() : ModeloDescr);
    }

    if (SepararPorMes()) {
        // A zero date means none was given. Now() is taken once, so the month and day folders come
        // from the same moment, and the caller's value is untouched because Data is a copy.
        if (Data.Value == 0) {
            Data = Now();
        }
        Pasta = CaminhoComBarra(Pasta) + FormatarData(Data, "yyyymm");
        // The day folder exists only inside a month folder, because "05" alone would mix the same
        // day of different months. The two setters below keep that pairing.
        if (SepararPorDia()) {
            Pasta = CaminhoComBarra(Pasta) + FormatarData(Data, "dd");
        }
    }

    // Compared by folder name, so a base that already is the literal's folder (with or without a
    // trailing separator) does not get it twice, and "LowDown" is not taken for "Down".
    if (AdicionarLiteral && !ALiteral.empty() && UltimaPasta(Pasta) != ALiteral) {
        Pasta = CaminhoComBarra(Pasta) + ALiteral;
    }

    // Asking for the path also creates it on disk, so the caller can write there at once, and a
    // failure to create it surfaces here.
    CriarPasta(Pasta);
    return Pasta;
}

void TArquivosConf::CriarPasta(const AnsiString& Pasta) {
    if (!Pasta.empty()) {
        CriarPastas(Pasta);
    }
}

// The defaults sit beside the executable of a portable copy; an installed program writes under the
// user's data folder and reads what it ships from its share folder.
AnsiString TArquivosConf::PathSalvar() const {
    return PastaComPadrao(FPathSalvar, [] { return CurrentProgramFolders().Data + "Docs"; });
}

AnsiString TArquivosConf::PathSchemas() const {
    return PastaComPadrao(FPathSchemas, [] { return ShippedPath("Schemas"); });
}

AnsiString TArquivosConf::IniServicos() const {
    if (FIniServicos.empty()) {
        // The name is built from ResourceName once and then kept. TVornDFe's constructor already
        // triggers this, so a ResourceName changed after construction does not alter the file
        // name.
        FIniServicos = ShippedPath(FConfiguracoes.WebServices().ResourceName + ".ini");
    }
    return FIniServicos;
}

// Day folders require month folders: turning months off turns days off as well, and turning days
// on in SetSepararPorDia turns months on. Turning days off leaves months alone.
void TArquivosConf::SetSepararPorMes(bool AValue) {
    FSepararPorMes = AValue;
    if (!AValue) {
        FSepararPorDia = false;
    }
}

void TArquivosConf::SetSepararPorDia(bool AValue) {
    FSepararPorDia = AValue;
    if (AValue) {
        FSepararPorMes = true;
    }
}

// ---- TConfiguracoes ------------------------------------------------------------------------------

TConfiguracoes::TConfiguracoes(ConfigurationOwner* AOwner) : TConfiguracoes(AOwner, DeferGroups{}) {
    // The delegated constructor has already rejected a null owner, so no group is created for a
    // configuration without one.
    CriarGrupos();
}

// Leaves the four groups null. CriarGrupos must run before any of them is used, which the
// constructor above does straight away.
TConfiguracoes::TConfiguracoes(ConfigurationOwner* AOwner, DeferGroups) : FOwner(AOwner) {
    if (FOwner == nullptr) {
        throw EVornDFeException::Create("Owner de TConfiguracoes deve ser do tipo TVornDFe");
    }
}

TConfiguracoes::~TConfiguracoes() = default;

void TConfiguracoes::CriarGrupos() {
    FGeral = CriarGeralConf();
    FWebServices = CriarWebServicesConf();
    FCertificados = CriarCertificadosConf();
    FArquivos = CriarArquivosConf();
}

// Each group copies through its own setters. If the facade refuses a value midway, the exception
// leaves the groups and fields before it already copied.
void TConfiguracoes::Assign(const TConfiguracoes& Source) {
    Geral().Assign(Source.Geral());
    WebServices().Assign(Source.WebServices());
    Certificados().Assign(Source.Certificados());
    Arquivos().Assign(Source.Arquivos());
}

// Like the three creators below, passes this configuration to the group, which uses it later to
// reach the owner and the other groups. CriarGrupos takes ownership of the result.
std::unique_ptr<TGeralConf> TConfiguracoes::CriarGeralConf() {
    return std::make_unique<TGeralConf>(*this);
}

std::unique_ptr<TWebServicesConf> TConfiguracoes::CriarWebServicesConf() {
    return std::make_unique<TWebServicesConf>(*this);
}

std::unique_ptr<TCertificadosConf> TConfiguracoes::CriarCertificadosConf() {
    return std::make_unique<TCertificadosConf>(*this);
}

std::unique_ptr<TArquivosConf> TConfiguracoes::CriarArquivosConf() {
    return std::make_unique<TArquivosConf>(*this);
}
