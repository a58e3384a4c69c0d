#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornCompactacao.h"
#include "documents/VornDFeException.h"
#include "documents/dcxConsts.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxRetDownloadNFe.h"
#include "nfe/VornNFe.h"
#include "support/GZipDeTeste.h"
#include "support/PastaDeTeste.h"
#include "support/RecordingHttp.h"
#include "webservices/VornNFeWebServices.h"

using namespace documentos_teste;
using testsupport::Compactado;

namespace {

namespace fs = std::filesystem;

// Serves as the namespace of both the SOAP header and the message body, and with "/nfeDownloadNF"
// added as the SOAPAction, so a change here moves all three expectations together.
const AnsiString kServico = "http://www.portalfiscal.inf.br/nfe/wsdl/NfeDownloadNF";
const std::string kDeclaracao = DECLARACAO_UTF8;
// An authorised NF-e as the authority keeps it: UTF-8, with an accented name.
const AnsiString kNFe = [] {
    // The count 10 is the length of "Fornecedor", so the whole word gives way to the longer name.
    // U(A(...)) yields the UTF-8 bytes, while the tests compare decoded text with A(...) alone.
    AnsiString NFe = Fixture("NFe-1234.xml");
    return NFe.replace(NFe.find("Fornecedor"), 10, U(A("Fornecedor São João")));
}();
// Must stay below kDeclaracao's neighbour kNFe: objects at namespace scope in one source file are
// initialised in order of definition, and this one copies kNFe's text.
const AnsiString kNFeProc = "<nfeProc versao=\"3.10\" xmlns=\"" + AnsiString(NAME_SPACE) + "\">" + kNFe +
                            Fixture("protNFe-1234.xml") + "</nfeProc>";

// The reason text follows from the status, so 632 gives "Motivo 632". The document goes in as it
// is, without escaping, and by default the item carries none.
AnsiString RetNFe(const AnsiString& chave, int cStat, const AnsiString& documento = "") {
    return "<retNFe><chNFe>" + chave + "</chNFe><cStat>" + std::to_string(cStat) +
           "</cStat><xMotivo>Motivo " + std::to_string(cStat) + "</xMotivo>" + documento + "</retNFe>";
}

// The invoice keeps its XML declaration inside procNFe, a place where strict XML does not allow
// one. The tests still expect the item to be read and the saved file to begin with that
// declaration.
AnsiString Plano() {
    return "<procNFe schema=\"procNFe_v3.10.xsd\">" + kDeclaracao + kNFeProc + "</procNFe>";
}

// The authority's SOAP answer holding a retDownloadNFe.
AnsiString Resposta(const AnsiString& itens, int cStat = 139,
                    const AnsiString& xMotivo = "Pedido de Download processado") {
    // The reason is inserted without escaping, so a caller can pass character references or raw
    // UTF-8. The fixed dhResp comes back in the summary test as 10/06/2015 14:05:06.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeDownloadNFResult xmlns=\"" +
           kServico + "\"><retDownloadNFe xmlns=\"" + NAME_SPACE +
           "\" versao=\"1.00\"><tpAmb>2</tpAmb><verAplic>AN_1.2.0</verAplic><cStat>" + std::to_string(cStat) +
           "</cStat><xMotivo>" + xMotivo + "</xMotivo><dhResp>2015-06-10T14:05:06-03:00</dhResp>" + itens +
           "</retDownloadNFe></nfeDownloadNFResult></soap:Body></soap:Envelope>";
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As the window sets them: the working folder apart from the invoices' folder.
        auto& Arquivos = Owner.Configuracoes().Arquivos();
        Arquivos.SetPathSalvar((Pasta / "XMLS" / "Temp").string());
        Arquivos.DownloadNFe().PathDownload = (Pasta / "XMLS").string() + "/";
        Owner.Configuracoes().WebServices().SetUF("RS");
        // TratarErros stays false in these tests, so the handler leaves failures unhandled and
        // they reach the test as EVornDFeException.
        Owner.OnGerarLog = [this](const AnsiString& Linha, bool& Tratado) {
            Log.push_back(Linha);
            Tratado = TratarErros;
        };
        Owner.DownloadNFe().Download().CNPJ = kCNPJ;
        Owner.DownloadNFe().Download().Chaves().Add().chNFe = kChave55;
    }

    // Names of the files saved, the request and answer files of XMLS/Temp left out.
    std::set<std::string> NotasGravadas() const {
        // Only files directly in XMLS/Temp are left out, because the parent folder is compared as
        // a whole. A file in XMLS/Temp/a/b still counts, which the test of unusable keys relies
        // on.
        std::set<std::string> Nomes;
        for (const auto& Nome : Temporaria.Arquivos())
            if (fs::path(Nome).parent_path() != "XMLS/Temp")
                Nomes.insert(Nome);
        return Nomes;
    }

    TNFeDownloadNFe& Servico() { return Owner.WebServices().NFeDownloadNFe(); }

    // Members are initialised in the order they are declared. Http needs Owner's SSL object and
    // Pasta refers to a path held by Temporaria, so neither may move above the member it uses.
    TVornNFe Owner;
    TRecordingHttp& Http = TRecordingHttp::Instalar(Owner.SSL());
    testsupport::PastaDeTeste Temporaria{"down"};
    const fs::path& Pasta = Temporaria.Caminho();
    std::vector<AnsiString> Log;
    bool TratarErros = false;
};

TEST_F(DownloadTest, RequestGoesUnsignedToTheNationalEnvironmentWhateverTheState) {
    // The state changes only cUF in the header, 43 for RS and 35 for SP. The address must be the
    // same in both passes.
    for (const auto& [UF, cUF] : {std::pair<AnsiString, AnsiString>{"RS", "43"}, {"SP", "35"}}) {
        SCOPED_TRACE(UF);
        Owner.Configuracoes().WebServices().SetUF(UF);
        // Without this the second pass would find two posts and read the first one's header again.
        Http.Posts.clear();
        Http.Responder(Resposta(""));
        ASSERT_TRUE(Owner.Download());

        ASSERT_EQ(Http.Posts.size(), 1u);
        EXPECT_EQ(Http.Posts[0].URL, "https://hom.nfe.fazenda.gov.br/NfeDownloadNF/NfeDownloadNF.asmx");
        EXPECT_EQ(Http.Posts[0].SoapAction, kServico + "/nfeDownloadNF");
        // Compared as one text, so the order of attributes and the leading declaration count too.
        // The body is the bare fixture, with no signature in it.
        EXPECT_EQ(Http.Posts[0].ConteudoXML,
                  kDeclaracao +
                      "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header><nfeCabecMsg "
                      "xmlns=\"" +
                      kServico + "\"><cUF>" + cUF +
                      "</cUF><versaoDados>1.00</versaoDados></nfeCabecMsg></soap12:Header><soap12:Body>"
                      "<nfeDadosMsg xmlns=\"" +
                      kServico + "\">" + Fixture("downloadNFe-1.xml") +
                      "</nfeDadosMsg></soap12:Body></soap12:Envelope>");
    }
}

TEST_F(DownloadTest, DeliveredInvoiceIsSavedAsReceived) {
    // Three ways of delivering the same invoice, which must all end in the same file. In the last
    // one the invoice and its protocol come apart and without a declaration, so the declaration
    // and the nfeProc around them have to be added on saving.
    const struct {
        const char* nome;
        AnsiString documento;
    } Casos[] = {
        {"plain", Plano()},
        {"compressed", "<procNFeZip>" + Compactado(kDeclaracao + kNFeProc) + "</procNFeZip>"},
        {"compressed apart", "<procNFeGrupoZip><NFeZip>" + Compactado(kNFe) + "</NFeZip><protNFeZip>" +
                                 Compactado(Fixture("protNFe-1234.xml")) + "</protNFeZip></procNFeGrupoZip>"},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.nome);
        // Clears the previous case's file, which has the same name and would otherwise satisfy the
        // checks. Download() also has to create the folders again.
        fs::remove_all(Pasta);
        Http.Responder(Resposta(RetNFe(kChave55, 140, Caso.documento)));
        ASSERT_TRUE(Owner.Download());

        const std::string Nome = "XMLS/" + kChave55 + "-nfe.xml";
        EXPECT_EQ(NotasGravadas(), std::set<std::string>{Nome});
        EXPECT_EQ(testsupport::LerArquivo(Pasta / Nome), kDeclaracao + kNFeProc);
        ASSERT_EQ(Servico().RetornoDownload().retNFe().Count(), 1u);
        EXPECT_EQ(Servico().RetornoDownload().retNFe()[0].cStat, 140);
    }
    // The caller reads the plain answer decoded, while the file keeps the received bytes.
    Http.Responder(Resposta(RetNFe(kChave55, 140, Plano())));
    ASSERT_TRUE(Owner.Download());
    EXPECT_NE(Servico().RetornoDownload().retNFe()[0].procNFe.find(A("São João")), AnsiString::npos);
}

TEST_F(DownloadTest, OnlyDeliveredItemsWriteFiles) {
    // The answer lists the keys in another order than the request, and only the item with status
    // 140 may leave a file.
    Owner.DownloadNFe().Download().Chaves().Add().chNFe = kChave65;
    Http.Responder(Resposta(RetNFe(kChave65, 632) + RetNFe(kChave55, 140, Plano())));
    ASSERT_TRUE(Owner.Download());
    EXPECT_EQ(NotasGravadas(), std::set<std::string>{"XMLS/" + kChave55 + "-nfe.xml"});

    // Status 139 belongs to the whole answer and 632 to the item, so a call that delivers no
    // invoice still succeeds and keeps the answer's own message.
    Http.Responder(Resposta(RetNFe(kChave55, 632)));
    fs::remove_all(Pasta);
    EXPECT_TRUE(Owner.Download());
    EXPECT_TRUE(NotasGravadas().empty());
    EXPECT_EQ(Servico().Mensagem, "Pedido de Download processado");
}

TEST_F(DownloadTest, RefusedDownloadRaisesWithTheAuthoritysReason) {
    // The same reason is sent once as character references and once as raw UTF-8, and both must
    // decode to the same text.
    for (const AnsiString& xMotivo :
         {AnsiString("Rejei&#xE7;&#xE3;o: CNPJ do destinat&#xE1;rio inv&#xE1;lido"),
          AnsiString(U(A("Rejeição: CNPJ do destinatário inválido")))}) {
        // The answer also holds an item with status 140, so the error has to come from the 215 of
        // the answer as a whole.
        Http.Responder(Resposta(RetNFe(kChave55, 140, Plano()), 215, xMotivo));
        try {
            Owner.Download();
            // ADD_FAILURE lets the loop go on to the second spelling, where FAIL would leave the
            // test.
            ADD_FAILURE() << "a refused download must raise";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(AnsiString(E.what()), A("Rejeição: CNPJ do destinatário inválido"));
        }
        EXPECT_EQ(Servico().Mensagem, A("Rejeição: CNPJ do destinatário inválido"));
    }
}

TEST_F(DownloadTest, KeyThatIsNoFileNameWritesNothingAnywhere) {
    const fs::path Fora = Pasta / "XMLS" / "Temp" / "a" / "b";
    Owner.Configuracoes().Arquivos().DownloadNFe().PathDownload = Fora.string() + "/";
    // A relative path, an absolute path and a real key with a slash added. The last one shows that
    // the whole text must be checked and not just its first 44 characters.
    for (const AnsiString& Chave : {AnsiString("../../x"), AnsiString("/tmp/vorn-fora"), kChave55 + "/"}) {
        SCOPED_TRACE(Chave);
        // The log line looked for below must come from this pass.
        Log.clear();
        Http.Responder(Resposta(RetNFe(Chave, 140, Plano()) + RetNFe(kChave65, 140, Plano())));
        ASSERT_TRUE(Owner.Download());
        // The other item is saved as usual.
        EXPECT_EQ(NotasGravadas(), std::set<std::string>{"XMLS/Temp/a/b/" + kChave65 + "-nfe.xml"});
        EXPECT_FALSE(fs::exists("/tmp/vorn-fora-nfe.xml"));
        EXPECT_NE(std::find(Log.begin(), Log.end(),
                            A("Chave de acesso inválida na resposta, NF-e não gravada: ") + Chave),
                  Log.end());
    }
}

TEST_F(DownloadTest, IssueDateChoosesTheFolderWhenAsked) {
    auto& Arquivos = Owner.Configuracoes().Arquivos();
    // With folders by month on, June 2015 puts the folder 201506 between the download folder and
    // the file name.
    Arquivos.SetSepararPorMes(true);
    Arquivos.EmissaoPathNFe = true;
    Http.Responder(Resposta(RetNFe(kChave55, 140, Plano())));
    ASSERT_TRUE(Owner.Download());
    EXPECT_EQ(NotasGravadas(), std::set<std::string>{"XMLS/201506/" + kChave55 + "-nfe.xml"});
}

TEST_F(DownloadTest, SummaryAndFailureTextsNameTheService) {
    Http.Responder(Resposta("", 139, U(A("Pedido de Download processado é"))));
    ASSERT_TRUE(Owner.Download());
    // One line comes before the summary, so the summary is the second entry. Its date is the
    // answer's clock time, printed without the offset.
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[1], A("Versão Layout: 1.00 \r\nAmbiente: 2 \r\nVersão Aplicativo: AN_1.2.0 \r\n"
                        "Status Código: 139 \r\nStatus Descrição: Pedido de Download processado é \r\n"
                        "Recebimento: 10/06/2015 14:05:06 \r\n"));

    // The arguments are the HTTP status, the internal error and the text, which the message shows
    // as "Erro HTTP: 503", "Erro Interno: 0" and the closing line.
    Http.Falhar(503, 0, "Servico indisponivel");
    try {
        Owner.Download();
        FAIL() << "a failed post must raise";
    } catch (const EVornDFeException& E) {
        EXPECT_EQ(AnsiString(E.what()),
                  "WebService Download de NF-e:\r\n- Inativo ou Inoperante tente novamente.\r\n"
                  "Erro Interno: 0\r\nErro HTTP: 503\r\nServico indisponivel");
    }
    // The status must return to idle even when the call ends in an exception.
    EXPECT_EQ(Owner.Status(), stOcioso);
}

TEST_F(DownloadTest, RequestAndAnswerAreSavedUnderTheCallsDateTime) {
    Http.Responder(Resposta(RetNFe(kChave55, 140, Plano())));
    ASSERT_TRUE(Owner.Download());
    std::vector<std::string> Nomes;
    for (const auto& Entrada : fs::directory_iterator(Pasta / "XMLS" / "Temp"))
        Nomes.push_back(Entrada.path().filename().string());
    // A directory is listed in no fixed order. Behind the same 14 digits "-down" sorts before
    // "-ped-down", so the answer file comes first and the request second.
    std::sort(Nomes.begin(), Nomes.end());
    ASSERT_EQ(Nomes.size(), 2u);
    for (const auto& [Nome, Sufixo] :
         {std::pair{Nomes[0], "-down-nfe.xml"}, {Nomes[1], "-ped-down-nfe.xml"}}) {
        // Asserted before the name is cut up, because substr(14) throws on a shorter name.
        ASSERT_EQ(Nome.size(), 14 + std::string(Sufixo).size()) << Nome;
        EXPECT_TRUE(TextoNumerico(Nome.substr(0, 14))) << Nome;
        EXPECT_EQ(Nome.substr(14), Sufixo);
    }
}

TEST_F(DownloadTest, InvoiceThatCannotBeWrittenIsReportedNotSaved) {
    // A file where the invoices' folder should be.
    fs::create_directories(Pasta);
    // A regular file already has the folder's name, so the folder cannot be created and the write
    // has to fail.
    std::ofstream(Pasta / "bloqueio") << "x";
    Owner.Configuracoes().Arquivos().DownloadNFe().PathDownload = (Pasta / "bloqueio").string() + "/";
    Http.Responder(Resposta(RetNFe(kChave55, 140, Plano())));
    try {
        Owner.Download();
        FAIL() << "an unsaved invoice must not end in success";
    } catch (const EVornDFeException& E) {
        // rfind with position 0 finds the text only at the very start, so this checks a prefix.
        // The detail after it is left open and shown on failure.
        EXPECT_EQ(std::string(E.what()).rfind(
                      "WebService Download de NF-e:\r\n- Inativo ou Inoperante tente novamente.\r\n", 0),
                  0u)
            << E.what();
    }
    EXPECT_EQ(NotasGravadas(), std::set<std::string>{"bloqueio"});
}

TEST_F(DownloadTest, AnswerWithoutResultSaysWhatWasWrong) {
    // A lone space counts as an empty answer. The cut at 400 characters keeps the opening tag of
    // nfeDownloadNFResult but loses its end, which counts as a missing element. The last answer
    // has the element complete, with plain text where a retDownloadNFe belongs.
    const struct {
        AnsiString resposta;
        AnsiString mensagem;
    } Casos[] = {
        {" ", "Resposta do WebService vazia"},
        {Resposta(RetNFe(kChave55, 140, Plano())).substr(0, 400),
         A("Resposta do WebService sem o elemento nfeDownloadNFResult (resposta incompleta ou não é XML)")},
        {"<soap:Envelope><soap:Body><nfeDownloadNFResult>erro</nfeDownloadNFResult></soap:Body></"
         "soap:Envelope>",
         A("Resposta do WebService ilegível: nfeDownloadNFResult não traz um retorno válido")},
    };
    for (const auto& Caso : Casos) {
        Http.Responder(Caso.resposta);
        try {
            Owner.Download();
            ADD_FAILURE() << "an unreadable answer must raise";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(AnsiString(E.what()), Caso.mensagem);
        }
        EXPECT_TRUE(NotasGravadas().empty());
    }
}

TEST_F(DownloadTest, UndecodableItemIsLoggedAndTheOthersAreSaved) {
    std::string ComCRCErrado = testsupport::GZip(kDeclaracao + kNFeProc);
    // A gzip stream ends with a four-byte CRC-32 and a four-byte length, so the eighth byte from
    // the end is the first of the checksum. Flipping one bit there leaves the compressed data
    // intact and makes only the check fail.
    ComCRCErrado[ComCRCErrado.size() - 8] ^= 0x01;
    Owner.DownloadNFe().Download().Chaves().Add().chNFe = kChave65;
    Http.Responder(
        Resposta(RetNFe(kChave55, 140, "<procNFeZip>" + CodificarBase64(ComCRCErrado) + "</procNFeZip>") +
                 RetNFe(kChave65, 140, Plano())));
    ASSERT_TRUE(Owner.Download());

    EXPECT_EQ(NotasGravadas(), std::set<std::string>{"XMLS/" + kChave65 + "-nfe.xml"});
    const auto Linha = std::find_if(Log.begin(), Log.end(), [](const AnsiString& L) {
        // Matches the line by its start, since the decoder's own wording follows.
        return L.rfind(A("NF-e não gravada: ") + kChave55 + A(" - Documento ilegível: "), 0) == 0;
    });
    EXPECT_NE(Linha, Log.end());
}

}  // namespace
