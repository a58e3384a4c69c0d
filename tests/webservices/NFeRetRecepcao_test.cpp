/*
 * Polls a batch's result by its receipt against a recording HTTP double and checks how often the
 * service asks, how long it waits, which verdict and message it ends with and the status it leaves
 * behind. The fixture swaps the service's wait for a callback that notes the milliseconds and the
 * owner's status, so the tests run without sleeping. Answers and failures are queued before the
 * run and used up in order, one per post.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornDFeException.h"
#include "nfe/VornNFe.h"
#include "support/PastaDeTeste.h"
#include "support/RecordingHttp.h"
#include "webservices/ServicosDeTeste.h"
#include "webservices/VornNFeWebServices.h"

using namespace documentos_teste;
using namespace servicos_teste;

namespace {

const AnsiString kRecibo = "431000012345678";

// The receipt answer with that code and the protocols given.
AnsiString Resposta(int cStat, const AnsiString& xMotivo, const AnsiString& Protocolos = "") {
    return RespostaSoap(
        "nfeRetAutorizacaoResult",
        Documento("retConsReciNFe", "3.10",
                  "<tpAmb>2</tpAmb><verAplic>SVRS201506</verAplic>" + Campo("nRec", kRecibo) +
                      Campo("cStat", std::to_string(cStat)) + Campo("xMotivo", xMotivo) +
                      "<cUF>43</cUF><dhRecbto>2015-06-05T09:01:00-03:00</dhRecbto>" + Protocolos));
}

// Built at start-up through Resposta, which reads kRecibo. Objects of one source file are
// initialised in the order they are defined, so this has to stay below kRecibo.
const AnsiString kEmProcessamento = Resposta(105, "Lote em processamento");

class RetRecepcaoTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& WebServices = Owner.Configuracoes().WebServices();
        Owner.Configuracoes().Arquivos().SetPathSalvar(Temporaria.Caminho().string());
        WebServices.SetUF("RS");
        // Differs from the interval below, so the expected lists can tell the first wait from the
        // later ones.
        WebServices.AguardarConsultaRet = 2500;
        WebServices.SetTentativas(3);
        WebServices.SetIntervaloTentativas(1500);
        // Reads TratarErros at the moment of the call, so a test can switch in its middle from a
        // raised failure to a handled one.
        Owner.OnGerarLog = [this](const AnsiString&, bool& Tratado) { Tratado = TratarErros; };
        Owner.OnStatusChange = [this](TVornDFe&) { Estados.push_back(Owner.Status()); };
        Servico.Recibo = kRecibo;
        Servico.Aguardar = [this](std::uint32_t Milissegundos) {
            Esperas.push_back(Milissegundos);
            EstadosNasEsperas.push_back(Owner.Status());
        };
        NotaFiscal& Nota = Owner.NotasFiscais().Add();
        // Protocols are matched to the loaded NF-e by this key; the protocol number then shows up
        // in its nProt.
        Nota.Chave = kChave55;
    }

    TVornNFe Owner;
    // Like Http below, a reference obtained from Owner, which therefore has to be declared, and so
    // built, first.
    TNFeRetRecepcao& Servico = Owner.WebServices().NFeRetRecepcao();
    TRecordingHttp& Http = TRecordingHttp::Instalar(Owner.SSL());
    testsupport::PastaDeTeste Temporaria{"retrec"};
    std::vector<std::uint32_t> Esperas;
    std::vector<TStatusNFe> Estados;
    std::vector<TStatusNFe> EstadosNasEsperas;
    bool TratarErros = false;
};

TEST_F(RetRecepcaoTest, AsksAgainWhileTheBatchIsInProcessing) {
    const AnsiString Autorizada = Protocolo(kChave55, 100, "143150000012345");
    struct Caso {
        const char* nome;
        std::vector<AnsiString> Respostas;
        std::size_t Consultas;
        bool Veredito;
        AnsiString Mensagem;
    } Casos[] = {
        {"processed at once",
         {Resposta(104, "Lote processado", Autorizada)},
         1,
         true,
         "Autorizado o uso da NF-e"},
        {"processed at the third query",
         {kEmProcessamento, kEmProcessamento, Resposta(104, "Lote processado", Autorizada)},
         3,
         true,
         "Autorizado o uso da NF-e"},
        // Tentativas 3: one query and three more after a pause each, however long it stays in processing.
        {"never processed", {}, 4, false, "Lote em processamento"},
        {"receipt refused",
         {Resposta(225, "Rejeicao: Falha no Schema XML")},
         1,
         false,
         "Rejeicao: Falha no Schema XML"},
    };
    // Serves queries once the queue is empty, which keeps the case without queued answers in
    // processing for good.
    Http.RespostaPadrao = kEmProcessamento;
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.nome);
        Http.Posts.clear();
        Esperas.clear();
        // The NF-e is shared by the cases; a number left from an authorised case would spoil the
        // empty one expected after a failure.
        Owner.NotasFiscais()[0].nProt.clear();
        for (const AnsiString& R : C.Respostas)
            Http.Responder(R);

        EXPECT_EQ(Servico.Executar(), C.Veredito);
        EXPECT_EQ(Http.Posts.size(), C.Consultas);
        // The first wait is the configured one, then one interval before each further query.
        std::vector<std::uint32_t> EsperasPrevistas{2500};
        // Keeps the first element and fills up with intervals: 3 queries give 2500, 1500, 1500,
        // and 1 query just 2500.
        EsperasPrevistas.resize(C.Consultas, 1500);
        EXPECT_EQ(Esperas, EsperasPrevistas);
        EXPECT_EQ(Servico.Mensagem, C.Mensagem);
        EXPECT_EQ(Owner.NotasFiscais()[0].nProt, C.Veredito ? "143150000012345" : "");
        EXPECT_EQ(Owner.Status(), stOcioso);
    }
}

// An interval of 200 is raised to 1000, while the first wait has no such floor: 0 is passed on as
// it stands.
TEST_F(RetRecepcaoTest, IntervalIsNeverShorterThanASecond) {
    Owner.Configuracoes().WebServices().SetIntervaloTentativas(200);
    Owner.Configuracoes().WebServices().AguardarConsultaRet = 0;
    Http.Responder(kEmProcessamento);
    Http.Responder(Resposta(104, "Lote processado", Protocolo(kChave55, 100, "143150000012345")));
    EXPECT_TRUE(Servico.Executar());
    EXPECT_EQ(Esperas, (std::vector<std::uint32_t>{0, 1000}));
}

TEST_F(RetRecepcaoTest, ProcessedBatchWithARefusedNFeFailsWithItsReason) {
    NotaFiscal& Outra = Owner.NotasFiscais().Add();
    // Changes one digit of the key, so the two protocols can be told apart and each finds its own
    // NF-e.
    Outra.Chave = ChaveDe(43, "55").replace(30, 1, "9");
    Http.Responder(Resposta(104, "Lote processado",
                            Protocolo(kChave55, 100, "143150000012345") +
                                Protocolo(Outra.Chave, 539, "", "Rejeicao: Duplicidade de NF-e")));
    EXPECT_FALSE(Servico.Executar());
    EXPECT_EQ(Servico.Mensagem, "Rejeicao: Duplicidade de NF-e");
    // The authorised one is known as such all the same.
    EXPECT_EQ(Owner.NotasFiscais()[0].nProt, "143150000012345");
    EXPECT_EQ(Outra.nProt, "");
}

TEST_F(RetRecepcaoTest, EndsIdleWhateverHappens) {
    // The service's status holds through its waits.
    Http.Responder(kEmProcessamento);
    // Queued behind one answer, so the first query succeeds and the second fails: two posts and
    // two waits.
    Http.Falhar(503, 12002, "Servico indisponivel");
    EXPECT_THROW(Servico.Executar(), EVornDFeException);
    EXPECT_EQ(Http.Posts.size(), 2u);
    EXPECT_EQ(Esperas, (std::vector<std::uint32_t>{2500, 1500}));
    EXPECT_EQ(EstadosNasEsperas, (std::vector<TStatusNFe>{stRetRecepcao, stRetRecepcao}));
    EXPECT_EQ(Owner.Status(), stOcioso);
    EXPECT_EQ(Estados.back(), stOcioso);

    // A handled failure ends the polling at once.
    TratarErros = true;
    Http.Posts.clear();
    Esperas.clear();
    Http.Responder(kEmProcessamento);
    Http.Falhar(503, 12002, "Servico indisponivel");
    EXPECT_FALSE(Servico.Executar());
    EXPECT_EQ(Http.Posts.size(), 2u);
    EXPECT_EQ(Owner.Status(), stOcioso);

    // A refusal before anything is posted leaves it idle too.
    Http.Posts.clear();
    // tpAmb 1 disagrees with the environment 2 the component is set to, so the check fails before
    // any post.
    Owner.NotasFiscais()[0].XML = "<NFe><infNFe versao=\"3.10\"><ide><tpAmb>1</tpAmb></ide></infNFe></NFe>";
    EXPECT_THROW(Servico.Executar(), EVornNFeException);
    EXPECT_TRUE(Http.Posts.empty());
    EXPECT_EQ(Owner.Status(), stOcioso);
}

TEST_F(RetRecepcaoTest, QueryNamesTheReceipt) {
    Http.Responder(Resposta(104, "Lote processado", Protocolo(kChave55, 100, "143150000012345")));
    ASSERT_TRUE(Servico.Executar());
    EXPECT_EQ(Servico.DadosMsg,
              "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
              "<tpAmb>2</tpAmb><nRec>" +
                  kRecibo + "</nRec></consReciNFe>");
}

}  // namespace
