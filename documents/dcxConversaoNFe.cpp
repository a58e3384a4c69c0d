#include "documents/dcxConversaoNFe.h"

#include <array>
#include <string_view>

#include "documents/dcxTabelaCodigos.h"

namespace {

constexpr std::array<std::string_view, 2> kModeloDF{"55", "65"};

constexpr std::array<double, 4> kVersaoDF{2.00, 3.00, 3.10, 4.00};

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

// Indexed by layout: the schema of the service that carries it.
constexpr std::array<TSchemaNFe, 17> kSchemaDoLayout{
    schNfe,           // NfeRecepcao
    schconsReciNFe,   // NfeRetRecepcao
    schcancNFe,       // NfeCancelamento
    schInutNFe,       // NfeInutilizacao
    schconsSitNFe,    // NfeConsultaProtocolo
    schconsStatServ,  // NfeStatusServico
    schconsCad,       // NfeConsultaCadastro
    schenvEvento,     // RecepcaoEvento
    schenvEvento,     // RecepcaoEvento
    schenvEvento,     // RecepcaoEvento
    schconsNFeDest,   // NfeConsultaDest
    schdownloadNFe,   // NfeDownloadNF
    schNfe,           // NfeAutorizacao
    schretEnviNFe,    // NfeRetAutorizacao
    schadmCscNFCe,    // AdministrarCSCNFCe
    schdistDFeInt,    // NFeDistribuicaoDFe
    scheventoEPEC,    // EventoEPEC
};
static_assert(kSchemaDoLayout.size() == loEventoEPECNFCe + 1);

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
    if (valor < 0 || valor >= static_cast<int>(kVersaoDF.size()))
        return 0;
    return kVersaoDF[static_cast<std::size_t>(valor)];
}

TdcxVersaoDF NumeroParaVersaoDF(bool& ok, double numero) {
    ok = true;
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
    return membro.empty() ? membro : membro.substr(kPrefixoSchema.size());
}

TSchemaNFe TextoParaSchema(const AnsiString& texto) {
    std::string_view nome = std::string_view(texto).substr(0, texto.find('_'));
    const AnsiString membro =
        nome.starts_with(kPrefixoSchema) ? AnsiString(nome) : AnsiString(kPrefixoSchema) + AnsiString(nome);
    bool ok = false;
    const auto schema = dcx::CodigoParaValor<TSchemaNFe>(ok, membro, kSchemas);
    return ok ? schema : static_cast<TSchemaNFe>(-1);
}

TSchemaNFe LayoutParaSchema(TLayoutServico layout) {
    if (layout < 0 || layout >= static_cast<int>(kSchemaDoLayout.size()))
        return schErro;
    return kSchemaDoLayout[static_cast<std::size_t>(layout)];
}
