/*
 * Sends fiscal events through TVornNFe with the HTTP and signing parts replaced by test doubles,
 * and checks the signed batch, its routing, the results copied back and the documents saved.
 * Evento() adds an event to Owner's batch, Http is given an answer built by RetEvento and
 * Resposta, and EnviarEvento() signs, posts and reads that answer. The outcome is then read from
 * three places: Servico() for the batch, Resultado(i) for the event at that position, and the
 * temporary folder for files. Some tests call Executar() on the service directly and set idLote
 * themselves if they need it.
 */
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
#include "documents/VornDFeException.h"
#include "documents/dcxConsts.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "nfe/VornNFe.h"
#include "support/EventosDeTeste.h"
#include "support/PastaDeTeste.h"
#include "support/RecordingHttp.h"
#include "support/SchemaValidation.h"
#include "support/XmlSecTestSigner.h"
#include "webservices/VornNFeWebServices.h"

using namespace documentos_teste;

namespace {

namespace fs = std::filesystem;

// Used as it stands for the SOAPAction, with no method name added, and as the namespace of the
// header, the body and the result.
const AnsiString kServico = "http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento";
const AnsiString kURLAN = "https://www.nfe.fazenda.gov.br/RecepcaoEvento/RecepcaoEvento.asmx";
// The Id of the manifest event on kChave55, sequence 1.
const AnsiString kIdManifesto = "ID2102004315061234567800019555001000001234112345678901";
// Dropping the two letters "ID" leaves 52 digits: the event type 210200, the 44 digits of the key
// and the sequence 01. The file name is those digits and the suffix.
const AnsiString kArquivoManifesto = kIdManifesto.substr(2) + "-procEventoNFe.xml";

// The type is 210200 whatever event was sent, so an item is tied to an event in these tests by its
// key. The protocol number also forms the Id, and an empty dhRegEvento leaves an empty element.
AnsiString RetEvento(const AnsiString& chave, int cStat, const AnsiString& nProt = "891150000012345",
                     const AnsiString& dhRegEvento = "2015-06-05T10:20:35-03:00") {
    return "<retEvento versao=\"1.00\"><infEvento Id=\"ID" + nProt +
           "\"><tpAmb>1</tpAmb><verAplic>AN_1.4.0</verAplic><cOrgao>91</cOrgao><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>Motivo " + std::to_string(cStat) + "</xMotivo><chNFe>" +
           chave +
           "</chNFe><tpEvento>210200</tpEvento><xEvento>Confirmacao da "
           "Operacao</xEvento><nSeqEvento>1</nSeqEvento>"
           "<CNPJDest>12345678000195</CNPJDest><dhRegEvento>" +
           dhRegEvento + "</dhRegEvento><nProt>" + nProt + "</nProt></infEvento></retEvento>";
}

// The authority's SOAP answer holding a retEnvEvento.
AnsiString Resposta(int cStat, const AnsiString& itens,
                    const AnsiString& xMotivo = "Lote de evento processado") {
    // This status is the batch's own, apart from the one inside each item: 128 is used for a
    // processed batch and 215 for a rejected one. The idLote in the answer stays 1 even when a
    // test sends another number.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeRecepcaoEventoResult "
           "xmlns=\"" +
           kServico + "\"><retEnvEvento xmlns=\"" + NAME_SPACE +
           "\" "
           "versao=\"1.00\"><idLote>1</idLote><tpAmb>1</tpAmb><verAplic>AN_1.4.0</verAplic><cOrgao>91</"
           "cOrgao>"
           "<cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" + xMotivo + "</xMotivo>" + itens +
           "</retEnvEvento></nfeRecepcaoEventoResult></soap:Body></soap:Envelope>";
}

// Each test starts with a new Owner, an empty batch and its own folder. The request, the answer
// and the event documents are all written under that one folder.
class EnvEventoTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& Configuracoes = Owner.Configuracoes();
        Configuracoes.Arquivos().SetPathSalvar(Pasta.string());
        Configuracoes.WebServices().SetUF("RS");
        Configuracoes.WebServices().SetAmbiente(taProducao);
        // The batch is compared with a stored text, so the offset is fixed by hand instead of
        // being taken from the machine that runs the tests.
        Configuracoes.WebServices().TimeZoneConf().SetModoDeteccao(tzManual);
        Configuracoes.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
        Owner.OnGerarLog = [this](const AnsiString& Linha, bool& Tratado) {
            Log.push_back(Linha);
            // False lets a failure surface as an exception. A test that sets TratarErros to true
            // gets false back from Executar() instead.
            Tratado = TratarErros;
        };
    }

    // Returns a reference to the event inside Owner's batch, so a caller can still change a field,
    // as the schema test does with nSeqEvento.
    TInfEvento& Evento(TdcxTpEvento Tipo, const AnsiString& Chave = kChave55) {
        TInfEvento& Evento = NovoEvento(Owner.EventoNFe(), Tipo, Chave);
        // The confirmation is addressed to the national authority, code 91. Other event types keep
        // the value NovoEvento gave them.
        if (Tipo == teManifDestConfirmacao)
            Evento.SetcOrgao(91);
        return Evento;
    }

    TNFeEnvEvento& Servico() { return Owner.WebServices().NFeEnvEvento(); }
    // Reads the result stored with the event that was sent, not the item in the answer. The index
    // is therefore the event's position in the batch.
    TRetInfEvento& Resultado(std::size_t i) { return Owner.EventoNFe().Evento()[i].RetInfEvento; }

    // Owner has to come first, since both doubles are installed in its SSL object, and Temporaria
    // before Pasta, which refers to its path.
    TVornNFe Owner;
    TRecordingHttp& Http = TRecordingHttp::Instalar(Owner.SSL());
    TXmlSecTestSigner& Signer = TXmlSecTestSigner::Instalar(Owner.SSL());
    testsupport::PastaDeTeste Temporaria{"eve"};
    const fs::path& Pasta = Temporaria.Caminho();
    std::vector<AnsiString> Log;
    bool TratarErros = false;
};

// ---- The request as sent ---------------------------------------------------------------------------

TEST_F(EnvEventoTest, ManifestIsPostedAsTheSignedBatchInItsEnvelope) {
    Evento(teManifDestConfirmacao);
    Http.Responder(Resposta(128, RetEvento(kChave55, 135)));
    ASSERT_TRUE(Owner.EnviarEvento(1));

    ASSERT_EQ(Http.Posts.size(), 1u);
    const auto& Post = Http.Posts[0];
    EXPECT_EQ(Post.URL, kURLAN);
    EXPECT_EQ(Post.SoapAction, kServico);
    // The envelope check takes the batch from the service itself, so it proves only the wrapping.
    // The batch's own content is compared with the fixture further down.
    const AnsiString& Lote = Servico().DadosMsg;
    // Signed, so not re-encoded; the header names the configured state, not the national authority.
    EXPECT_EQ(
        Post.ConteudoXML,
        "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header><nfeCabecMsg xmlns=\"" +
            kServico +
            "\"><cUF>43</cUF><versaoDados>1.00</versaoDados></nfeCabecMsg></soap12:Header><soap12:Body>"
            "<nfeDadosMsg xmlns=\"" +
            kServico + "\">" + Lote + "</nfeDadosMsg></soap12:Body></soap12:Envelope>");

    // The batch is the writer's text with the signature inside the event, and nothing else.
    const auto Inicio = Lote.find("<Signature xmlns=");
    const auto Fim = Lote.find("</Signature>");
    // Both positions are checked before they are used, because the length computed below would be
    // meaningless with npos.
    ASSERT_NE(Inicio, AnsiString::npos);
    ASSERT_NE(Fim, AnsiString::npos);
    AnsiString SemAssinatura = Lote;
    // The length runs from the opening tag to the end of the closing one, 12 characters past Fim.
    // With one event there is one signature, so what remains must equal the unsigned fixture.
    SemAssinatura.erase(Inicio, Fim + std::string("</Signature>").size() - Inicio);
    EXPECT_EQ(SemAssinatura, Fixture("envEvento-confirmacao.xml"));
    EXPECT_EQ(Owner.EventoNFe().Evento()[0].InfEvento.Id, kIdManifesto);
}

TEST_F(EnvEventoTest, SignedManifestMeetsTheOfficialSchemaAndItsSignatureHolds) {
    Evento(teManifDestConfirmacao);
    Http.Responder(Resposta(128, RetEvento(kChave55, 135)));
    ASSERT_TRUE(Owner.EnviarEvento(1));
    // Encoded as UTF-8 before it is handed to the signature tool and the schema validator.
    const std::string Lote = U(Servico().DadosMsg);

    std::string Saida;
    EXPECT_TRUE(testsupport::VerificadoPeloXmlsec1(Lote, std::string(NAME_SPACE) + ":infEvento", Saida))
        << Saida;
    // The shipped schema found nothing to report.
    EXPECT_EQ(Servico().Mensagem, "Lote de evento processado");

    const fs::path Oficial =
        fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "schemas" / "envConfRecebto_v1.00.xsd";
    // These schema files lie outside the source tree, so their absence skips the rest of the test.
    // The signature has already been checked by then.
    if (!fs::exists(Oficial))
        GTEST_SKIP() << "the authority's schema files are not at " << Oficial.parent_path();
    const auto Veredito = testsupport::SchemaValidator(Oficial).Validate(Lote);
    EXPECT_TRUE(Veredito.Valid) << Veredito.Errors;
}

TEST_F(EnvEventoTest, Layout400PostsWithoutHeaderOverTls12OnlyDuringTheCall) {
    Owner.Configuracoes().Geral().VersaoDF = ve400;
    // A value other than the one expected during the post, so that both the switch and the return
    // to the configured setting can be seen.
    Owner.SSL().SetSSLType(LT_TLSv1_1);
    Evento(teManifDestConfirmacao);
    std::vector<TStatusNFe> Estados;
    Owner.OnStatusChange = [&](TVornDFe&) { Estados.push_back(Owner.Status()); };

    // The second pass makes the post fail, because the settings must also be restored when the
    // call is left through an exception.
    for (const bool Falha : {false, true}) {
        SCOPED_TRACE(Falha ? "failing post" : "answered post");
        Http.Posts.clear();
        Estados.clear();
        if (Falha)
            Http.Falhar(500, 0, "Servidor fora do ar");
        else
            Http.Responder(Resposta(128, RetEvento(kChave55, 135)));
        bool Falhou = false;
        try {
            Owner.EnviarEvento(1);
        } catch (const EVornDFeException&) {
            Falhou = true;
        }
        EXPECT_EQ(Falhou, Falha);

        ASSERT_EQ(Http.Posts.size(), 1u);
        // The recorder holds the protocol in force at the time of the post, while Owner.SSL()
        // shows what is in force afterwards.
        EXPECT_EQ(Http.Posts[0].SSLType, LT_TLSv1_2);
        EXPECT_EQ(Http.Posts[0].ConteudoXML.find("Header"), AnsiString::npos);
        EXPECT_EQ(Owner.SSL().SSLType(), LT_TLSv1_1);
        // No header was posted, yet the service must name its header element again once the call
        // is over.
        EXPECT_EQ(Servico().ElementoCabecalho, "nfeCabecMsg");
        // Exactly two changes are allowed, into the event state and back to idle, on both paths.
        EXPECT_EQ(Estados, (std::vector<TStatusNFe>{stEventoNFe, stOcioso}));
    }
}

// One routing case. The order of eventos matters, since the first one decides the address.
struct CasoDeRota {
    const char* nome;
    std::vector<std::pair<TdcxTpEvento, AnsiString>> eventos;
    TdcxTipoEmissao forma;
    AnsiString url;
};

TEST_F(EnvEventoTest, TheFirstEventChoosesTheAuthority) {
    // The first case mixes a manifest with a correction letter for the same key, and the manifest,
    // being first, sends the whole batch to the national address. The three cancellations use one
    // key, so only the emission form can account for their different addresses.
    const CasoDeRota Casos[] = {
        {"manifest before a correction letter",
         {{teManifDestConfirmacao, kChave55}, {teCCe, kChave55}},
         teNormal,
         kURLAN},
        {"cancellation of a key of state 43",
         {{teCancelamento, kChave55}},
         teNormal,
         "https://nfe.sefazrs.rs.gov.br/ws/recepcaoevento/recepcaoevento.asmx"},
        {"cancellation in SVC-AN",
         {{teCancelamento, kChave55}},
         teSVCAN,
         "https://www.svc.fazenda.gov.br/RecepcaoEvento/RecepcaoEvento.asmx"},
        {"cancellation in SVC-RS",
         {{teCancelamento, kChave55}},
         teSVCRS,
         "https://nfe.svrs.rs.gov.br/ws/recepcaoevento/recepcaoevento.asmx"},
        {"correction letter of a model 65 key",
         {{teCCe, kChave65}},
         teNormal,
         "https://nfce.fazenda.sp.gov.br/ws/recepcaoevento.asmx"},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.nome);
        // An event left over from the previous case would stay first and choose the address.
        Owner.EventoNFe().Evento().Clear();
        for (const auto& [Tipo, Chave] : Caso.eventos)
            Evento(Tipo, Chave);
        Owner.Configuracoes().Geral().SetFormaEmissao(Caso.forma);
        Http.Posts.clear();
        // Executar() is called without EnviarEvento(), which takes the batch number as its
        // argument, so the number is set by hand. The return value is ignored, as only the post
        // matters here.
        Servico().idLote = 1;
        Servico().Executar();
        ASSERT_EQ(Http.Posts.size(), 1u);
        EXPECT_EQ(Http.Posts[0].URL, Caso.url);
        EXPECT_EQ(Servico().VersaoDados, "1.00");
    }
}

TEST_F(EnvEventoTest, SigningFailureIsReportedAndNothingIsSent) {
    // Replaces the test signer with the base class, whose Assinar only raises. The expected
    // message joins the service's prefix to the text of that error.
    Owner.SSL().SetSSLXmlSignClass(std::make_unique<TDFeSSLXmlSignClass>(Owner.SSL()));
    Evento(teManifDestConfirmacao);
    try {
        Owner.EnviarEvento(1);
        FAIL() << "an unsigned batch must not be sent";
    } catch (const EVornDFeException& E) {
        EXPECT_EQ(AnsiString(E.what()),
                  A("Falha ao assinar o Envio de Evento \r\nTDFeSSLXmlSignClass.Assinar, não implementado"));
    }
    EXPECT_TRUE(Http.Posts.empty());
    EXPECT_EQ(Owner.Status(), stOcioso);
}

TEST_F(EnvEventoTest, BatchOutsideTheSchemaIsSentWithItsErrorsInMensagem) {
    Evento(teManifDestConfirmacao).nSeqEvento = 0;  // the schema asks for 1 to 99
    // The failed post is marked as handled, so Executar() returns false and the test can go on to
    // read Mensagem.
    TratarErros = true;
    // After an answered post Mensagem holds the authority's reason, as the signed manifest test
    // shows. A post without an answer leaves the schema errors there to be checked.
    Http.Falhar(0, 12002);
    EXPECT_FALSE(Servico().Executar());
    EXPECT_EQ(Http.Posts.size(), 1u);
    EXPECT_NE(Servico().Mensagem.find("nSeqEvento"), AnsiString::npos) << Servico().Mensagem;
}

TEST_F(EnvEventoTest, SignersDeclarationIsDroppedOrMovedInFrontOfTheBatch) {
    Evento(teManifDestConfirmacao);
    // Two events are signed one by one, so a declaration written by the signer can turn up twice
    // in the batch.
    Evento(teManifDestCiencia);
    Http.Responder(Resposta(128, ""));
    ASSERT_TRUE(Owner.EnviarEvento(1));
    EXPECT_EQ(Servico().DadosMsg.find("?>"), AnsiString::npos);

    const AnsiString Longa = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    Signer.Declaracao = Longa;
    Http.Responder(Resposta(128, ""));
    ASSERT_TRUE(Owner.EnviarEvento(1));
    const AnsiString& Lote = Servico().DadosMsg;
    // The declaration must be the very start of the text, directly followed by the batch element.
    EXPECT_EQ(Lote.rfind(Longa + "<envEvento ", 0), 0u) << Lote;
    // Only the first one moves: the second stays in front of its event.
    const auto Segundo = Lote.find(Longa, Longa.size());
    ASSERT_NE(Segundo, AnsiString::npos);
    EXPECT_EQ(Lote.compare(Segundo + Longa.size(), 8, "<evento "), 0);
}

// ---- The answer ---------------------------------------------------------------------------------------

TEST_F(EnvEventoTest, RegisteredEventsGetTheirDistributionDocument) {
    // The first three statuses count as registered and produce a document. With 573 the fields of
    // the answer are still copied, but there is no file, no XML and no file name.
    for (const int cStat : {135, 136, 155, 573}) {
        SCOPED_TRACE(cStat);
        // All passes use the same file name, so a document from an earlier pass would hide a
        // missing one, and would make the 573 pass fail.
        fs::remove_all(Pasta);
        Owner.EventoNFe().Evento().Clear();
        Evento(teManifDestConfirmacao);
        Http.Responder(Resposta(128, RetEvento(kChave55, cStat)));
        ASSERT_TRUE(Owner.EnviarEvento(1));

        const TRetInfEvento& R = Resultado(0);
        EXPECT_EQ(R.cStat, cStat);
        EXPECT_EQ(R.xMotivo, "Motivo " + std::to_string(cStat));
        EXPECT_EQ(R.nProt, "891150000012345");
        // The offset in the answer equals the configured one, so 10:20:35 stays 10:20:35.
        EXPECT_EQ(R.dhRegEvento, EncodeDateTime(2015, 6, 5, 10, 20, 35));
        const fs::path Arquivo = Pasta / kArquivoManifesto;
        if (cStat == 573) {
            EXPECT_FALSE(fs::exists(Arquivo));
            EXPECT_EQ(R.XML, "");
            EXPECT_EQ(R.NomeArquivo, "");
            continue;
        }
        ASSERT_TRUE(fs::exists(Arquivo));
        const std::string Texto = testsupport::LerArquivo(Arquivo);
        const std::string Declaracao = DECLARACAO_UTF8;
        // The document opens with the declaration and then the signed event. The namespace stands
        // on procEventoNFe alone, with evento and retEvento inheriting it.
        EXPECT_EQ(Texto.rfind(Declaracao + "<procEventoNFe versao=\"1.00\" xmlns=\"" + NAME_SPACE +
                                  "\"><evento versao=\"1.00\"><infEvento Id=\"" + kIdManifesto + "\">",
                              0),
                  0u)
            << Texto;
        EXPECT_TRUE(Texto.ends_with(
            "</Signature></evento><retEvento versao=\"1.00\"><infEvento Id=\"ID891150000012345\">"
            "<tpAmb>1</tpAmb><verAplic>AN_1.4.0</verAplic><cOrgao>91</cOrgao><cStat>" +
            std::to_string(cStat) + "</cStat><xMotivo>Motivo " + std::to_string(cStat) + "</xMotivo><chNFe>" +
            kChave55 +
            "</chNFe><tpEvento>210200</tpEvento><xEvento>Confirmacao da Operacao</xEvento>"
            "<nSeqEvento>1</nSeqEvento><CNPJDest>12345678000195</CNPJDest><dhRegEvento>2015-"
            "06-05T10:20:35-03:00</dhRegEvento><nProt>891150000012345</nProt></infEvento>"
            "</retEvento></procEventoNFe>"))
            << Texto;
        // The text kept in memory is the file without its declaration, and the same text is stored
        // with the answer's item.
        EXPECT_EQ(R.XML, Texto.substr(Declaracao.size()));
        EXPECT_EQ(R.NomeArquivo, CaminhoComBarra(Pasta.string()) + kArquivoManifesto);
        EXPECT_EQ(Servico().RetornoEvento().retEvento()[0].RetInfEvento.XML, R.XML);
    }
}

TEST_F(EnvEventoTest, DistributionDocumentMeetsTheOfficialSchemaAndItsSignatureHolds) {
    Evento(teManifDestConfirmacao);
    Http.Responder(Resposta(128, RetEvento(kChave55, 135)));
    ASSERT_TRUE(Owner.EnviarEvento(1));
    // The event was signed inside the batch and is checked here after its move into procEventoNFe.
    // The signature holds only if the signed content was carried over unchanged.
    const std::string Texto = testsupport::LerArquivo(Pasta / kArquivoManifesto);

    std::string Saida;
    EXPECT_TRUE(testsupport::VerificadoPeloXmlsec1(Texto, std::string(NAME_SPACE) + ":infEvento", Saida))
        << Saida;
    const fs::path Oficial =
        fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "schemas" / "procEventoNFe_v1.00.xsd";
    if (!fs::exists(Oficial))
        GTEST_SKIP() << "the authority's schema files are not at " << Oficial.parent_path();
    const auto Veredito = testsupport::SchemaValidator(Oficial).Validate(Texto);
    EXPECT_TRUE(Veredito.Valid) << Veredito.Errors;
}

TEST_F(EnvEventoTest, EventsOfOneKeyAllTakeTheFirstAnswerItem) {
    Evento(teManifDestConfirmacao);
    Evento(teManifDestCiencia);
    // Answer items are matched by key and the first match wins. Both events therefore get 135 and
    // the protocol ending in 1, and the 573 of the second item is not used.
    Http.Responder(Resposta(
        128, RetEvento(kChave55, 135, "891150000000001") + RetEvento(kChave55, 573, "891150000000002")));
    ASSERT_TRUE(Owner.EnviarEvento(1));

    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Resultado(i).cStat, 135);
        EXPECT_EQ(Resultado(i).nProt, "891150000000001");
        EXPECT_TRUE(fs::exists(Resultado(i).NomeArquivo)) << Resultado(i).NomeArquivo;
    }
    // Each event's own part of the signed batch goes into its document.
    EXPECT_NE(Resultado(1).XML.find("<tpEvento>210210</tpEvento>"), AnsiString::npos);
    // The copied answer item also says 210200, but there CNPJDest follows the sequence number.
    // Including verEvento in the search limits it to the event's own part.
    EXPECT_EQ(Resultado(1).XML.find("<tpEvento>210200</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>"),
              AnsiString::npos);
}

TEST_F(EnvEventoTest, RejectedBatchRaisesWithTheAuthoritysReason) {
    Evento(teManifDestConfirmacao);
    for (const AnsiString& xMotivo : {AnsiString("Rejei&#xE7;&#xE3;o: Lote inv&#xE1;lido"),
                                      AnsiString(U(A("Rejeição: Lote inválido")))}) {
        // The item claims registration with 135 inside a batch refused with 215. It must not reach
        // the event, whose status stays 0, and no document may be written.
        Http.Responder(Resposta(215, RetEvento(kChave55, 135), xMotivo));
        try {
            Owner.EnviarEvento(1);
            ADD_FAILURE() << "a rejected batch must raise";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(AnsiString(E.what()), A("Rejeição: Lote inválido"));
        }
        EXPECT_EQ(Servico().cStat, 215);
        EXPECT_EQ(Resultado(0).cStat, 0);
    }
    EXPECT_FALSE(fs::exists(Pasta / kArquivoManifesto));
}

TEST_F(EnvEventoTest, RequestAndAnswerFilesTakeTheBatchNumberInTheEventFolder) {
    Owner.Configuracoes().Arquivos().SepararPorCNPJ = true;
    Evento(teManifDestConfirmacao);
    Http.Responder(Resposta(128, RetEvento(kChave55, 135)));
    // The files are named after the number passed here, 12, and not after the idLote of the
    // answer, which is 1.
    ASSERT_TRUE(Owner.EnviarEvento(12));

    EXPECT_EQ(Temporaria.Arquivos(), (std::set<std::string>{kCNPJ + "/12-ped-eve.xml", kCNPJ + "/12-eve.xml",
                                                            kCNPJ + "/" + kArquivoManifesto}));
    // The declaration is added only when saving, since DadosMsg itself carries none.
    EXPECT_EQ(testsupport::LerArquivo(Pasta / kCNPJ / "12-ped-eve.xml"),
              DECLARACAO_UTF8 + Servico().DadosMsg);
    EXPECT_EQ(Owner.EventoNFe().idLote, 12);
}

TEST_F(EnvEventoTest, AnEventIdThatIsNoFileNameWritesNoDocument) {
    // One digit short of the 44 of a full key, so the event's Id is too short for a document name.
    const AnsiString Chave = kChave55.substr(0, 43);
    Evento(teManifDestConfirmacao, Chave);
    Http.Responder(Resposta(128, RetEvento(Chave, 135)));
    ASSERT_TRUE(Owner.EnviarEvento(1));

    // Only the file is given up: the result and the XML are still filled in, the file name stays
    // empty and the log mentions the document.
    EXPECT_EQ(Resultado(0).cStat, 135);
    EXPECT_EQ(Resultado(0).NomeArquivo, "");
    EXPECT_NE(Resultado(0).XML, "");
    for (const auto& Nome : Temporaria.Arquivos())
        EXPECT_EQ(Nome.find("procEventoNFe"), std::string::npos) << Nome;
    EXPECT_NE(std::find_if(Log.begin(), Log.end(),
                           [](const AnsiString& L) { return L.find("procEventoNFe") != AnsiString::npos; }),
              Log.end());
}

TEST_F(EnvEventoTest, SummaryNamesTheAnswerAndItsFirstRegistration) {
    struct Caso {
        AnsiString itens;
        AnsiString recebimento;
    };
    // A registered item gives its date, 2015-06-05T10:20:35 becoming 05/06/2015 10:20:35. An item
    // with an empty date keeps the label with nothing after it, and an answer without items has no
    // such line.
    const Caso Casos[] = {
        {RetEvento(kChave55, 135), "Recebimento: 05/06/2015 10:20:35 \r\n"},
        {RetEvento(kChave55, 135, "891150000012345", ""), "Recebimento:  \r\n"},
        {"", ""},
    };
    // The one event is sent again in every case, so the last case also shows that no date is
    // carried over from an earlier answer.
    Evento(teManifDestConfirmacao);
    for (const auto& C : Casos) {
        Log.clear();
        Http.Responder(Resposta(128, C.itens, U(A("Lote processado com sucesso é"))));
        ASSERT_TRUE(Owner.EnviarEvento(1));
        ASSERT_EQ(Log.size(), 2u);
        EXPECT_EQ(Log[0], "Inicio TNFeEnvEvento");
        EXPECT_EQ(Log[1], A("Versão Layout: 1.00 \r\nAmbiente: 1 \r\nVersão Aplicativo: AN_1.4.0 \r\n"
                            "Status Código: 128 \r\nStatus Descrição: Lote processado com sucesso é \r\n") +
                              C.recebimento);
    }
}

TEST_F(EnvEventoTest, AnswerWithoutResultSaysWhatWasWrong) {
    Evento(teManifDestConfirmacao);
    // Three stages at which reading can stop: nothing received, a result element cut off after 300
    // characters before its end tag, and a complete element that holds an HTML page instead of a
    // retEnvEvento.
    const struct {
        AnsiString resposta;
        AnsiString mensagem;
    } Casos[] = {
        {"", "Resposta do WebService vazia"},
        {Resposta(128, RetEvento(kChave55, 135)).substr(0, 300),
         A("Resposta do WebService sem o elemento nfeRecepcaoEventoResult (resposta incompleta ou não é "
           "XML)")},
        {"<soap:Envelope><soap:Body><nfeRecepcaoEventoResult><html>503</html></nfeRecepcaoEventoResult></"
         "soap:Body>"
         "</soap:Envelope>",
         A("Resposta do WebService ilegível: nfeRecepcaoEventoResult não traz um retorno válido")},
    };
    for (const auto& Caso : Casos) {
        Http.Responder(Caso.resposta);
        try {
            Owner.EnviarEvento(1);
            // Recorded without leaving the test, so that the remaining answers are tried as well.
            ADD_FAILURE() << "an unreadable answer must raise";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(AnsiString(E.what()), Caso.mensagem);
        }
    }
}

}  // namespace
