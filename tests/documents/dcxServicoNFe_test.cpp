/*
 * Covers requests to the tax services and the answers read back from them. Request tests fill the
 * fields, let Escrever set the layout version and build the text, and compare it character by
 * character; some then check it against a schema if that file is present. Values that break the
 * rules do not stop the writing but are counted as alerts. Answer tests put a text into the reader
 * and check the fields, down to the protocol, or check that a broken text returns false without
 * raising.
 */
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/dcxConsCad.h"
#include "documents/dcxConsReciNFe.h"
#include "documents/dcxConsSitNFe.h"
#include "documents/dcxDistDFeInt.h"
#include "documents/dcxEnviNFe.h"
#include "documents/dcxGerador.h"
#include "documents/dcxInutNFe.h"
#include "documents/dcxLeitor.h"
#include "support/SchemaValidation.h"

using namespace documentos_teste;

namespace {

namespace fs = std::filesystem;

const AnsiString kNS = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

// The request's text, and whether it was written without alerts.
struct Escrito {
    AnsiString Texto;
    bool SemAlertas;
};

template <typename TPedido>
Escrito Escrever(TPedido& Pedido, const AnsiString& Versao) {
    Pedido.Versao = Versao;
    // Kept in a variable because the text must be read only after MontarXML has run.
    const bool SemAlertas = Pedido.MontarXML();
    return {Pedido.Gerador().ArquivoFormatoXML, SemAlertas};
}

void ConferirEsquema(const char* Esquema, const AnsiString& Texto) {
    const fs::path Arquivo = fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "schemas" / Esquema;
    // An absent schema leaves out this check alone; the text comparison made by the calling test
    // still counts.
    if (!fs::exists(Arquivo)) {
        std::cerr << "schema check skipped: " << Arquivo << " is not at hand\n";
        return;
    }
    const auto Veredito = testsupport::SchemaValidator(Arquivo).Validate(U(Texto));
    EXPECT_TRUE(Veredito.Valid) << Texto << "\n" << Veredito.Errors;
}

TEST(PedidosServicoTest, DistributionAsksForOneKeyOneNumberOrWhatFollows) {
    // Only one query is written, the first that has a value in the order chNFe, NSU, ultNSU. The
    // numbers are padded to 15 digits, so "77" becomes 000000000000077, and with nothing given the
    // request carries 15 zeros.
    struct Caso {
        AnsiString chNFe, NSU, ultNSU;
        AnsiString Consulta;
    } Casos[] = {
        {kChave55, "77", "5", "<consChNFe><chNFe>" + kChave55 + "</chNFe></consChNFe>"},
        {"", "77", "5", "<consNSU><NSU>000000000000077</NSU></consNSU>"},
        {"", "", "5", "<distNSU><ultNSU>000000000000005</ultNSU></distNSU>"},
        {"", "", "", "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.Consulta);
        TDistDFeInt Pedido;
        Pedido.tpAmb = taHomologacao;
        Pedido.cUFAutor = 43;
        Pedido.CNPJCPF = "12.345.678/0001-95";
        Pedido.chNFe = C.chNFe;
        Pedido.NSU = C.NSU;
        Pedido.ultNSU = C.ultNSU;
        const Escrito E = Escrever(Pedido, "1.01");
        EXPECT_TRUE(E.SemAlertas);
        EXPECT_EQ(E.Texto, "<distDFeInt " + kNS +
                               " versao=\"1.01\"><tpAmb>2</tpAmb><cUFAutor>43</cUFAutor><CNPJ>" + kCNPJ +
                               "</CNPJ>" + C.Consulta + "</distDFeInt>");
        ConferirEsquema("distDFeInt_v1.01.xsd", E.Texto);
    }
}

TEST(PedidosServicoTest, RegistryQueryNamesTheTaxpayerOnce) {
    // The order is IE, CNPJ, CPF, and the first one filled is written alone: the second entry has
    // both a CNPJ and a CPF, and only the CNPJ appears. Punctuation in the CPF is dropped.
    struct Caso {
        AnsiString IE, CNPJ, CPF;
        AnsiString Contribuinte;
    } Casos[] = {
        {"0960123456", kCNPJ, "", "<IE>0960123456</IE>"},
        {"", kCNPJ, "12345678909", "<CNPJ>" + kCNPJ + "</CNPJ>"},
        {"", "", "123.456.789-09", "<CPF>12345678909</CPF>"},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.Contribuinte);
        TConsCad Pedido;
        Pedido.UF = "RS";
        Pedido.IE = C.IE;
        Pedido.CNPJ = C.CNPJ;
        Pedido.CPF = C.CPF;
        const Escrito E = Escrever(Pedido, "2.00");
        EXPECT_TRUE(E.SemAlertas);
        EXPECT_EQ(E.Texto, "<ConsCad " + kNS +
                               " versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>RS</UF>" +
                               C.Contribuinte + "</infCons></ConsCad>");
        ConferirEsquema("consCad_v2.00.xsd", E.Texto);
    }
}

TEST(PedidosServicoTest, VoidingIdIsMadeOfTheRequestsFields) {
    TInutNFe Pedido;
    Pedido.tpAmb = taHomologacao;
    Pedido.cUF = 35;
    // Four digits here, but both the Id and the ano element take the last two, 16.
    Pedido.ano = 2016;
    Pedido.CNPJ = "12.345.678/0001-95";
    Pedido.modelo = 65;
    // Zero is a usable series: it is written as 0 in its element and as 000 in the Id.
    Pedido.serie = 0;
    Pedido.nNFIni = 1;
    Pedido.nNFFin = 999999999;
    Pedido.xJust = "Numeracao pulada por falha";
    const Escrito E = Escrever(Pedido, "3.10");
    EXPECT_TRUE(E.SemAlertas);
    // After ID come state 35, year 16, the 14 digits of the CNPJ, model 65, series 000, and the
    // first and last numbers padded to 9 digits, 000000001 and 999999999. Checking it here lets
    // the expected text below use ID() itself.
    EXPECT_EQ(Pedido.ID(), "ID35161234567800019565000000000001999999999");
    EXPECT_EQ(E.Texto, "<inutNFe " + kNS + " versao=\"3.10\"><infInut Id=\"" + Pedido.ID() +
                           "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>16</ano><CNPJ>" +
                           kCNPJ +
                           "</CNPJ><mod>65</mod><serie>0</serie><nNFIni>1</nNFIni><nNFFin>999999999</nNFFin>"
                           "<xJust>Numeracao pulada por falha</xJust></infInut></inutNFe>");
}

// Bad values are written as given and reported as alerts, never raised.
TEST(PedidosServicoTest, BadValuesBecomeAlerts) {
    // Two wrong values are set, a CNPJ whose check digits do not match and a justification of only
    // 5 letters, and two alerts are expected.
    TInutNFe Inutilizacao;
    Inutilizacao.CNPJ = "12345678000100";
    Inutilizacao.xJust = "curta";
    TConsSitNFe Consulta;
    // The first 43 digits stay, so only the check digit at the end can be wrong.
    Consulta.chNFe = kChave55.substr(0, 43) + "0";
    TConsReciNFe Recibo;
    Recibo.nRec = "12345678901234x";
    TEnviNFe Lote;
    Lote.idLote = "1";
    TDistDFeInt Distribuicao;
    Distribuicao.CNPJCPF = kCNPJ;
    Distribuicao.NSU = "12a";

    struct Caso {
        const char* nome;
        // A reference, because the alerts live in the request's own generator; the requests must
        // therefore outlive the table. MontarXML runs once per request, while the table is built.
        TGerador& Gerador;
        bool SemAlertas;
        std::size_t Alertas;
    } Casos[] = {
        {"voiding", Inutilizacao.Gerador(), Inutilizacao.MontarXML(), 2},
        {"protocol query", Consulta.Gerador(), Consulta.MontarXML(), 1},
        {"receipt", Recibo.Gerador(), Recibo.MontarXML(), 1},
        {"empty batch", Lote.Gerador(), Lote.MontarXML(), 1},
        {"distribution", Distribuicao.Gerador(), Distribuicao.MontarXML(), 1},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.nome);
        EXPECT_FALSE(C.SemAlertas);
        EXPECT_EQ(C.Gerador.ListaDeAlertas.size(), C.Alertas);
    }
}

TEST(PedidosServicoTest, BatchIndicatesSynchronyFromLayout310On) {
    const AnsiString NFe = "<NFe " + kNS + "><infNFe versao=\"3.10\"/></NFe>";
    for (const auto& [Versao, Indicador] : {std::pair<AnsiString, AnsiString>{"2.00", ""},
                                            {"3.10", "<indSinc>1</indSinc>"},
                                            {"4.00", "<indSinc>1</indSinc>"}}) {
        TEnviNFe Lote;
        Lote.idLote = "7";
        // Set for all three versions, but the text for 2.00 must leave indSinc out.
        Lote.Sincrono = true;
        // An XML declaration may stand only at the very start of a document, so it has to be taken
        // off before the NFe goes inside enviNFe.
        Lote.NFe = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + NFe};
        EXPECT_EQ(Escrever(Lote, Versao).Texto, "<enviNFe " + kNS + " versao=\"" + Versao +
                                                    "\"><idLote>7</idLote>" + Indicador + NFe + "</enviNFe>");
    }
}

// ---- Answers -------------------------------------------------------------------------------------------

TEST(RetornosServicoTest, ProtocolQueryAnswerIsReadWithItsProtocol) {
    TRetConsSitNFe Retorno;
    Retorno.Leitor().Arquivo =
        "<retConsSitNFe versao=\"3.10\" " + kNS +
        "><tpAmb>2</tpAmb><verAplic>RS20150601</verAplic><cStat>100</cStat><xMotivo>Autorizado o uso da "
        "NF-e</xMotivo><cUF>43</cUF><dhRecbto>2015-06-05T10:00:00-03:00</dhRecbto><chNFe>" +
        kChave55 + "</chNFe>" + Fixture("protNFe-1234.xml") + "</retConsSitNFe>";
    ASSERT_TRUE(Retorno.InterpretarXML());
    EXPECT_EQ(Retorno.versao, "3.10");
    EXPECT_EQ(Retorno.tpAmb, taHomologacao);
    EXPECT_EQ(Retorno.cStat, 100);
    EXPECT_EQ(Retorno.cUF, 43);
    EXPECT_EQ(Retorno.chNFe, kChave55);
    // The answer and the protocol inside it have a dhRecbto each, 10:00:00 and 09:01:00; the
    // different times show that neither is taken for the other.
    EXPECT_EQ(Retorno.dhRecbto, EncodeDateTime(2015, 6, 5, 10, 0, 0));
    ASSERT_EQ(Retorno.protNFe().Count(), 1u);
    const TProtocoloNFe& P = Retorno.PrimeiroProtocolo();
    EXPECT_EQ(P.Id, "ID143150000012345");
    EXPECT_EQ(P.nProt, "143150000012345");
    EXPECT_EQ(P.digVal, "q83+Bf1PtTvtyiZbV2sxq4ySIac=");
    EXPECT_EQ(P.cStat, 100);
    EXPECT_EQ(P.dhRecbto, EncodeDateTime(2015, 6, 5, 9, 1, 0));
}

TEST(RetornosServicoTest, FieldsInsideTheirGroupAreRead) {
    TRetInutNFe Retorno;
    Retorno.Leitor().Arquivo =
        "<retInutNFe versao=\"3.10\" " + kNS +
        "><infInut><tpAmb>1</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic><cStat>102</cStat>"
        "<xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>35</cUF>"
        "<dhRecbto>2016-01-02T03:04:05-02:00</dhRecbto></infInut></retInutNFe>";
    ASSERT_TRUE(Retorno.InterpretarXML());
    EXPECT_EQ(Retorno.versao, "3.10");
    EXPECT_EQ(Retorno.cStat, 102);
    EXPECT_EQ(Retorno.cUF, 35);
    EXPECT_EQ(Retorno.dhRecbto, EncodeDateTime(2016, 1, 2, 3, 4, 5));
    // With no protocol in the answer, PrimeiroProtocolo still returns an object, whose nProt is
    // empty.
    EXPECT_EQ(Retorno.PrimeiroProtocolo().nProt, "");
}

TEST(RetornosServicoTest, UnreadableAnswersNeverRaise) {
    // Each text returns false, and cStat tells how far the reading came. A cStat directly under
    // the root is not taken, because the fields are expected inside infInut, so 0 remains; a bad
    // date after the code leaves 102 in place; a code cut off as 10 is not taken.
    struct Caso {
        const char* nome;
        AnsiString Texto;
        int cStat;
    } Casos[] = {
        {"empty", "", 0},
        {"another document", "<retConsStatServ><cStat>107</cStat></retConsStatServ>", 0},
        {"root without its group", "<retInutNFe versao=\"3.10\"><cStat>102</cStat></retInutNFe>", 0},
        {"malformed date after the code",
         "<retInutNFe versao=\"3.10\"><infInut><cStat>102</cStat><dhRecbto>2016-13-99T99:00:00</dhRecbto>"
         "</infInut></retInutNFe>",
         102},
        {"cut short", "<retInutNFe versao=\"3.10\"><infInut><cStat>10", 0},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.nome);
        TRetInutNFe Retorno;
        Retorno.Leitor().Arquivo = C.Texto;
        EXPECT_FALSE(Retorno.InterpretarXML());
        EXPECT_EQ(Retorno.cStat, C.cStat);
    }
}

}  // namespace
