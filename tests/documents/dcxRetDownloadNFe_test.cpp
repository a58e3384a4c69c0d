/*
 * Exercises the reader of download answers, from the batch fields down to the document inside each
 * retNFe item. The expected texts are built from two fixtures, and small helpers wrap them into
 * items and a whole answer, which Ler hands to the reader. A document may come plain, compressed
 * whole, or compressed apart from its protocol, and each form must end as the same nfeProc text.
 * Other tests damage one item or the answer itself and check what is still delivered, and that an
 * unreadable item keeps no part of its document.
 */
#include "documents/dcxRetDownloadNFe.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornCompactacao.h"
#include "documents/dcxLeitor.h"
#include "support/GZipDeTeste.h"

using namespace documentos_teste;
using testsupport::Compactado;
using testsupport::GZip;

namespace {

const AnsiString kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const AnsiString kNamespace = "http://www.portalfiscal.inf.br/nfe";

const AnsiString kNFe = Fixture("NFe-1234.xml");
const AnsiString kProtNFe = Fixture("protNFe-1234.xml");
// Also the text the reader must assemble when document and protocol come apart, so the attribute
// order and the absence of a declaration matter. It is built from the constants above, which must
// stay ahead of it because they are initialised in order of declaration.
const AnsiString kNFeProc =
    "<nfeProc versao=\"3.10\" xmlns=\"" + kNamespace + "\">" + kNFe + kProtNFe + "</nfeProc>";
// The clock time of the fixture's dhEmi, 2015-06-05T09:00:00-03:00, with the offset dropped.
const TDateTime kEmissao = EncodeDateTime(2015, 6, 5, 9, 0, 0);

// The document with another content in its dhEmi element.
AnsiString ComEmissao(const AnsiString& dhEmi) {
    const AnsiString data = "2015-06-05T09:00:00-03:00";
    AnsiString documento = kNFeProc;
    // The 7 is the length of the dhEmi start tag, so only the content after it is replaced. The
    // search result is used as it is, so the fixture must hold exactly this date.
    return documento.replace(documento.find("<dhEmi>" + data) + 7, data.size(), dhEmi);
}

AnsiString RetNFe(const AnsiString& chave, int cStat, const AnsiString& documento) {
    return "<retNFe><chNFe>" + chave + "</chNFe><cStat>" + std::to_string(cStat) +
           "</cStat><xMotivo>Motivo " + std::to_string(cStat) + "</xMotivo>" + documento + "</retNFe>";
}

// The batch status is 139 whatever the items hold, so a test can see that an item's status does
// not leak into the batch's.
AnsiString Resposta(const AnsiString& itens) {
    return "<retDownloadNFe xmlns=\"" + kNamespace +
           "\" versao=\"1.00\"><tpAmb>2</tpAmb><verAplic>AN_1.2.0</verAplic><cStat>139</cStat>"
           "<xMotivo>Pedido de Download processado</xMotivo><dhResp>2015-06-10T14:05:06-03:00</dhResp>" +
           itens + "</retDownloadNFe>";
}

bool Ler(TRetDownloadNFe& retorno, const AnsiString& texto) {
    retorno.Leitor().Arquivo = texto;
    return retorno.InterpretarXML();
}

TEST(RetDownloadNFe, ReadsTheBatchFields) {
    const AnsiString texto = Resposta("");
    TRetDownloadNFe retorno;
    ASSERT_TRUE(Ler(retorno, texto));

    EXPECT_EQ(retorno.XML, texto);
    EXPECT_EQ(retorno.versao, "1.00");
    EXPECT_EQ(retorno.tpAmb, taHomologacao);
    EXPECT_EQ(retorno.verAplic, "AN_1.2.0");
    EXPECT_EQ(retorno.cStat, 139);
    EXPECT_EQ(retorno.xMotivo, "Pedido de Download processado");
    // The offset -03:00 is dropped, not applied: 14:05:06 stays 14:05:06.
    EXPECT_EQ(retorno.dhResp, EncodeDateTime(2015, 6, 10, 14, 5, 6));
    EXPECT_EQ(retorno.retNFe().Count(), 0u);
}

struct CasoDeItem {
    const char* nome;
    AnsiString documento;  // the document part of the retNFe element
    int cStat;
    // procNFe is expected without an XML declaration, while the two Zip fields hold the
    // decompressed text as it came, declaration included.
    AnsiString procNFe;
    AnsiString NFeZip;
    AnsiString ProtNFeZip;
    TDateTime dhEmi;
};

// GoogleTest finds this overload by the argument's namespace and prints the case by name instead
// of dumping its bytes.
void PrintTo(const CasoDeItem& caso, std::ostream* os) {
    *os << caso.nome;
}

// Status 632 with no document is a normal answer and reads without error. The same empty item with
// status 140 is an error, as a later test shows.
const std::vector<CasoDeItem> kItens = {
    {"Plain", "<procNFe schema=\"procNFe_v3.10.xsd\">" + kDeclaracao + kNFeProc + "</procNFe>", 140, kNFeProc,
     "", "", kEmissao},
    {"PlainEndTagInOtherCase", "<procNFe schema=\"procNFe_v3.10.xsd\">" + kNFeProc + "</PROCNFE>", 140,
     kNFeProc, "", "", kEmissao},
    {"Compressed", "<procNFeZip>" + Compactado(kDeclaracao + kNFeProc) + "</procNFeZip>", 140, kNFeProc,
     kDeclaracao + kNFeProc, "", kEmissao},
    {"DocumentAndProtocolCompressedApart",
     "<procNFeGrupoZip><NFeZip>" + Compactado(kNFe) + "</NFeZip><protNFeZip>" +
         Compactado(kDeclaracao + kProtNFe) + "</protNFeZip></procNFeGrupoZip>",
     140, kNFeProc, kNFe, kDeclaracao + kProtNFe, kEmissao},
    // A declaration of the compressed document does not end up inside the assembled nfeProc.
    {"DocumentWithDeclarationCompressedApart",
     "<procNFeGrupoZip><NFeZip>" + Compactado(kDeclaracao + kNFe) + "</NFeZip><protNFeZip>" +
         Compactado(kProtNFe) + "</protNFeZip></procNFeGrupoZip>",
     140, kNFeProc, kDeclaracao + kNFe, kProtNFe, kEmissao},
    {"Unavailable", "", 632, "", "", "", TDateTime()},
};

class ItemDoDownload : public ::testing::TestWithParam<CasoDeItem> {};

TEST_P(ItemDoDownload, DeliversTheDocumentReadyToSave) {
    const CasoDeItem& caso = GetParam();
    TRetDownloadNFe retorno;
    ASSERT_TRUE(Ler(retorno, Resposta(RetNFe(kChave55, caso.cStat, caso.documento))));

    ASSERT_EQ(retorno.retNFe().Count(), 1u);
    const TRetNFeCollectionItem& item = retorno.retNFe()[0];
    EXPECT_EQ(item.chNFe, kChave55);
    EXPECT_EQ(item.cStat, caso.cStat);
    EXPECT_EQ(item.xMotivo, "Motivo " + std::to_string(caso.cStat));
    EXPECT_EQ(item.procNFe, caso.procNFe);
    EXPECT_EQ(item.NFeZip, caso.NFeZip);
    EXPECT_EQ(item.ProtNFeZip, caso.ProtNFeZip);
    EXPECT_EQ(item.dhEmi, caso.dhEmi);
}

// nome becomes part of the test's name, so each one must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Formas, ItemDoDownload, ::testing::ValuesIn(kItens),
                         [](const auto& info) { return std::string(info.param.nome); });

// An item without a document, here with status 653, neither fails the reading nor disturbs the
// item before it.
TEST(RetDownloadNFe, ReadsEveryItemInAnswerOrder) {
    const AnsiString outraChave = kChave65;
    TRetDownloadNFe retorno;
    ASSERT_TRUE(
        Ler(retorno, Resposta(RetNFe(kChave55, 140, "<procNFeZip>" + Compactado(kNFeProc) + "</procNFeZip>") +
                              RetNFe(outraChave, 653, ""))));

    ASSERT_EQ(retorno.retNFe().Count(), 2u);
    EXPECT_EQ(retorno.retNFe()[0].procNFe, kNFeProc);
    EXPECT_EQ(retorno.retNFe()[1].chNFe, outraChave);
    EXPECT_EQ(retorno.retNFe()[1].cStat, 653);
    EXPECT_EQ(retorno.retNFe()[1].procNFe, "");
}

TEST(RetDownloadNFe, AnUnreadableItemIsReportedAndTheOthersAreStillRead) {
    // A gzip stream ends in 8 bytes: the CRC-32, then the length of the original data, 4 bytes
    // each with the lowest byte first. Flipping one bit at size minus 8 spoils only the CRC, and
    // at size minus 4 only the length, so each check is reached by itself. The stream's first byte
    // must be 0x1F, which the last variant changes.
    std::string comCRCErrado = GZip(kNFeProc);
    comCRCErrado[comCRCErrado.size() - 8] ^= 0x01;
    std::string comTamanhoErrado = GZip(kNFeProc);
    comTamanhoErrado[comTamanhoErrado.size() - 4] ^= 0x01;
    std::string truncado = GZip(kNFeProc);
    truncado.resize(truncado.size() / 2);
    std::string cabecalhoErrado = GZip(kNFeProc);
    cabecalhoErrado[0] = 0x1E;
    const AnsiString semData =
        "<nfeProc versao=\"3.10\"><NFe><infNFe versao=\"3.10\"></infNFe></NFe></nfeProc>";

    struct Caso {
        const char* nome;
        AnsiString documento;
        AnsiString motivo;  // what xMotivo must name
    };
    // Each entry breaks one step between the item's text and a usable document: Base64, gzip, the
    // protocol, the date or the procNFe tags. In the two protocol cases the NFeZip part is sound,
    // yet the item must still deliver nothing.
    const std::vector<Caso> casos = {
        {"wrong CRC", "<procNFeZip>" + CodificarBase64(comCRCErrado) + "</procNFeZip>",
         A("CRC-32 não confere")},
        {"wrong length", "<procNFeZip>" + CodificarBase64(comTamanhoErrado) + "</procNFeZip>",
         A("tamanho não confere")},
        {"truncated gzip", "<procNFeZip>" + CodificarBase64(truncado) + "</procNFeZip>", A("GZip inválido")},
        {"not gzip", "<procNFeZip>" + CodificarBase64(cabecalhoErrado) + "</procNFeZip>", A("GZip inválido")},
        {"not Base64", "<procNFeZip>#%&amp;!</procNFeZip>", A("Base64 inválido")},
        {"empty compressed data", "<procNFeZip></procNFeZip>", A("GZip inválido")},
        {"corrupt protocol",
         "<procNFeGrupoZip><NFeZip>" + Compactado(kNFe) +
             "</NFeZip><protNFeZip>H4sIAAAA</protNFeZip></procNFeGrupoZip>",
         A("GZip inválido")},
        {"protocol without protNFe",
         "<procNFeGrupoZip><NFeZip>" + Compactado(kNFe) + "</NFeZip><protNFeZip>" + Compactado(kNFe) +
             "</protNFeZip></procNFeGrupoZip>",
         "protNFe ausente"},
        {"document without dhEmi", "<procNFe schema=\"procNFe_v3.10.xsd\">" + semData + "</procNFe>",
         "dhEmi ausente"},
        {"blank dhEmi", "<procNFeZip>" + Compactado(ComEmissao(" ")) + "</procNFeZip>", "dhEmi ausente"},
        {"malformed dhEmi", "<procNFe>" + ComEmissao("2015-02-30T09:00:00-03:00") + "</procNFe>",
         A("dhEmi inválido: 2015-02-30T09:00:00-03:00")},
        {"procNFe without end tag", "<procNFe schema=\"procNFe_v3.10.xsd\">" + kNFeProc,
         "procNFe sem fechamento"},
        // The next ">" is the document's own: its start tag would be lost.
        {"procNFe start tag running into the document",
         "<procNFe schema=\"procNFe_v3.10.xsd\"" + kNFeProc + "</procNFe>",
         "procNFe sem fim da marca de abertura"},
        {"status 140 without a document", "", "documento ausente"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The unreadable item stands between two good ones, so the test shows that reading goes on
        // after it and leaves the one before untouched.
        const AnsiString entregue = "<procNFe schema=\"x\">" + kNFeProc + "</procNFe>";
        TRetDownloadNFe retorno;
        // One unreadable item makes the whole reading return false, though the rest is delivered;
        // a caller has to look at each item's status.
        EXPECT_FALSE(
            Ler(retorno, Resposta(RetNFe(kChave55, 140, entregue) + RetNFe(kChave65, 140, caso.documento) +
                                  RetNFe(kChave55, 140, entregue))));

        EXPECT_EQ(retorno.cStat, 139);
        ASSERT_EQ(retorno.retNFe().Count(), 3u);
        EXPECT_EQ(retorno.retNFe()[0].procNFe, kNFeProc);
        EXPECT_EQ(retorno.retNFe()[2].procNFe, kNFeProc);
        EXPECT_EQ(retorno.retNFe()[2].cStat, 140);

        const TRetNFeCollectionItem& ilegivel = retorno.retNFe()[1];
        EXPECT_EQ(ilegivel.chNFe, kChave65);
        EXPECT_EQ(ilegivel.cStat, TRetNFeCollectionItem::cStatUnreadable);
        // Guards the constant itself: if cStatUnreadable were 140, the check above would pass for
        // an item that looks delivered.
        EXPECT_NE(ilegivel.cStat, 140);
        // rfind with start 0 can match only at position 0, so this is a test for the prefix.
        EXPECT_EQ(ilegivel.xMotivo.rfind(A("Documento ilegível: "), 0), 0u) << ilegivel.xMotivo;
        EXPECT_NE(ilegivel.xMotivo.find(caso.motivo), AnsiString::npos) << ilegivel.xMotivo;
        EXPECT_EQ(ilegivel.procNFe, "");
        EXPECT_EQ(ilegivel.NFeZip, "");
        EXPECT_EQ(ilegivel.ProtNFeZip, "");
        EXPECT_EQ(ilegivel.dhEmi, TDateTime());
    }
}

// A start tag with no ">" at all, in the last item cut at a "</retNFe:" end: the search for the end of
// the tag must not fall back to the start of the item and deliver the item's own fields.
TEST(RetDownloadNFe, ProcNFeStartTagWithoutEndDeliversNothing) {
    TRetDownloadNFe retorno;
    // The item holds a date and a procNFe end tag ahead of the open start tag, so a search that
    // began again at the start would find something to deliver.
    EXPECT_FALSE(Ler(retorno, Resposta("<retNFe><chNFe>" + kChave55 +
                                       "</chNFe><cStat>140</cStat><dhEmi>2015-06-05T09:00:00-03:00</dhEmi>"
                                       "</procNFe><procNFe schema=\"x\"</retNFe:a>")));

    ASSERT_EQ(retorno.retNFe().Count(), 1u);
    EXPECT_EQ(retorno.retNFe()[0].cStat, TRetNFeCollectionItem::cStatUnreadable);
    EXPECT_EQ(retorno.retNFe()[0].procNFe, "");
}

// A status that reads as 0 is no status of the authority's: the item must not look unreadable while it
// still delivers its document.
TEST(RetDownloadNFe, AnItemWithoutAStatusIsUnreadable) {
    const AnsiString documento = "<procNFe schema=\"x\">" + kNFeProc + "</procNFe>";
    const struct {
        const char* nome;
        AnsiString status;
    } casos[] = {
        {"zero", "<cStat>0</cStat>"},
        {"no digits", "<cStat>abc</cStat>"},
        // The end tag is garbled: the content runs to the protocol's own end tag and holds too many digits.
        {"garbled end tag", "<cStat>140</cTtat>"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TRetDownloadNFe retorno;
        // Written out by hand because RetNFe takes the status as an int and could not produce
        // these texts.
        EXPECT_FALSE(Ler(retorno, Resposta("<retNFe><chNFe>" + kChave55 + "</chNFe>" + caso.status +
                                           "<xMotivo>M</xMotivo>" + documento + "</retNFe>")));
        ASSERT_EQ(retorno.retNFe().Count(), 1u);
        const TRetNFeCollectionItem& item = retorno.retNFe()[0];
        EXPECT_EQ(item.cStat, TRetNFeCollectionItem::cStatUnreadable);
        EXPECT_NE(item.xMotivo.find(A("cStat ausente ou inválido")), AnsiString::npos) << item.xMotivo;
        EXPECT_EQ(item.procNFe, "");
        EXPECT_EQ(item.dhEmi, TDateTime());
    }
}

TEST(RetDownloadNFe, BadInputNeverRaises) {
    const AnsiString completo = Resposta(RetNFe(kChave55, 140, "<procNFe>" + kNFeProc + "</procNFe>"));
    struct Caso {
        const char* nome;
        AnsiString texto;
        bool lido;
        std::size_t itens;
        // taProducao is what tpAmb holds when no known value was read. Only the entry whose header
        // was read with tpAmb 2 expects another.
        TdcxTipoAmbiente ambiente = taProducao;
    };
    // Without the end tag of retDownloadNFe the answer is not found and the reading fails. An
    // unclosed retNFe inside a complete answer is only left out of the list, and neither the value
    // 9 in tpAmb nor an empty dhResp fails the reading.
    const std::vector<Caso> casos = {
        {"empty", "", false, 0},
        {"no answer element", "<soap:Fault><faultstring>erro</faultstring></soap:Fault>", false, 0},
        {"truncated", completo.substr(0, completo.size() / 2), false, 0},
        {"missing end tag", completo.substr(0, completo.find("</retDownloadNFe>")), false, 0},
        {"item without end tag", Resposta("<retNFe><chNFe>" + kChave55 + "</chNFe><cStat>140</cStat>"), true,
         0, taHomologacao},
        {"unknown environment",
         "<retDownloadNFe versao=\"1.00\"><tpAmb>9</tpAmb><dhResp></dhResp></retDownloadNFe>", true, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TRetDownloadNFe retorno;
        EXPECT_EQ(Ler(retorno, caso.texto), caso.lido);
        EXPECT_EQ(retorno.retNFe().Count(), caso.itens);
        EXPECT_EQ(retorno.tpAmb, caso.ambiente);
    }
}

}  // namespace
