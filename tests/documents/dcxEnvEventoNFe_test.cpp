/*
 * Builds event batches, writes them with MontarXML and compares the XML and the alerts with what
 * is expected. Two parameterised suites carry most cases: one fills a whole batch per event type
 * and compares it with a fixture, the other spoils one field of a valid event and looks at the
 * alerts. Problems in field contents become alerts and the event is still written, while a missing
 * authority or an unsupported event type raises EventoException. The remaining tests cover event
 * Ids, repeated writing, EPEC recipients and the defaults of the event model.
 */
#include "documents/dcxEnvEventoNFe.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornDFeException.h"
#include "documents/dcxGerador.h"
#include "support/EventosDeTeste.h"

using namespace documentos_teste;
using ::testing::HasSubstr;

namespace {

// Used with Pointwise, which passes pairs of actual and expected text. Pointwise also requires
// equal lengths, so an extra alert fails the test and an empty list means that no alert may
// appear.
MATCHER(EndsWithText, "") {
    return std::get<0>(arg).ends_with(std::get<1>(arg));
}

const AnsiString kProtocolo = "143150000012345";

// Fills what the EPEC cases have in common. The author's authority, the recipient and the values
// are left to each caller.
void PreencherEPEC(TInfEvento& evento) {
    TDetEvento& det = evento.detEvento;
    det.tpAutor = aeAutor1;
    det.verAplic = "Tarvix 1.0";
    // A fixed emission time, since the fixtures hold the exact text.
    det.dhEmi = EncodeDateTime(2015, 6, 5, 9, 0, 0);
    det.tpNF = tnSaida;
    det.IE = "1234567890";
}

struct CasoDeLote {
    const char* nome;
    const char* fixture;
    // Receives a batch that has only its version set.
    std::function<void(TEventoNFe&)> preencher;
    // Left empty, it also means that MontarXML must return true.
    std::vector<AnsiString> alertas = {};  // endings of the expected alerts
};

// GoogleTest finds this overload through the type's namespace and prints the case name when a test
// fails, instead of the raw bytes of the struct.
void PrintTo(const CasoDeLote& caso, std::ostream* os) {
    *os << caso.nome;
}

// The EPEC description is shorter than the five characters the field asks for.
const std::vector<AnsiString> kAlertaEPEC = {
    A("ID:HP19/descEvento() - Tamanho menor que o mínimo permitido [EPEC].")};

// Objects in one source file are initialised from top to bottom, so kAlertaEPEC has to stay above
// this table, which copies it.
const std::vector<CasoDeLote> kLotes = {
    {"ConfirmacaoDaOperacao", "envEvento-confirmacao.xml",
     [](TEventoNFe& lote) {
         lote.idLote = 1;
         TInfEvento& evento = NovoEvento(lote, teManifDestConfirmacao);
         evento.SetcOrgao(91);
         evento.CNPJ = "12.345.678/0001-95";  // only the digits are written
     }},
    {"CartaDeCorrecao", "envEvento-cce.xml",
     [](TEventoNFe& lote) {
         lote.idLote = 12;
         TInfEvento& evento = NovoEvento(lote, teCCe);  // authority taken from the key
         evento.tpAmb = taHomologacao;
         evento.nSeqEvento = 2;
         // The accent, the double space and the ampersand are deliberate input: an ampersand
         // cannot stand unescaped in XML text.
         evento.detEvento.xCorrecao = A("Correção do endereço:  Rua & CEP");
         // An empty text does not clear the field; it stores the standard conditions of use, as
         // the last test shows.
         evento.detEvento.SetxCondUso("");
     }},
    {"Cancelamento", "envEvento-cancelamento.xml",
     [](TEventoNFe& lote) {
         lote.idLote = 3;
         TInfEvento& evento = NovoEvento(lote, teCancelamento);
         evento.SetcOrgao(43);
         evento.detEvento.nProt = kProtocolo;
         evento.detEvento.xJust = "Nota emitida com valores errados";
     }},
    {"EPECModelo55", "envEvento-epec55.xml",
     [](TEventoNFe& lote) {
         lote.idLote = 4;
         TInfEvento& evento = NovoEvento(lote, teEPECNFe);
         evento.SetcOrgao(91);
         PreencherEPEC(evento);
         TDetEvento& det = evento.detEvento;
         det.cOrgaoAutor = 43;
         det.dest.UF = "SP";
         det.dest.CNPJCPF = "11.444.777/0001-61";
         det.dest.IE = "123456789012";
         det.vNF = Currency::FromDouble(1234.5);
         det.vICMS = Currency::FromDouble(210);
     },
     kAlertaEPEC},
    {"EPECModelo65", "envEvento-epec65.xml",
     [](TEventoNFe& lote) {
         lote.idLote = 5;
         TInfEvento& evento = NovoEvento(lote, teEPECNFe, kChave65);
         PreencherEPEC(evento);
         TDetEvento& det = evento.detEvento;
         det.cOrgaoAutor = 35;
         det.dest.UF = "SP";
         // Eleven digits make this a CPF, where the model 55 case above gives a CNPJ of fourteen.
         det.dest.CNPJCPF = "111.444.777-35";
         det.dest.IE = "123456789012";  // an NFC-e recipient carries no IE
         det.vNF = Currency::FromDouble(99.9);
     },
     kAlertaEPEC},
    {"PedidoDeProrrogacao", "envEvento-pedprorrog.xml",
     [](TEventoNFe& lote) {
         lote.idLote = 6;
         TInfEvento& evento = NovoEvento(lote, tePedProrrog1);
         evento.detEvento.nProt = kProtocolo;
         auto& primeiro = evento.detEvento.itemPedido.Add();
         primeiro.numItem = 1;
         primeiro.qtdeItem = Currency::FromDouble(10.5);
         auto& segundo = evento.detEvento.itemPedido.Add();
         segundo.numItem = 2;
         segundo.qtdeItem = Currency::FromDouble(3);
     }},
    {"CancelamentoDePedidoDeProrrogacao", "envEvento-canpedprorrog.xml",
     [](TEventoNFe& lote) {
         lote.idLote = 7;
         TInfEvento& evento = NovoEvento(lote, teCanPedProrrog1);
         // Names the request being cancelled, not this event: "ID", the code 111500 of
         // tePedProrrog1, the 44-character key and the sequence 01, 54 characters in all. The
         // cancelling event has its own code, 111502.
         evento.detEvento.idPedidoCancelado = "ID111500" + kChave55 + "01";
         evento.detEvento.nProt = kProtocolo;
     }},
};

class LoteDeEventos : public ::testing::TestWithParam<CasoDeLote> {
protected:
    // Held as a member so that it exists before the test body starts and until it has ended,
    // covering all date handling in between.
    FusoHorarioFixo fuso_;
};

TEST_P(LoteDeEventos, WritesTheExactRequest) {
    TEventoNFe lote;
    lote.Versao = "1.00";
    GetParam().preencher(lote);

    // One expectation covers both outcomes: true for a case without alerts, false for the EPEC
    // cases.
    EXPECT_EQ(lote.MontarXML(), GetParam().alertas.empty());
    EXPECT_EQ(lote.Gerador().ArquivoFormatoXML, Fixture(GetParam().fixture));
    EXPECT_THAT(lote.Gerador().ListaDeAlertas, ::testing::Pointwise(EndsWithText(), GetParam().alertas));
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formas, LoteDeEventos, ::testing::ValuesIn(kLotes),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(EventoNFe, SetsTheIdOfEveryEventOfTheBatchInOrder) {
    FusoHorarioFixo fuso;
    TEventoNFe lote;
    lote.Versao = "1.00";
    NovoEvento(lote, teManifDestConfirmacao).SetcOrgao(91);
    TInfEvento& ciencia = NovoEvento(lote, teManifDestCiencia, kChave65);
    ciencia.SetcOrgao(91);
    ciencia.nSeqEvento = 100;

    // The result is not checked because the sequence of 100 is expected to raise an alert. The Ids
    // are read only after this call.
    lote.MontarXML();

    // The Id is "ID", the event code, the key and the sequence padded to two digits. The sequence
    // was not set here and comes out as 01.
    EXPECT_EQ(lote.Evento()[0].InfEvento.Id, "ID210200" + kChave55 + "01");
    // A three-digit sequence makes a longer Id, which is not an Id alert (only nSeqEvento's size is).
    EXPECT_EQ(lote.Evento()[1].InfEvento.Id, "ID210210" + kChave65 + "100");
    EXPECT_THAT(lote.Gerador().ListaDeAlertas,
                ::testing::ElementsAre(::testing::EndsWith(
                    A("ID:HP15/nSeqEvento() - Tamanho maior que o máximo permitido [100]."))));
    const AnsiString& xml = lote.Gerador().ArquivoFormatoXML;
    const auto primeiro = xml.find("<infEvento Id=\"ID210200");
    const auto segundo = xml.find("<infEvento Id=\"ID210210");
    ASSERT_NE(primeiro, AnsiString::npos);
    // Needed before the comparison: npos is the largest possible position, so a missing second
    // event would otherwise count as coming later.
    ASSERT_NE(segundo, AnsiString::npos);
    EXPECT_LT(primeiro, segundo);
    EXPECT_THAT(xml, HasSubstr("<nSeqEvento>100</nSeqEvento>"));
}

TEST(EventoNFe, RewritingReplacesTheTextOfThePreviousRun) {
    FusoHorarioFixo fuso;
    TEventoNFe lote;
    lote.Versao = "1.00";
    lote.idLote = 1;
    NovoEvento(lote, teManifDestConfirmacao).SetcOrgao(91);
    lote.MontarXML();
    // The second call must start from an empty text; appending to the first result would no longer
    // match the fixture.
    lote.MontarXML();
    // The same batch as the ConfirmacaoDaOperacao case, so both share one fixture.
    EXPECT_EQ(lote.Gerador().ArquivoFormatoXML, Fixture("envEvento-confirmacao.xml"));
}

TEST(EventoNFe, EPECOfOtherModelsWithoutRecipientWritesOnlyTheValues) {
    FusoHorarioFixo fuso;
    TEventoNFe lote;
    lote.Versao = "1.00";
    TInfEvento& evento = NovoEvento(lote, teEPECNFe, kChave65);
    PreencherEPEC(evento);
    evento.detEvento.cOrgaoAutor = 35;
    evento.detEvento.dest.UF = "SP";  // a state without identification is no recipient
    evento.detEvento.vNF = Currency::FromDouble(5);

    lote.MontarXML();
    const AnsiString& xml = lote.Gerador().ArquivoFormatoXML;
    EXPECT_EQ(xml.find("<dest>"), AnsiString::npos);
    // vICMS was never set and is written as 0.00. Without a recipient the values follow IE
    // directly inside detEvento.
    EXPECT_THAT(xml, HasSubstr("<IE>1234567890</IE><vNF>5.00</vNF><vICMS>0.00</vICMS></detEvento>"));
}

TEST(EventoNFe, EPECForeignRecipientIsIdentifiedByItsForeignId) {
    FusoHorarioFixo fuso;
    TEventoNFe lote;
    lote.Versao = "1.00";
    TInfEvento& evento = NovoEvento(lote, teEPECNFe);
    PreencherEPEC(evento);
    evento.detEvento.cOrgaoAutor = 43;
    evento.detEvento.dest.UF = "EX";
    evento.detEvento.dest.CNPJCPF = kCNPJ;  // ignored for a recipient abroad
    evento.detEvento.dest.idEstrangeiro = "AB12345";

    lote.MontarXML();
    // With a model 55 key vNF is written inside dest, so it follows the identification with no
    // closing dest tag before it.
    EXPECT_THAT(lote.Gerador().ArquivoFormatoXML,
                HasSubstr("<dest><UF>EX</UF><idEstrangeiro>AB12345</idEstrangeiro><vNF>"));
}

struct CasoDeAlerta {
    const char* nome;
    // Applied last, to an event that is valid until then, so the alerts listed come from this
    // change alone.
    std::function<void(TInfEvento&)> alterar;
    std::vector<AnsiString> alertas;  // each as "ID:<id>/<tag>(<description>) - <message>."
    const char* autorEscrito;         // the author element expected in the text, or "" for none
};

// The number of digits picks the author element: 14 write CNPJ, 11 write CPF, and 12 write neither
// and raise no alert. A full-length key with a wrong check digit gives one alert. The
// ten-character key gives three, in this order: the Id built from it, its size, and its validity.
const std::vector<CasoDeAlerta> kAlertas = {
    {"InvalidCNPJ",
     [](TInfEvento& e) { e.CNPJ = "12345678000100"; },
     {A("ID:HP10/CNPJ(CNPJ(MF)) - Conteúdo inválido.")},
     "<CNPJ>12345678000100</CNPJ>"},
    {"ValidCPF", [](TInfEvento& e) { e.CNPJ = "111.444.777-35"; }, {}, "<CPF>11144477735</CPF>"},
    {"InvalidCPF",
     [](TInfEvento& e) { e.CNPJ = "11144477700"; },
     {A("ID:HP11/CPF(CPF) - Conteúdo inválido.")},
     "<CPF>11144477700</CPF>"},
    {"TwelveDigitsWriteNoAuthor", [](TInfEvento& e) { e.CNPJ = "123456789012"; }, {}, ""},
    {"InvalidKey",
     [](TInfEvento& e) { e.chNFe = "43150612345678000195550010000012341123456780"; },
     {A("ID:HP12/chNFe() - Chave de NFe inválida.")},
     "<CNPJ>12345678000195</CNPJ>"},
    {"ShortKey",
     [](TInfEvento& e) { e.chNFe = "4315061234"; },
     {A("ID:HP07/ID() - ID de Evento inválido."),
      A("ID:HP12/chNFe(Chave do DFe) - Tamanho menor que o mínimo permitido [4315061234]."),
      A("ID:HP12/chNFe() - Chave de NFe inválida.")},
     "<CNPJ>12345678000195</CNPJ>"},
};

void PrintTo(const CasoDeAlerta& caso, std::ostream* os) {
    *os << caso.nome;
}

class AlertasDoEvento : public ::testing::TestWithParam<CasoDeAlerta> {
protected:
    FusoHorarioFixo fuso_;
};

TEST_P(AlertasDoEvento, FormAlertsAndStillWriteTheEvent) {
    TEventoNFe lote;
    lote.Versao = "1.00";
    TInfEvento& evento = NovoEvento(lote, teManifDestConfirmacao);
    // Set explicitly so that the authority does not depend on the key, which two of the cases
    // replace.
    evento.SetcOrgao(91);
    GetParam().alterar(evento);

    EXPECT_EQ(lote.MontarXML(), GetParam().alertas.empty());

    EXPECT_THAT(lote.Gerador().ListaDeAlertas, ::testing::Pointwise(EndsWithText(), GetParam().alertas));
    const AnsiString& xml = lote.Gerador().ArquivoFormatoXML;
    EXPECT_THAT(xml, HasSubstr("<descEvento>Confirmacao da Operacao</descEvento>"));
    const std::string autor = GetParam().autorEscrito;
    if (autor.empty()) {
        // Both tags are searched for, since an author could be written under either name.
        EXPECT_EQ(xml.find("<CNPJ>"), AnsiString::npos);
        EXPECT_EQ(xml.find("<CPF>"), AnsiString::npos);
    } else {
        // Also fixes the position: the author stands between tpAmb and chNFe.
        EXPECT_THAT(xml, HasSubstr("<tpAmb>1</tpAmb>" + autor + "<chNFe>"));
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, AlertasDoEvento, ::testing::ValuesIn(kAlertas),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(EventoNFe, FailuresOfTheEventModelEndTheWriting) {
    struct Caso {
        std::function<void(TInfEvento&)> alterar;
        AnsiString mensagem;
    };
    // The first two cases leave no state code at the start of the key, and no authority is set in
    // this test, so there is nothing to derive it from. The next two are known types without a
    // description. 99 is outside the enum and fails with a message of its own.
    const std::vector<Caso> casos = {
        {[](TInfEvento& e) { e.chNFe.clear(); }, A("Campo cOrgao não informado")},
        {[](TInfEvento& e) { e.chNFe = "XX" + kChave55.substr(2); }, A("Campo cOrgao não informado")},
        {[](TInfEvento& e) { e.tpEvento = tePrestDesacordo; }, A("Descrição do Evento não Implementado!")},
        {[](TInfEvento& e) { e.tpEvento = teGTV; }, A("Descrição do Evento não Implementado!")},
        {[](TInfEvento& e) { e.tpEvento = static_cast<TdcxTpEvento>(99); },
         A("Tipo do Evento não Implementado!")},
    };
    FusoHorarioFixo fuso;
    for (const auto& caso : casos) {
        // A new batch for each case, so nothing left by an interrupted write reaches the next one.
        TEventoNFe lote;
        lote.Versao = "1.00";
        caso.alterar(NovoEvento(lote, teManifDestConfirmacao));
        try {
            lote.MontarXML();
            ADD_FAILURE() << "no exception for " << caso.mensagem;
        } catch (const EventoException& e) {
            EXPECT_EQ(e.what(), caso.mensagem);
        }
    }
}

TEST(InfEvento, AuthorityCodeComesFromTheKeyWhenNotSet) {
    TInfEvento evento;
    evento.chNFe = kChave65;
    // 35 is the state code in the first two digits of the key. Once SetcOrgao is called, its value
    // wins over the key.
    EXPECT_EQ(evento.cOrgao(), 35);
    evento.SetcOrgao(91);
    EXPECT_EQ(evento.cOrgao(), 91);
}

TEST(DetEvento, EmptyConditionsOfUseStoreTheStandardText) {
    TDetEvento det;
    // A text of its own goes in first, to show that the empty value replaces it and does not leave
    // it in place.
    det.SetxCondUso("Texto proprio");
    EXPECT_EQ(det.xCondUso(), "Texto proprio");
    det.SetxCondUso("");
    EXPECT_TRUE(det.xCondUso().starts_with("A Carta de Correcao e disciplinada"));
    EXPECT_TRUE(det.xCondUso().ends_with("III - a data de emissao ou de saida."));
}

}  // namespace
