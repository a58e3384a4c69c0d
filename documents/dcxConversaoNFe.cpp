/*
 * Converts the NF-e enumerations to and from text and numbers through constant arrays in which a
 * member's ordinal is its index. Text lookups hand an array to the shared dcx helpers, while
 * version numbers and service names are matched here. One table pairs each service layout with its
 * service name and request schema, so both layout lookups read the same row. The functions at the
 * end are plain decisions on status codes, services and authorities. Nothing keeps state between
 * calls.
 */
#include "documents/dcxConversaoNFe.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "documents/dcxTabelaCodigos.h"

namespace {

constexpr std::array<std::string_view, 2> kModeloDF{"55", "65"};

constexpr std::array<double, 4> kVersaoDF{2.00, 3.00, 3.10, 4.00};

// Must stay in the order of TSchemaNFe. The assertion below ties only the length to the last
// member, so it does not notice two swapped names.
constexpr std::array<std::string_view, 23> kSchemas{
    "schErro",           "schNfe",        "schcancNFe",
    "schInutNFe",        "schEnvCCe",     "schEnvEventoCancNFe",
    "schEnvConfRecebto", "schEnvEPEC",    "schresNFe",
    "schresEvento",      "schprocNFe",    "schprocEventoNFe",
    "schconsReciNFe",    "schconsSitNFe", "schconsStatServ",
    "schconsCad",        "schenvEvento",  "schconsNFeDest",
    "schdownloadNFe",    "schretEnviNFe", "schadmCscNFCe",
    "schdistDFeInt",     "scheventoEPEC",
};
static_assert(kSchemas.size() == scheventoEPEC + 1);

constexpr std::string_view kPrefixoSchema = "sch";

// Indexed by layout: the address book's service name and the request schema of the service.
struct ServicoDoLayout {
    std::string_view servico;
    TSchemaNFe schema;
};

// Service and schema do not map one to one: loRecepcao and loAutorizacao both send schNfe, and
// three event layouts share RecepcaoEvento.
constexpr std::array<ServicoDoLayout, 17> kLayouts{{
    {"NfeRecepcao", schNfe},
    {"NfeRetRecepcao", schconsReciNFe},
    {"NfeCancelamento", schcancNFe},
    {"NfeInutilizacao", schInutNFe},
    {"NfeConsultaProtocolo", schconsSitNFe},
    {"NfeStatusServico", schconsStatServ},
    {"NfeConsultaCadastro", schconsCad},
    {"RecepcaoEvento", schenvEvento},
    {"RecepcaoEvento", schenvEvento},
    {"RecepcaoEvento", schenvEvento},
    {"NfeConsultaDest", schconsNFeDest},
    {"NfeDownloadNF", schdownloadNFe},
    {"NfeAutorizacao", schNfe},
    {"NfeRetAutorizacao", schretEnviNFe},
    {"AdministrarCSCNFCe", schadmCscNFCe},
    {"NFeDistribuicaoDFe", schdistDFeInt},
    {"EventoEPEC", scheventoEPEC},
}};
static_assert(kLayouts.size() == loEventoEPECNFCe + 1);

}  // namespace

AnsiString ModeloDFParaTexto(TdcxModeloDF valor) {
    return dcx::ValorParaCodigo(kModeloDF, valor);
}

TdcxModeloDF TextoParaModeloDF(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxModeloDF>(ok, texto, kModeloDF);
}

AnsiString PrefixoDoModelo(TdcxModeloDF valor) {
    return valor == moNFCe ? "NFCe" : "NFe";
}

double VersaoDFParaNumero(TdcxVersaoDF valor) {
    // A fixed underlying type lets a cast produce any ordinal, so the range is tested before the
    // array is indexed.
    if (valor < 0 || valor >= static_cast<int>(kVersaoDF.size()))
        return 0;
    return kVersaoDF[static_cast<std::size_t>(valor)];
}

TdcxVersaoDF NumeroParaVersaoDF(bool& ok, double numero) {
    ok = true;
    // The limits are the same literals as in kVersaoDF, so a 3.10 taken from the table is not
    // below 3.10 and gives ve310, while 3.05 gives ve300.
    if (numero < 3.00)
        return ve200;
    if (numero < 3.10)
        return ve300;
    if (numero < 4.00)
        return ve310;
    return ve400;
}

AnsiString SchemaParaTexto(TSchemaNFe valor) {
    const AnsiString membro = dcx::ValorParaCodigo(kSchemas, valor);
    // An empty text is returned as it is, because cutting the three prefix characters from it
    // would be out of range.
    return membro.empty() ? membro : membro.substr(kPrefixoSchema.size());
}

TSchemaNFe TextoParaSchema(const AnsiString& texto) {
    // Drops everything from the first underscore on: "envEvento_v1.00" becomes "envEvento", then
    // "schenvEvento", which is found at index 16.
    std::string_view nome = std::string_view(texto).substr(0, texto.find('_'));
    const AnsiString membro =
        nome.starts_with(kPrefixoSchema) ? AnsiString(nome) : AnsiString(kPrefixoSchema) + AnsiString(nome);
    bool ok = false;
    const auto schema = dcx::CodigoParaValor<TSchemaNFe>(ok, membro, kSchemas);
    // The first member cannot stand for unknown, since the text "Erro" rightly finds schErro.
    return ok ? schema : static_cast<TSchemaNFe>(-1);
}

TSchemaNFe LayoutParaSchema(TLayoutServico layout) {
    if (layout < 0 || layout >= static_cast<int>(kLayouts.size()))
        return schErro;
    return kLayouts[static_cast<std::size_t>(layout)].schema;
}

AnsiString LayoutParaServico(TLayoutServico layout) {
    return dcx::ValorParaCodigo(kLayouts, layout, &ServicoDoLayout::servico);
}

TLayoutServico ServicoParaLayout(const AnsiString& servico, bool& ok) {
    // Several layouts share a service name: the lowest one answers.
    const auto achado = std::find_if(kLayouts.begin(), kLayouts.end(),
                                     [&](const ServicoDoLayout& linha) { return linha.servico == servico; });
    // The distance from the start is the ordinal. "RecepcaoEvento" stops at index 7, so the name
    // of loEventoAN comes back as loEventoExtra.
    ok = achado != kLayouts.end();
    return ok ? static_cast<TLayoutServico>(achado - kLayouts.begin()) : loRecepcao;
}

bool CstatConfirmada(int cStat) {
    switch (cStat) {
        case 100:
        case 110:
        case 150:
        case 301:
        case 302:
        case 303:
            return true;
        default:
            return false;
    }
}

bool CstatCancelada(int cStat) {
    return cStat == 101 || cStat == 151 || cStat == 155;
}

bool UsaAutorizacao(TdcxVersaoDF VersaoDF, TdcxModeloDF ModeloDF, int cUF) {
    // For moNFCe the state alone decides and the version is not looked at; for other models the
    // state plays no part.
    if (ModeloDF == moNFCe)
        return cUF != 13;
    return VersaoDF == ve310 || VersaoDF == ve400;
}

AnsiString ServiceAuthority(TdcxTipoEmissao FormaEmissao, const AnsiString& UF) {
    switch (FormaEmissao) {
        case teSVCAN:
            return "SVC-AN";
        case teSVCRS:
            return "SVC-RS";
        default:
            return UF;
    }
}
