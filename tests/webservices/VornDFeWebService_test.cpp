/*
 * Runs TDFeWebService calls without a network: a subclass scripts the steps, a recording transport
 * keeps the posts and plays back queued failures and answers, and the tests compare posts, saved
 * files, log lines and exceptions. A call sets its URL, service and data, builds the envelope,
 * saves and posts the request, handles and saves the answer, and ends in Concluir. The fixture's
 * Owner ties these together, since the service works from its configuration, SSL object and
 * callbacks. Failures and answers must be queued before Executar, and Http.Posts, Log or the
 * folder emptied between calls when a check concerns just the latest one.
 */
#include "webservices/VornDFeWebService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "dfe/VornDFeConfiguracoes.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxGerador.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "support/RecordingHttp.h"

namespace fs = std::filesystem;

namespace {

// The expected text is compared as a whole string, so the order and spacing of these declarations
// matter. The same three are expected under both the soap12 and the soap prefix.
const AnsiString kAtributos =
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"";
const AnsiString kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Data carrying this element counts as signed: it must leave with its bytes unchanged, because
// converting the text after signing would invalidate the signature. Tests append it to turn an
// unsigned message into a signed one.
const AnsiString kAssinatura =
    "<Signature "
    "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>AAA=</SignatureValue></Signature>";

// A service whose steps are scripted by the test and which records the order in which they ran.
class TServicoTeste : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;
    // The name appears in the opening log line, here "Inicio TServicoTeste", so the log tests
    // depend on this exact text.
    AnsiString ClassName() const override { return "TServicoTeste"; }

    // The steps copy these values into the service during a call, so a test changes the next call
    // by assigning here. Assigning URL, Servico or DadosMsg directly would be overwritten once
    // Executar reaches the matching step.
    AnsiString URLDefinida = "https://127.0.0.1:8443/ws/teste.asmx";
    AnsiString ServicoDefinido = "http://exemplo.test/wsdl/Teste";
    AnsiString ActionDefinida = "http://exemplo.test/wsdl/Teste/testar";
    AnsiString Dados = "<teste versao=\"1.00\"><valor>1</valor></teste>";
    // Middle part of the request's file name, as in PFX-ped-tst.xml. Left empty, no request copy
    // is written even with saving on, while the answer is still saved.
    AnsiString ArqEnvio;
    AnsiString ArqResposta;
    // A fixed prefix makes file names predictable; clearing it brings back the date and time
    // prefix.
    AnsiString Prefixo = "PFX";
    AnsiString TextoLog;
    // Leads the message of failures in transport and in the steps after it, joined to the detail
    // by a line break. While it is empty such a message starts with the line break itself.
    AnsiString TextoErro;
    // What TratarResposta returns, and so the result of Executar when nothing fails.
    bool Veredito = true;
    AnsiString FalharEm;          // step that raises EVornDFeException("falha em " + step)
    AnsiString FalharEstranhoEm;  // step that raises a foreign object
    // Grows over successive calls because Limpar leaves it alone; a test that compares the whole
    // list has to clear it first.
    std::vector<AnsiString> Passos;
    AnsiString RespostaVista;

    using TDFeWebService::AssinarMensagem;
    using TDFeWebService::MontarEnvelope;
    using TDFeWebService::PrefixoServico;
    // The qualified call bypasses the override below, so this gives the clock's prefix even while
    // Prefixo is set.
    AnsiString PrefixoArquivoPadrao() { return TDFeWebService::MontarPrefixoArquivo(); }
    // Goes through the virtual method, so the call is recorded in Passos and a failure scripted
    // for MontarElementoUF applies here too.
    AnsiString ElementoUF() { return MontarElementoUF(); }

    // Executar resets the service through this method, so file names assigned directly to
    // NomeArqEnvio and NomeArqResposta would not last. Setting them after the base has cleared its
    // fields carries the test's choice into each call.
    void Limpar() override {
        TDFeWebService::Limpar();
        NomeArqEnvio = ArqEnvio;
        NomeArqResposta = ArqResposta;
    }

protected:
    // Records the step before raising, so a failing step still shows in Passos. The exception is
    // thrown directly, not through the owner's log, which lets the tests tell whether Executar
    // itself reported it.
    void Passo(const AnsiString& Nome) {
        Passos.push_back(Nome);
        if (FalharEm == Nome) {
            throw EVornDFeException("falha em " + Nome);
        }
        if (FalharEstranhoEm == Nome) {
            // An int does not derive from std::exception, so handlers for that type let it pass;
            // this checks that the closing step runs even then.
            throw 42;
        }
    }

    void DefinirURL() override {
        Passo("DefinirURL");
        URL = URLDefinida;
    }
    void DefinirServicoEAction() override {
        Passo("DefinirServicoEAction");
        Servico = ServicoDefinido;
        SoapAction = ActionDefinida;
    }
    void DefinirDadosMsg() override {
        Passo("DefinirDadosMsg");
        DadosMsg = Dados;
    }
    // Records the step and leaves the text to the base, which calls the two element methods below;
    // the tests thus see the real header with a known version inside it.
    AnsiString MontarCabecalho() override {
        Passo("MontarCabecalho");
        return TDFeWebService::MontarCabecalho();
    }
    // Replaces the base's version, which reports the step as not implemented, as the tests of
    // TServicoVazio show.
    AnsiString GerarVersaoDadosSoap() override {
        Passo("GerarVersaoDadosSoap");
        return "<versaoDados>1.00</versaoDados>";
    }
    AnsiString MontarElementoUF() override {
        Passo("MontarElementoUF");
        return TDFeWebService::MontarElementoUF();
    }
    void GravarPedido() override {
        Passo("GravarPedido");
        TDFeWebService::GravarPedido();
    }
    void TransmitirEnvelope() override {
        Passo("TransmitirEnvelope");
        TDFeWebService::TransmitirEnvelope();
    }
    // Keeps the answer as it stood when the step ran, so a test can tell an empty answer from a
    // step that was skipped. ConteudoResultado receives the whole SOAP text, so the plain and the
    // -soap answer files end up with equal contents.
    bool TratarResposta() override {
        Passo("TratarResposta");
        RespostaVista = RespostaSoap;
        ConteudoResultado = RespostaSoap;
        Mensagem = "mensagem do retorno";
        return Veredito;
    }
    void GravarResposta() override {
        Passo("GravarResposta");
        TDFeWebService::GravarResposta();
    }
    // Pushes its name directly and not through Passo, so no scripted failure can be raised from
    // the closing step.
    void Concluir() override { Passos.push_back("Concluir"); }
    AnsiString MontarTextoLog() override { return TextoLog; }
    // Ignores the exception and returns the fixed lead text; the detail after it in the final
    // message is added by the base.
    AnsiString MontarTextoErro(const std::exception&) override { return TextoErro; }
    // Empty: the base's, the clock's.
    AnsiString MontarPrefixoArquivo() override {
        return Prefixo.empty() ? TDFeWebService::MontarPrefixoArquivo() : Prefixo;
    }
};

// A service that provides none of the steps.
class TServicoVazio : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;
    // Overrides nothing but the name, which the base puts into its "não implementado para:"
    // messages; what remains visible is the base's own behaviour for each missing step.
    AnsiString ClassName() const override { return "TServicoVazio"; }
};

// Binary mode keeps line breaks and non-ASCII bytes as they are on disk, which the byte-for-byte
// comparisons need. A file that cannot be opened gives an empty string, so a missing copy shows up
// as a mismatch.
AnsiString LerArquivo(const fs::path& Arquivo) {
    std::ifstream In(Arquivo, std::ios::binary);
    return AnsiString(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Gives each test a new owner, recording transport, service and folder. Log lines are gathered
// through the owner's callback, and TratarTudo decides whether they are marked as handled: for an
// error that means the call does not raise it.
class WebServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pasta = fs::temp_directory_path() /
                ("vorn-ws-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left; an old copy would push new files
        // to a numbered name and fail the comparisons.
        fs::remove_all(Pasta);
        Owner.Configuracoes().Arquivos().SetPathSalvar(Pasta.string());
        // Reads TratarTudo at each line, so a test can switch it between calls without installing
        // the callback again.
        Owner.OnGerarLog = [this](const AnsiString& Linha, bool& Tratado) {
            Log.push_back(Linha);
            Tratado = TratarTudo;
        };
    }
    void TearDown() override { fs::remove_all(Pasta); }

    // Returns bare file names, sorted by the set, so the order of the directory listing does not
    // matter. The folder may not exist when nothing was saved, and directory_iterator would throw
    // on it, hence the check.
    std::set<std::string> ArquivosGravados() const {
        std::set<std::string> Nomes;
        if (fs::exists(Pasta)) {
            for (const auto& Entrada : fs::directory_iterator(Pasta)) {
                Nomes.insert(Entrada.path().filename().string());
            }
        }
        return Nomes;
    }

    // The first post since Posts was last cleared. With no post at all, at(0) throws and the test
    // fails instead of reading past the end.
    AnsiString Enviado() const { return Http.Posts.at(0).ConteudoXML; }

    // Declaration order matters: the transport is installed into this owner's SSL object and the
    // service is built on the owner, so Owner has to be constructed before both.
    TVornNFe Owner;
    TRecordingHttp& Http = TRecordingHttp::Instalar(Owner.SSL());
    TServicoTeste Servico{Owner};
    fs::path Pasta;
    std::vector<AnsiString> Log;
    bool TratarTudo = false;
};

// ---- Envelope ------------------------------------------------------------------------------------

TEST_F(WebServiceTest, EnvelopeIsBuiltPieceByPieceWithOrWithoutHeader) {
    // Passos lists the header steps in the order they must run. The version is asked for before
    // the state element, although cUF comes first in the text. With an empty ElementoCabecalho the
    // Header element disappears and none of the three steps runs.
    struct Caso {
        AnsiString PrefixoSoap;
        AnsiString ElementoCabecalho;
        AnsiString ElementoCorpo;
        AnsiString Esperado;
        std::vector<AnsiString> Passos;
    };
    const AnsiString S = "http://exemplo.test/wsdl/Teste";
    const AnsiString D = "<teste versao=\"1.00\"><valor>1</valor></teste>";
    const Caso Casos[] = {
        {"soap12",
         "nfeCabecMsg",
         "nfeDadosMsg",
         "<soap12:Envelope " + kAtributos + "><soap12:Header><nfeCabecMsg xmlns=\"" + S +
             "\"><cUF>35</cUF><versaoDados>1.00</versaoDados></nfeCabecMsg></soap12:Header><soap12:Body>"
             "<nfeDadosMsg xmlns=\"" +
             S + "\">" + D + "</nfeDadosMsg></soap12:Body></soap12:Envelope>",
         {"MontarCabecalho", "GerarVersaoDadosSoap", "MontarElementoUF"}},
        {"soap",
         "",
         "nfeDistDFeInteresse",
         "<soap:Envelope " + kAtributos + "><soap:Body><nfeDistDFeInteresse xmlns=\"" + S + "\">" + D +
             "</nfeDistDFeInteresse></soap:Body></soap:Envelope>",
         {}},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.ElementoCabecalho);
        Servico.PrefixoSoap = C.PrefixoSoap;
        Servico.ElementoCabecalho = C.ElementoCabecalho;
        Servico.ElementoCorpo = C.ElementoCorpo;
        Servico.Servico = S;
        Servico.DadosMsg = D;
        // One service serves both cases; without this the steps of the first would be counted in
        // the second, which expects none.
        Servico.Passos.clear();
        Servico.MontarEnvelope();
        EXPECT_EQ(Servico.TextoEnvelope, C.Esperado);
        EXPECT_EQ(Servico.Passos, C.Passos);
    }
}

TEST_F(WebServiceTest, PostCarriesUrlActionAndDefaultMimeType) {
    // An action of "*" means that none is sent: the post carries an empty SoapAction, and the
    // service's own field is emptied as well.
    struct Caso {
        AnsiString Action;
        AnsiString ActionEnviada;
    };
    const Caso Casos[] = {{"http://exemplo.test/wsdl/Teste/testar", "http://exemplo.test/wsdl/Teste/testar"},
                          {"*", ""}};
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Action);
        Http.Posts.clear();
        Servico.ActionDefinida = C.Action;
        ASSERT_TRUE(Servico.Executar());
        ASSERT_EQ(Http.Posts.size(), 1u);
        EXPECT_EQ(Http.Posts[0].URL, "https://127.0.0.1:8443/ws/teste.asmx");
        EXPECT_EQ(Http.Posts[0].SoapAction, C.ActionEnviada);
        EXPECT_EQ(Servico.SoapAction, C.ActionEnviada);
        EXPECT_EQ(Http.Posts[0].MimeType, "application/soap+xml; charset=utf-8");
    }
}

// Accented text makes the difference between the two paths visible, as plain ASCII would be the
// same before and after conversion.
TEST_F(WebServiceTest, UnsignedEnvelopeIsPostedAsUtf8AndSignedOneByteForByte) {
    const AnsiString Texto = A("<xMotivo>Operação concluída</xMotivo>");

    Servico.Dados = "<teste>" + Texto + "</teste>";
    ASSERT_TRUE(Servico.Executar());
    // Builds the envelope again from the fields the call left set, giving the unconverted text to
    // compare with what was posted.
    Servico.MontarEnvelope();
    const AnsiString NaoAssinado = Servico.TextoEnvelope;
    EXPECT_EQ(Enviado(), kDeclaracaoUTF8 + U(NaoAssinado));

    Http.Posts.clear();
    Servico.Dados = "<evento><infEvento Id=\"ID1\">" + Texto + "</infEvento>" + kAssinatura + "</evento>";
    ASSERT_TRUE(Servico.Executar());
    Servico.MontarEnvelope();
    // The signed envelope is posted without the XML declaration that the unsigned one gets, and
    // with the accented text in its original bytes.
    EXPECT_EQ(Enviado(), Servico.TextoEnvelope);
    EXPECT_NE(Enviado().find(Texto), AnsiString::npos);
}

// ---- Transmission errors -------------------------------------------------------------------------

struct ChamadaTransmitError {
    int HttpError;
    int InternalError;
    AnsiString URL;
    AnsiString DadosEnviados;
    AnsiString SoapAction;
};

// Three failures are queued and the handler asks for a retry while it has been called fewer than
// three times: calls one and two give true, call three gives false. So there are three posts, and
// the exception carries the codes of the last failure, 12029 and 503.
TEST_F(WebServiceTest, TransmitErrorHandlerRetriesUntilItStopsAsking) {
    Http.Falhar(500, 12002, "primeira");
    Http.Falhar(502, 12030, "segunda");
    Http.Falhar(503, 12029, "terceira");
    std::vector<ChamadaTransmitError> Chamadas;
    Owner.OnTransmitError = [&](int HttpError, int InternalError, const AnsiString& URL,
                                const AnsiString& DadosEnviados, const AnsiString& SoapAction, bool& Retentar,
                                bool&) {
        Chamadas.push_back({HttpError, InternalError, URL, DadosEnviados, SoapAction});
        Retentar = Chamadas.size() < 3;
    };

    try {
        Servico.Executar();
        FAIL() << "the third failure must propagate";
    } catch (const EVornDFeException& E) {
        // The text begins with a line break because TextoErro is empty here and the lead before it
        // is therefore blank.
        EXPECT_EQ(AnsiString(E.what()), "\r\nErro Interno: 12029\r\nErro HTTP: 503\r\nterceira");
    }
    ASSERT_EQ(Http.Posts.size(), 3u);
    ASSERT_EQ(Chamadas.size(), 3u);
    const int Codigos[][2] = {{500, 12002}, {502, 12030}, {503, 12029}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Chamadas[i].HttpError, Codigos[i][0]);
        EXPECT_EQ(Chamadas[i].InternalError, Codigos[i][1]);
        EXPECT_EQ(Chamadas[i].URL, Servico.URL);
        // Failed attempts are recorded as posts too, so the handler's data can be checked against
        // the very post that failed.
        EXPECT_EQ(Chamadas[i].DadosEnviados, Http.Posts[i].ConteudoXML);
        EXPECT_EQ(Chamadas[i].SoapAction, Servico.SoapAction);
    }
    // A failure that propagates must stop the call before the answer step, which would otherwise
    // work on an answer that never came.
    EXPECT_EQ(std::count(Servico.Passos.begin(), Servico.Passos.end(), "TratarResposta"), 0);
}

TEST_F(WebServiceTest, RetryAfterFailureReachesTheAnswer) {
    // The queue is used in order: the first post fails and the retry receives the answer. The
    // handler asks for a retry without any limit, so the call ends because the second post
    // succeeds.
    Http.Falhar(0, 12007);
    Http.Responder("<retorno/>");
    Owner.OnTransmitError = [](int, int, const AnsiString&, const AnsiString&, const AnsiString&,
                               bool& Retentar, bool&) { Retentar = true; };

    EXPECT_TRUE(Servico.Executar());
    EXPECT_EQ(Http.Posts.size(), 2u);
    EXPECT_EQ(Servico.RespostaSoap, "<retorno/>");
}

// Marking the failure as handled without asking for a retry does not abort the call.
// TratarResposta still runs, once and on an empty answer, and its verdict becomes the result, so
// real services must cope with empty text there.
TEST_F(WebServiceTest, HandledTransmitErrorEndsWithAnEmptyAnswer) {
    Http.Falhar(404, 0, "nada aqui");
    int Chamadas = 0;
    Owner.OnTransmitError = [&](int, int, const AnsiString&, const AnsiString&, const AnsiString&, bool&,
                                bool& Tratado) {
        ++Chamadas;
        Tratado = true;
    };
    Servico.Veredito = false;

    EXPECT_FALSE(Servico.Executar());
    EXPECT_EQ(Chamadas, 1);
    EXPECT_EQ(Http.Posts.size(), 1u);
    EXPECT_EQ(std::count(Servico.Passos.begin(), Servico.Passos.end(), "TratarResposta"), 1);
    EXPECT_EQ(Servico.RespostaVista, "");
    for (const auto& Linha : Log) {
        // rfind with position 0 matches just at the start of the line, so this says that no line
        // begins with "ERRO: ".
        EXPECT_NE(Linha.rfind("ERRO: ", 0), 0u) << Linha;
    }
}

// A call is blocked when three things hold together: a serial number is configured,
// VerificarValidade is on and the certificate's date has passed. Each of the other rows changes
// one of them and must post normally.
TEST_F(WebServiceTest, CertificateValidityIsCheckedBeforeEveryPost) {
    struct Caso {
        const char* Nome;
        AnsiString NumeroSerie;
        bool VerificarValidade;
        TDateTime Vencimento;
        bool Bloqueado;
    };
    const TDateTime Passado = EncodeDate(2020, 1, 31);
    // A TDateTime counts days, so adding 30 moves the date thirty days ahead and the row does not
    // go stale with time.
    const TDateTime Futuro = Now() + 30;
    const Caso Casos[] = {
        {"expired", "1A2B", true, Passado, true},
        {"check off", "1A2B", false, Passado, false},
        {"still valid", "1A2B", true, Futuro, false},
        {"no serial number", "", true, Passado, false},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Nome);
        Http.Posts.clear();
        auto& Certificados = Owner.Configuracoes().Certificados();
        Certificados.SetNumeroSerie(C.NumeroSerie);
        Certificados.VerificarValidade = C.VerificarValidade;
        Owner.SSL().DadosCertificado().NumeroSerie = "1A2B";
        Owner.SSL().DadosCertificado().DataVencimento = C.Vencimento;
        Servico.TextoErro = "WebService Teste:\r\n- Inativo ou Inoperante tente novamente.";
        int ChamadasTransmitError = 0;
        // Captures this round's counter by reference, so it has to be installed again in each
        // round before the call. It marks failures as handled so that an expired certificate
        // wrongly sent through it would be swallowed and noticed.
        Owner.OnTransmitError = [&](int, int, const AnsiString&, const AnsiString&, const AnsiString&, bool&,
                                    bool& Tratado) {
            ++ChamadasTransmitError;
            Tratado = true;
        };

        if (C.Bloqueado) {
            try {
                Servico.Executar();
                FAIL() << "an expired certificate must stop the call";
            } catch (const EVornDFeException& E) {
                EXPECT_EQ(AnsiString(E.what()), Servico.TextoErro + "\r\n" +
                                                    A("Data de Validade do Certificado já expirou: ") +
                                                    "31/01/2020");
            }
            // The validity check comes before the transport: nothing is posted and OnTransmitError
            // is not asked, so a handler there cannot wave an expired certificate through.
            EXPECT_TRUE(Http.Posts.empty());
            EXPECT_EQ(ChamadasTransmitError, 0);
        } else {
            EXPECT_TRUE(Servico.Executar());
            EXPECT_EQ(Http.Posts.size(), 1u);
        }
    }
}

// ---- Files ---------------------------------------------------------------------------------------

TEST_F(WebServiceTest, SavingSettingsChooseTheRequestAndAnswerFiles) {
    // The two settings are independent: Geral's writes the plain pair and WebServices' writes the
    // -soap pair. The last row has both on but no request name, leaving the two answer files.
    struct Caso {
        bool GeralSalvar;
        bool WebServicesSalvar;
        AnsiString ArqEnvio;
        std::set<std::string> Arquivos;
    };
    const Caso Casos[] = {
        {true, false, "ped-tst", {"PFX-ped-tst.xml", "PFX-tst.xml"}},
        {false, true, "ped-tst", {"PFX-ped-tst-soap.xml", "PFX-tst-soap.xml"}},
        {true,
         true,
         "ped-tst",
         {"PFX-ped-tst.xml", "PFX-ped-tst-soap.xml", "PFX-tst.xml", "PFX-tst-soap.xml"}},
        {false, false, "ped-tst", {}},
        {true, true, "", {"PFX-tst.xml", "PFX-tst-soap.xml"}},
    };
    Http.RespostaPadrao = "<resposta>ok</resposta>";
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.ArqEnvio + (C.GeralSalvar ? " geral" : "") + (C.WebServicesSalvar ? " ws" : ""));
        // Prefix and names repeat in each case, so files left from the previous one would both add
        // to the listing and force numbered names.
        fs::remove_all(Pasta);
        Owner.Configuracoes().Geral().Salvar = C.GeralSalvar;
        Owner.Configuracoes().WebServices().Salvar = C.WebServicesSalvar;
        Servico.ArqEnvio = C.ArqEnvio;
        Servico.ArqResposta = "tst";
        ASSERT_TRUE(Servico.Executar());
        EXPECT_EQ(ArquivosGravados(), C.Arquivos);
    }
}

TEST_F(WebServiceTest, SavedFilesHoldTheMessagesOfTheCall) {
    Owner.Configuracoes().Geral().Salvar = true;
    Owner.Configuracoes().WebServices().Salvar = true;
    Servico.ArqEnvio = "ped-tst";
    Servico.ArqResposta = "tst";
    const AnsiString Texto = A("<x>ação</x>");
    Http.RespostaPadrao = "<soap:Envelope><soap:Body>" + U(Texto) + "</soap:Body></soap:Envelope>";

    // Unsigned: the request is converted to UTF-8. Signed: kept as it is, only declared as UTF-8.
    const AnsiString Assinado = "<evento>" + Texto + kAssinatura + "</evento>";
    // The same accented text is sent unsigned and then signed. The answer is already UTF-8, so
    // both rounds expect it on disk unchanged behind the declaration.
    for (const AnsiString& Dados : {Texto, Assinado}) {
        SCOPED_TRACE(Dados);
        // Without this the second round would be saved as PFX-2 and the checks below would read
        // the first round's files.
        fs::remove_all(Pasta);
        Servico.Dados = Dados;
        ASSERT_TRUE(Servico.Executar());
        Servico.MontarEnvelope();
        const AnsiString Envelope = Servico.TextoEnvelope;
        const bool EAssinado = Dados == Assinado;
        // Unlike the post, the saved copy of a signed message does get the declaration; the signed
        // bytes after it stay as they were.
        EXPECT_EQ(LerArquivo(Pasta / "PFX-ped-tst.xml"), kDeclaracaoUTF8 + (EAssinado ? Dados : U(Dados)));
        EXPECT_EQ(LerArquivo(Pasta / "PFX-ped-tst-soap.xml"),
                  kDeclaracaoUTF8 + (EAssinado ? Envelope : U(Envelope)));
        EXPECT_EQ(LerArquivo(Pasta / "PFX-tst.xml"), kDeclaracaoUTF8 + Http.RespostaPadrao);
        EXPECT_EQ(LerArquivo(Pasta / "PFX-tst-soap.xml"), kDeclaracaoUTF8 + Http.RespostaPadrao);
    }
}

// Calls whose prefix repeats (several within one second, or one batch's pages) never overwrite earlier
// copies: the first keeps the plain name, later ones get a sequence number, and each request stays paired
// with its answer. A copy already there under an answer's name moves the whole pair.
TEST_F(WebServiceTest, CopiesOfCallsWithTheSamePrefixNeverOverwriteEachOther) {
    struct Caso {
        const char* Nome;
        bool GeralSalvar;
        bool WebServicesSalvar;
        std::vector<std::string> Previos;   // files in the folder before the calls
        // A taken name moves request and answer together. With PFX-tst.xml present, the first call
        // skips the plain name though its request name is free, giving PFX-2, PFX-3 and PFX-4.
        // With PFX-2-ped-tst.xml present, the first call still gets PFX, and the second passes
        // over 2 and takes PFX-3.
        std::vector<std::string> Prefixos;  // what each of three calls gets
    };
    const Caso Casos[] = {
        {"xml", true, false, {}, {"PFX", "PFX-2", "PFX-3"}},
        {"soap only", false, true, {}, {"PFX", "PFX-2", "PFX-3"}},
        {"both", true, true, {}, {"PFX", "PFX-2", "PFX-3"}},
        {"an answer's name taken", true, false, {"PFX-tst.xml"}, {"PFX-2", "PFX-3", "PFX-4"}},
        {"a gap is reused", true, false, {"PFX-2-ped-tst.xml"}, {"PFX", "PFX-3", "PFX-4"}},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Nome);
        fs::remove_all(Pasta);
        fs::create_directories(Pasta);
        for (const auto& Previo : C.Previos)
            std::ofstream(Pasta / Previo) << "anterior";
        Owner.Configuracoes().Geral().Salvar = C.GeralSalvar;
        Owner.Configuracoes().WebServices().Salvar = C.WebServicesSalvar;
        Servico.ArqEnvio = "ped-tst";
        Servico.ArqResposta = "tst";
        for (std::size_t Chamada = 0; Chamada < C.Prefixos.size(); ++Chamada) {
            // The call's number goes into both request and answer, so reading the files back shows
            // that each pair belongs to the same call.
            Servico.Dados = "<pedido>" + std::to_string(Chamada) + "</pedido>";
            Http.Responder("<resposta>" + std::to_string(Chamada) + "</resposta>");
            ASSERT_TRUE(Servico.Executar());
        }
        // Starts from the earlier files, so the final comparison catches both a lost file and an
        // unexpected extra one.
        std::set<std::string> Esperados(C.Previos.begin(), C.Previos.end());
        for (std::size_t Chamada = 0; Chamada < C.Prefixos.size(); ++Chamada) {
            const std::string P = C.Prefixos[Chamada];
            const std::string N = std::to_string(Chamada);
            if (C.GeralSalvar) {
                Esperados.insert({P + "-ped-tst.xml", P + "-tst.xml"});
                EXPECT_EQ(LerArquivo(Pasta / (P + "-ped-tst.xml")),
                          kDeclaracaoUTF8 + "<pedido>" + N + "</pedido>");
                EXPECT_EQ(LerArquivo(Pasta / (P + "-tst.xml")),
                          kDeclaracaoUTF8 + "<resposta>" + N + "</resposta>");
            }
            if (C.WebServicesSalvar) {
                Esperados.insert({P + "-ped-tst-soap.xml", P + "-tst-soap.xml"});
                EXPECT_EQ(LerArquivo(Pasta / (P + "-tst-soap.xml")),
                          kDeclaracaoUTF8 + "<resposta>" + N + "</resposta>");
            }
        }
        EXPECT_EQ(ArquivosGravados(), Esperados);
        // Being listed is not enough: the old contents must also have survived.
        for (const auto& Previo : C.Previos)
            EXPECT_EQ(LerArquivo(Pasta / Previo), "anterior");
    }
}

// The same with the clock's prefix: two calls in one second keep both pairs.
TEST_F(WebServiceTest, TwoCallsWithinOneSecondKeepBothPairs) {
    Owner.Configuracoes().Geral().Salvar = true;
    Servico.ArqEnvio = "ped-tst";
    Servico.ArqResposta = "tst";
    Http.RespostaPadrao = "<resposta>ok</resposta>";
    // Started at the beginning of a second, so that both calls fall within it.
    const AnsiString Segundo = Servico.PrefixoArquivoPadrao();
    // Waits for the clock's second to change, which leaves nearly a whole second for the two calls
    // below.
    while (Servico.PrefixoArquivoPadrao() == Segundo)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string P = Servico.PrefixoArquivoPadrao();
    Servico.Prefixo.clear();
    ASSERT_TRUE(Servico.Executar());
    ASSERT_TRUE(Servico.Executar());
    // If the second changed meanwhile, the second call would have had a different prefix and no
    // sequence number; stopping here names the cause instead of showing a confusing file list.
    ASSERT_EQ(P, Servico.PrefixoArquivoPadrao()) << "the calls took over a second";
    EXPECT_EQ(ArquivosGravados(), (std::set<std::string>{P + "-ped-tst.xml", P + "-tst.xml",
                                                         P + "-2-ped-tst.xml", P + "-2-tst.xml"}));
}

TEST_F(WebServiceTest, FilePrefixIsTheLocalDateTime) {
    const TDateTime Antes = Now();
    const AnsiString Prefixo = Servico.PrefixoArquivoPadrao();
    const TDateTime Depois = Now();
    ASSERT_EQ(Prefixo.size(), 14u);
    EXPECT_TRUE(std::all_of(Prefixo.begin(), Prefixo.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // The text drops the milliseconds.
    const TDateTime Lido = DataHoraCompactaParaData(Prefixo);
    // The prefix is cut to whole seconds, so it can lie up to 999 ms before Antes: taken at
    // 10:00:00.700 it reads back as 10:00:00. One second is 1/86400 of a day, the unit of Value.
    EXPECT_GE(Lido.Value, Antes.Value - 1.0 / 86400);
    EXPECT_LE(Lido, Depois);
}

// ---- Executar: failures and their reporting ------------------------------------------------------

TEST_F(WebServiceTest, ServiceWithoutStepsFailsOnItsUrl) {
    // The base's first step raises, so the log holds just the start and the error, and nothing is
    // posted. The message comes without any lead text, as this failure precedes the transport.
    TServicoVazio Vazio{Owner};
    const AnsiString Mensagem = A("DefinirURL não implementado para: TServicoVazio");
    try {
        Vazio.Executar();
        FAIL() << "a service without steps must not run";
    } catch (const EVornDFeException& E) {
        EXPECT_EQ(AnsiString(E.what()), Mensagem);
    }
    EXPECT_EQ(Log, (std::vector<AnsiString>{"Inicio TServicoVazio", "ERRO: " + Mensagem}));
    EXPECT_TRUE(Http.Posts.empty());
}

TEST_F(WebServiceTest, WithEveryErrorHandledACallWithoutUrlPostsAndReturnsFalse) {
    // With errors handled, each report returns and the call goes on to the next check. One missing
    // step can therefore log two lines: the step is not implemented, and then the value it should
    // have set is not defined.
    TratarTudo = true;
    Http.Falhar(0, 12007, "sem servidor");
    TServicoVazio Vazio{Owner};

    EXPECT_FALSE(Vazio.Executar());

    // Completes each expected line with the log's "ERRO: " mark and the class name, so the list
    // below shows just the part that differs.
    const auto N = [](const char* Passo) { return "ERRO: " + A(Passo) + A(" para: TServicoVazio"); };
    EXPECT_EQ(Log, (std::vector<AnsiString>{
                       "Inicio TServicoVazio",
                       N("DefinirURL não implementado"),
                       N("URL não definida"),
                       N("DefinirServicoEAction não implementado"),
                       N("Servico não definido"),
                       N("SoapAction não definido"),
                       N("DefinirDadosMsg não implementado"),
                       N("GerarVersaoDadosSoap não implementado"),
                       "ERRO: \r\nErro Interno: 12007\r\nErro HTTP: 0\r\nsem servidor",
                   }));
    ASSERT_EQ(Http.Posts.size(), 1u);
    EXPECT_EQ(Http.Posts[0].URL, "");
    EXPECT_EQ(Http.Posts[0].SoapAction, "");
    // The unset service name leaves empty xmlns values, and the missing version leaves cUF alone
    // in the header. 35 is the state code the owner has when no test sets another.
    EXPECT_EQ(Http.Posts[0].ConteudoXML,
              kDeclaracaoUTF8 + "<soap12:Envelope " + kAtributos +
                  "><soap12:Header><nfeCabecMsg xmlns=\"\"><cUF>35</cUF></nfeCabecMsg></soap12:Header>"
                  "<soap12:Body><nfeDadosMsg xmlns=\"\"></nfeDadosMsg></soap12:Body></soap12:Envelope>");
}

TEST_F(WebServiceTest, ConcluirRunsOnEveryPathAfterPreparar) {
    // Sets a failure in one step per row and tells what the caller sees. Failures before the
    // transport propagate with their own text and are not logged; from the transport on they get
    // the lead text, are logged and can be handled, giving false. A failure in DefinirURL is the
    // one row where Concluir does not run.
    struct Caso {
        AnsiString FalharEm;
        bool FalhaNoTransporte;
        bool Tratar;
        bool Estranho;
        bool Propaga;
        AnsiString Mensagem;  // of the raised exception, and logged with "ERRO: " when reported
        bool Reportada;
        bool Resultado;
        bool Concluiu;
    };
    const AnsiString Lider = "WebService Teste:\r\n- Inativo ou Inoperante tente novamente.";
    const Caso Casos[] = {
        {"", false, false, false, false, "", false, true, true},
        {"DefinirURL", false, false, false, true, "falha em DefinirURL", false, false, false},
        {"DefinirDadosMsg", false, false, false, true, "falha em DefinirDadosMsg", false, false, true},
        {"GravarPedido", false, false, false, true, "falha em GravarPedido", false, false, true},
        {"", true, false, false, true, Lider + "\r\nErro Interno: 12029\r\nErro HTTP: 0\r\n", true, false,
         true},
        {"TratarResposta", false, false, false, true, Lider + "\r\nfalha em TratarResposta", true, false,
         true},
        {"GravarResposta", false, false, false, true, Lider + "\r\nfalha em GravarResposta", true, false,
         true},
        {"TratarResposta", false, true, false, false, Lider + "\r\nfalha em TratarResposta", true, false,
         true},
        {"GravarResposta", false, true, false, false, Lider + "\r\nfalha em GravarResposta", true, false,
         true},
        {"TratarResposta", false, false, true, true, "", false, false, true},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.FalharEm + (C.FalhaNoTransporte ? "transport" : "") + (C.Tratar ? " handled" : "") +
                     (C.Estranho ? " foreign" : ""));
        // A new service for each row, so that the scripted failure and the recorded steps of the
        // previous row do not carry over.
        TServicoTeste S{Owner};
        S.TextoErro = Lider;
        (C.Estranho ? S.FalharEstranhoEm : S.FalharEm) = C.FalharEm;
        if (C.FalhaNoTransporte) {
            Http.Falhar(0, 12029);
        }
        TratarTudo = C.Tratar;
        Log.clear();

        // Stays false when the call throws, which is what the propagating rows list as their
        // result.
        bool Resultado = false;
        if (!C.Propaga) {
            Resultado = S.Executar();
        } else if (C.Estranho) {
            // Asking for int exactly shows that the foreign object reaches the caller as it was
            // thrown, not wrapped in another exception.
            EXPECT_THROW(S.Executar(), int);
        } else {
            try {
                S.Executar();
                ADD_FAILURE() << "expected a failure";
            } catch (const EVornDFeException& E) {
                EXPECT_EQ(AnsiString(E.what()), C.Mensagem);
            }
        }
        EXPECT_EQ(Resultado, C.Resultado);
        EXPECT_EQ(std::count(S.Passos.begin(), S.Passos.end(), "Concluir"), C.Concluiu ? 1 : 0);
        if (C.Concluiu) {
            // Concluir has to come after any other recorded step, so cleanup placed there cannot
            // take away what a later step still needs.
            EXPECT_EQ(S.Passos.back(), "Concluir");
        }
        EXPECT_EQ(std::count(Log.begin(), Log.end(), "ERRO: " + C.Mensagem), C.Reportada ? 1 : 0);
    }
}

TEST_F(WebServiceTest, SummaryIsLoggedAndShownOnlyWhenAsked) {
    // The summary is logged in each of the three rows. It is shown only with Visualizar on and the
    // log line not marked as handled: a log callback that takes the line over also replaces the
    // display.
    struct Caso {
        bool Visualizar;
        bool Tratar;
        bool Exibido;
    };
    const Caso Casos[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    std::vector<AnsiString> Exibidos;
    ExibirMensagem() = [&](const AnsiString& Texto) { Exibidos.push_back(Texto); };
    for (const auto& C : Casos) {
        SCOPED_TRACE(::testing::Message() << C.Visualizar << C.Tratar);
        Exibidos.clear();
        Log.clear();
        Owner.Configuracoes().WebServices().Visualizar = C.Visualizar;
        TratarTudo = C.Tratar;
        Servico.TextoLog = A("Status Descrição: ok\r\n");
        ASSERT_TRUE(Servico.Executar());
        EXPECT_EQ(Log, (std::vector<AnsiString>{"Inicio TServicoTeste", Servico.TextoLog}));
        EXPECT_EQ(Exibidos,
                  C.Exibido ? std::vector<AnsiString>{Servico.TextoLog} : std::vector<AnsiString>{});
    }
    // The hook is not part of the fixture and outlives the test, while the function in it refers
    // to the local Exibidos; left installed, a later summary would write to a destroyed vector.
    ExibirMensagem() = nullptr;
}

// ---- Helpers of the steps ------------------------------------------------------------------------

TEST_F(WebServiceTest, SigningFailureIsReportedWithTheServiceText) {
    AnsiString FalhaDaAssinatura;
    try {
        // Signs directly first to obtain the SSL object's own failure text, so the expectation
        // does not depend on its wording.
        Owner.SSL().Assinar("<evento><infEvento Id=\"ID1\"/></evento>", "evento", "infEvento");
    } catch (const std::exception& E) {
        FalhaDaAssinatura = E.what();
    }
    ASSERT_FALSE(FalhaDaAssinatura.empty());

    // With a service text the message is that text, a line break and the SSL failure; with an
    // empty one the line break is dropped too, and the failure stands alone.
    for (const AnsiString& MsgErro : {AnsiString("Falha ao assinar Evento"), AnsiString()}) {
        SCOPED_TRACE(MsgErro);
        Servico.DadosMsg = "<anterior/>";
        try {
            Servico.AssinarMensagem("<evento><infEvento Id=\"ID1\"/></evento>", "evento", "infEvento",
                                    MsgErro);
            FAIL() << "signing without a signer must fail";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(AnsiString(E.what()), MsgErro + (MsgErro.empty() ? "" : "\r\n") + FalhaDaAssinatura);
        }
        // A failed signing must leave the earlier data message in place, neither emptied nor half
        // replaced.
        EXPECT_EQ(Servico.DadosMsg, "<anterior/>");
    }
}

TEST_F(WebServiceTest, SignedMessageReplacesTheDataMessage) {
    std::vector<AnsiString> Argumentos;
    // The hook receives the XML by reference, and what it leaves there becomes DadosMsg. The
    // arguments are captured to check their order: the error text sits between the element names
    // and the signature options in AssinarMensagem, but is not passed on to the signer.
    Owner.SSL().AntesDeAssinar = [&](AnsiString& XML, const AnsiString& doc, const AnsiString& inf,
                                     const AnsiString& no, const AnsiString& ns, const AnsiString& id) {
        Argumentos = {doc, inf, no, ns, id};
        XML = "<assinado/>";
    };
    Servico.AssinarMensagem("<evento/>", "evento", "infEvento", "erro", "//ds:Signature", "xmlns:ds='x'",
                            "Id='S'");
    EXPECT_EQ(Servico.DadosMsg, "<assinado/>");
    EXPECT_EQ(Argumentos,
              (std::vector<AnsiString>{"evento", "infEvento", "//ds:Signature", "xmlns:ds='x'", "Id='S'"}));
}

TEST_F(WebServiceTest, StateElementAndServicePrefixComeFromTheOwner) {
    // Choosing the state by its letters is enough: RS gives code 43 in the element.
    Owner.Configuracoes().WebServices().SetUF("RS");
    EXPECT_EQ(Servico.ElementoUF(), "<cUF>43</cUF>");
    EXPECT_EQ(Servico.PrefixoServico(), Owner.GetNameSpaceURI() + "/wsdl/");
    // Without this the comparison above would also hold for an owner with no namespace, where the
    // prefix would be a bare "/wsdl/".
    EXPECT_FALSE(Owner.GetNameSpaceURI().empty());
}

// Sets each option by hand and applies them to new writer options. The same call also copies the
// time zone, which does not go into Opcoes but into a setting shared outside the service.
TEST_F(WebServiceTest, WriterOptionsAndTimeZoneAreCopiedFromTheConfiguration) {
    auto& Geral = Owner.Configuracoes().Geral();
    Geral.SetFormatoAlerta("%MSG%");
    Geral.RetirarAcentos = false;
    Geral.RetirarEspacos = false;
    Geral.IdentarXML = true;
    auto& Fuso = Owner.Configuracoes().WebServices().TimeZoneConf();
    Fuso.SetModoDeteccao(tzManual);
    Fuso.SetTimeZoneStr("-05:00");
    TTimeZoneConf Anterior;
    // Keeps the shared time zone so that the last line can put it back; otherwise tests run later
    // in this process would work with -05:00.
    Anterior.Assign(ConfiguracaoFusoHorario());

    TGeradorOpcoes Opcoes;
    Servico.AplicarOpcoesGerador(Opcoes);

    EXPECT_EQ(Opcoes.FormatoAlerta, "%MSG%");
    EXPECT_FALSE(Opcoes.RetirarAcentos);
    EXPECT_FALSE(Opcoes.RetirarEspacos);
    EXPECT_TRUE(Opcoes.IdentarXML);
    EXPECT_EQ(ConfiguracaoFusoHorario().ModoDeteccao(), tzManual);
    EXPECT_EQ(ConfiguracaoFusoHorario().TimeZoneStr(), "-05:00");
    ConfiguracaoFusoHorario().Assign(Anterior);
}

}  // namespace
