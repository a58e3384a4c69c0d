#include <string>

#include <gtest/gtest.h>

#include "documents/VornCompactacao.h"
#include "documents/VornUtil.h"
#include "documents/dcxDistDFeInt.h"
#include "documents/dcxLeitor.h"
#include "support/GZipDeTeste.h"

// The distribution answer: every docZip is inflated on its own, and one that cannot be read is kept
// with the reason while the others are still read.

namespace {

const std::string kResumo = "<resNFe versao=\"1.01\"><chNFe>1</chNFe><xNome>Ação</xNome></resNFe>";

std::string DocZip(const std::string& NSU, const std::string& Schema, const std::string& Conteudo) {
    return "<docZip NSU=\"" + NSU + "\" schema=\"" + Schema + "\">" + Conteudo + "</docZip>";
}

TEST(RetDistDFeIntTest, EachDocZipIsReadOnItsOwn) {
    std::string CrcErrado = testsupport::GZip(kResumo);
    CrcErrado[CrcErrado.size() - 8] ^= 0x01;
    TRetDistDFeInt Resposta;
    Resposta.Leitor().Arquivo =
        "<retDistDFeInt versao=\"1.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb>"
        "<verAplic>1</verAplic><cStat>138</cStat><xMotivo>Documento localizado</xMotivo>"
        "<dhResp>2026-12-16T10:20:30-03:00</dhResp><ultNSU>000000000000004</ultNSU>"
        "<maxNSU>000000000000009</maxNSU><loteDistDFeInt>" +
        DocZip("000000000000001", "resNFe_v1.01.xsd", testsupport::Compactado(kResumo)) +
        DocZip("000000000000002", "procNFe_v4.00.xsd", "%%%") +
        DocZip("000000000000003", "resEvento_v1.01.xsd", CodificarBase64(CrcErrado)) +
        DocZip("000000000000004", "resNFe_v1.01.xsd", "\n" + testsupport::Compactado(kResumo) + "\n") +
        "</loteDistDFeInt></retDistDFeInt>";

    ASSERT_TRUE(Resposta.InterpretarXML());
    EXPECT_EQ(Resposta.cStat, 138);
    EXPECT_EQ(Resposta.ultNSU, "000000000000004");
    EXPECT_EQ(Resposta.maxNSU, "000000000000009");
    EXPECT_EQ(FormatarDataHora(Resposta.dhResp, "dd/mm/yyyy hh:nn:ss"), "16/12/2026 10:20:30");
    ASSERT_EQ(Resposta.docZip().Count(), 4u);

    struct Esperado {
        const char* NSU;
        const char* schema;
        bool Legivel;
    } Esperados[] = {{"000000000000001", "resNFe_v1.01.xsd", true},
                     {"000000000000002", "procNFe_v4.00.xsd", false},
                     {"000000000000003", "resEvento_v1.01.xsd", false},
                     {"000000000000004", "resNFe_v1.01.xsd", true}};
    for (std::size_t i = 0; i < 4; ++i) {
        const TDistributedDocument& Documento = Resposta.docZip()[i];
        SCOPED_TRACE(Documento.NSU);
        EXPECT_EQ(Documento.NSU, Esperados[i].NSU);
        EXPECT_EQ(Documento.schema, Esperados[i].schema);
        if (Esperados[i].Legivel) {
            // The document keeps the authority's bytes (UTF-8).
            EXPECT_EQ(Documento.Document, kResumo);
            EXPECT_TRUE(Documento.Error.empty());
        } else {
            EXPECT_TRUE(Documento.Document.empty());
            EXPECT_TRUE(Documento.Error.starts_with(A("Documento ilegível: "))) << Documento.Error;
        }
        // What was received stays at hand, so a document that is not saved can be kept as it came.
        EXPECT_TRUE(Documento.Raw.starts_with("<docZip NSU=\"" + std::string(Esperados[i].NSU)));
        EXPECT_TRUE(Documento.Raw.ends_with("</docZip>"));
    }
}

std::string Resposta(const std::string& Lote) {
    return "<retDistDFeInt versao=\"1.01\"><tpAmb>2</tpAmb><cStat>138</cStat><xMotivo>Documento "
           "localizado</xMotivo><ultNSU>000000000000001</ultNSU><maxNSU>000000000000009</maxNSU>"
           "<loteDistDFeInt>" +
           Lote + "</loteDistDFeInt></retDistDFeInt>";
}

// Small docZips that each inflate within the limit of one document, but together far beyond the
// answer's budget: the first ones are read, the rest are marked and not inflated.
TEST(RetDistDFeIntTest, DocumentsPastTheAnswersInflateBudgetStayUnread) {
    const std::string Grande(12u << 20, ' ');
    const std::string Zip = testsupport::Compactado("<resNFe>" + Grande + "</resNFe>");
    std::string Lote;
    for (int i = 1; i <= 8; ++i)
        Lote += DocZip(ZerosEsquerda(i, 15), "resNFe_v1.01.xsd", Zip);
    TRetDistDFeInt Lido;
    Lido.Leitor().Arquivo = Resposta(Lote);
    ASSERT_TRUE(Lido.InterpretarXML());
    EXPECT_TRUE(Lido.Error.empty());
    ASSERT_EQ(Lido.docZip().Count(), 8u);
    std::size_t Inflado = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const TDistributedDocument& Documento = Lido.docZip()[i];
        Inflado += Documento.Document.size();
        EXPECT_EQ(Documento.Error.empty(), i < 5) << i;
    }
    EXPECT_LE(Inflado, kAnswerInflateBudget);
    EXPECT_NE(Lido.docZip()[7].Error.find(A("limite de descompactação")), AnsiString::npos)
        << Lido.docZip()[7].Error;
}

// More docZips than the authority may send: the answer is refused as a whole, and reading it stops
// early rather than inflating millions of empty documents.
TEST(RetDistDFeIntTest, MoreDocumentsThanTheAuthoritySendsMakeTheAnswerUnreadable) {
    const std::string Zip = testsupport::Compactado("<resNFe/>");
    for (const std::size_t Quantos : {kMaxDocZipPerAnswer, kMaxDocZipPerAnswer + 1, std::size_t(200000)}) {
        std::string Lote;
        for (std::size_t i = 1; i <= Quantos; ++i)
            Lote += DocZip(ZerosEsquerda(static_cast<std::int64_t>(i), 15), "resNFe_v1.01.xsd", Zip);
        TRetDistDFeInt Lido;
        Lido.Leitor().Arquivo = Resposta(Lote);
        ASSERT_TRUE(Lido.InterpretarXML());
        const bool Aceita = Quantos <= kMaxDocZipPerAnswer;
        EXPECT_EQ(Lido.Error.empty(), Aceita) << Quantos;
        EXPECT_EQ(Lido.docZip().Count(), Aceita ? Quantos : 0u);
    }
}

TEST(RetDistDFeIntTest, AnswerWithoutDocumentsHasNone) {
    TRetDistDFeInt Resposta;
    Resposta.Leitor().Arquivo =
        "<retDistDFeInt versao=\"1.01\"><tpAmb>2</tpAmb><cStat>137</cStat><xMotivo>Nenhum documento "
        "localizado</xMotivo><ultNSU>000000000000009</ultNSU><maxNSU>000000000000009</maxNSU></"
        "retDistDFeInt>";
    ASSERT_TRUE(Resposta.InterpretarXML());
    EXPECT_EQ(Resposta.cStat, 137);
    EXPECT_EQ(Resposta.docZip().Count(), 0u);
}

}  // namespace
