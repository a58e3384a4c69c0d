// The download through the component on the OpenSSL road against a local authority that answers
// badly or with hostile intent: every case ends in a message a user understands, and nothing already
// saved is lost.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornCompactacao.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxRetDownloadNFe.h"
#include "nfe/VornNFe.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LocalNfeServer;

const std::string kIssuer = "11222333000181";
const std::string kCNPJ(testsupport::kTestPkiCNPJ);
// Deliberately unlike any invoice the server holds, so a single comparison shows whether a
// download replaced the file.
const std::string kSavedBefore = "<nfeProc>saved by an earlier download</nfeProc>";
// Common start of the messages for calls that break in transport. Each case appends its internal
// code, its HTTP code and, for some, a reason.
const AnsiString kServiceDown =
    "WebService Download de NF-e:\r\n- Inativo ou Inoperante tente novamente.\r\n";

// Two invoices take part in each download: the first already has a saved file that must survive,
// the second shows whether new files are written. The usual order is server, Apontar, Manifestar,
// Baixar.
class HostileAnswersTest : public ::testing::Test {
protected:
    // The suites derived from this fixture run it too, once each, and refill the same static
    // members. That works because gtest finishes one suite, teardown included, before it sets up
    // the next.
    static void SetUpTestSuite() {
        Invoices = fs::temp_directory_path() / ("tarvix-hostile-invoices-" + std::to_string(::getpid()));
        fs::remove_all(Invoices);
        Keys = testsupport::MakeTestInvoices(Invoices, kIssuer, kCNPJ, 2);
        ASSERT_EQ(Keys.size(), 2u);
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    // The OpenSSL road pointed at the server, with the first invoice already saved by an earlier call.
    void Apontar(const LocalNfeServer& Server) {
        testsupport::ApontarParaServidor(Nfe, Server, Pasta);
        Nfe.OnGerarLog = [this](const AnsiString& Linha, bool&) { Log.push_back(Linha); };
        // An ofstream creates no folders, so XMLS must exist by now. The temporary closes at the
        // end of the statement, which puts the text on disk before any download.
        std::ofstream(Invoice(0)) << kSavedBefore;
    }

    // The recipient's confirmation of both invoices, which opens their download.
    void Manifestar() {
        Nfe.EventoNFe().Evento().Clear();
        for (const std::string& Key : Keys) {
            TInfEvento& Evento = Nfe.EventoNFe().Evento().Add().InfEvento;
            Evento.SetcOrgao(91);
            Evento.CNPJ = kCNPJ;
            Evento.chNFe = Key;
            Evento.dhEvento = Now();
            Evento.tpEvento = teManifDestConfirmacao;
        }
        // ASSERT macros leave by a plain return, so this helper has to return void and checks the
        // result itself, where Baixar hands its own to the caller.
        ASSERT_TRUE(Nfe.EnviarEvento(1));
        for (std::size_t i = 0; i < Keys.size(); ++i)
            ASSERT_EQ(Nfe.EventoNFe().Evento()[i].RetInfEvento.cStat, 135);
    }

    // Both keys travel in one request, in the order of Keys, so a spoilt first item and a good
    // second one come back in the same answer.
    bool Baixar() {
        TDownloadNFe& Pedido = Nfe.DownloadNFe().Download();
        Pedido.CNPJ = kCNPJ;
        Pedido.Chaves().Clear();
        for (const std::string& Key : Keys)
            Pedido.Chaves().Add().chNFe = Key;
        return Nfe.Download();
    }

    // Turns the component's own exception into its text, for comparison. Any other exception
    // passes through and gtest reports it; a call that does not throw gives "no failure", which
    // matches none of the expected messages.
    std::string Falha(const std::function<void()>& Executar) {
        try {
            Executar();
        } catch (const EVornDFeException& E) {
            return E.what();
        }
        return "no failure";
    }

    // Compares the whole line, so a changed word or a missing key counts as not logged.
    bool Registrado(const AnsiString& Linha) const {
        return std::find(Log.begin(), Log.end(), Linha) != Log.end();
    }

    fs::path Invoice(std::size_t i) const { return Pasta / "XMLS" / (Keys[i] + "-nfe.xml"); }
    std::string Authorised(std::size_t i) const {
        return testsupport::LerArquivo(Invoices / (Keys[i] + "-procNFe.xml"));
    }

    // Every file under the test folder, relative to it.
    std::vector<std::string> Arquivos() const {
        std::vector<std::string> Nomes;
        for (const auto& Entrada : fs::recursive_directory_iterator(Pasta))
            if (Entrada.is_regular_file())
                Nomes.push_back(fs::relative(Entrada.path(), Pasta).string());
        return Nomes;
    }

    static inline fs::path Invoices;
    static inline std::vector<std::string> Keys;
    testsupport::PastaDeTeste Temporaria{"hostile-answers"};
    const fs::path& Pasta = Temporaria.Caminho();
    TVornNFe Nfe;
    std::vector<AnsiString> Log;
};

// The first item of the answer is spoilt; the call goes on and the second invoice is saved.
struct BadItem {
    const char* Name;
    const char* Hostile;
    // A function rather than a text, because the parameters are built before SetUpTestSuite has
    // filled Keys.
    std::function<AnsiString(const std::string& Key)> Line;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BadItem.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BadItem& Caso, std::ostream* Saida) {
    *Saida << Caso.Name;
}

class BadItems : public HostileAnswersTest, public ::testing::WithParamInterface<BadItem> {};

TEST_P(BadItems, ItemIsLoggedNotSavedAndTheOthersAreSaved) {
    LocalNfeServer Server(Invoices, {"--hostile", GetParam().Hostile});
    Apontar(Server);
    Manifestar();

    // True although one item was refused: a bad item is reported in the log and does not fail the
    // call.
    ASSERT_TRUE(Baixar());
    EXPECT_TRUE(Registrado(GetParam().Line(Keys[0])));
    EXPECT_EQ(testsupport::LerArquivo(Invoice(0)), kSavedBefore);
    EXPECT_EQ(testsupport::LerArquivo(Invoice(1)), Authorised(1));
    // Nothing lands beside or above the download folder.
    EXPECT_FALSE(fs::exists(Pasta / (Keys[0] + "-nfe.xml")));
    // A "../" before the key, joined to XMLS, would end in the test folder itself, which the line
    // above covers. This looks one level higher, where Arquivos does not reach.
    EXPECT_FALSE(fs::exists(Pasta.parent_path() / (Keys[0] + "-nfe.xml")));
    for (const std::string& Nome : Arquivos())
        EXPECT_TRUE(Nome.starts_with("XMLS/") || Nome == "VornNFeServicos.ini") << Nome;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BadItems,
    ::testing::Values(BadItem{"BadCrc", "bad-crc",
                              [](const std::string& Key) {
                                  return A("NF-e não gravada: ") + Key +
                                         A(" - Documento ilegível: GZip inválido: CRC-32 não confere");
                              }},
                      BadItem{
                          "Bomb", "bomb",
                          [](const std::string& Key) {
                              // The limit is taken from the constant, so the expected text follows
                              // when kMaxInflatedSize changes.
                              return A("NF-e não gravada: ") + Key +
                                     A(" - Documento ilegível: Documento compactado excede o limite de ") +
                                     std::to_string(kMaxInflatedSize) + " bytes ao ser descompactado";
                          }},
                      BadItem{"PathSeparators", "path-names",
                              [](const std::string& Key) {
                                  // The message quotes the key as the answer gave it, "../"
                                  // included, not the key that was asked for.
                                  return A("Chave de acesso inválida na resposta, NF-e não gravada: ../") +
                                         Key;
                              }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(HostileAnswersTest, EventIdWithPathSeparatorsWritesOnlyInsideTheEventFolder) {
    LocalNfeServer Server(Invoices, {"--hostile", "path-names"});
    Apontar(Server);
    Manifestar();
    for (std::size_t i = 0; i < Keys.size(); ++i) {
        const fs::path Saved(Nfe.EventoNFe().Evento()[i].RetInfEvento.NomeArquivo);
        ASSERT_TRUE(fs::exists(Saved));
        // The file is named after the event as sent, not after the Id the answer claims.
        EXPECT_EQ(Saved.lexically_normal(), Saved);
        // Normalising folds ".." only where it is a whole path component; this also catches one
        // inside the file name, as in "..abc.xml".
        EXPECT_EQ(Saved.filename().string().find(".."), std::string::npos) << Saved;
    }
}

// The whole call fails; the invoice saved before stays as it was and nothing new is written.
struct BrokenCall {
    const char* Name;
    const char* Hostile;
    // Runs after the manifest and before the download, so a short time-out or a small size limit
    // bears on the download alone.
    std::function<void(TVornNFe&)> Ajustar;
    AnsiString Message;
};

void PrintTo(const BrokenCall& Caso, std::ostream* Saida) {
    *Saida << Caso.Name;
}

class BrokenCalls : public HostileAnswersTest, public ::testing::WithParamInterface<BrokenCall> {};

TEST_P(BrokenCalls, EndInTheFailurePathAndKeepWhatWasSaved) {
    LocalNfeServer Server(Invoices, {"--hostile", GetParam().Hostile});
    Apontar(Server);
    Manifestar();
    GetParam().Ajustar(Nfe);

    EXPECT_EQ(Falha([&] { Baixar(); }), GetParam().Message);
    // A failed call must also bring the status back to idle, not leave it at the step that broke.
    EXPECT_EQ(Nfe.Status(), stOcioso);
    EXPECT_EQ(testsupport::LerArquivo(Invoice(0)), kSavedBefore);
    // The second invoice gets no file either: a broken call saves nothing, unlike a single bad
    // item.
    EXPECT_FALSE(fs::exists(Invoice(1)));
}

const auto kNoChange = [](TVornNFe&) {};

// Three cases share HTTP 200, since the status line had arrived before the trouble; the internal
// code separates them: 18 for the closed connection, 28 for the time-out, 23 for the size limit.
// The limit set as 1u << 20 is the 1048576 of its message. "Truncated" lacks the common start
// because the answer arrived and failed only when it was read.
INSTANTIATE_TEST_SUITE_P(
    Answers, BrokenCalls,
    ::testing::Values(
        BrokenCall{
            "Truncated", "truncated", kNoChange,
            A("Resposta do WebService sem o elemento nfeDownloadNFResult (resposta incompleta ou não é "
              "XML)")},
        BrokenCall{"Html503", "html-503", kNoChange, kServiceDown + "Erro Interno: 0\r\nErro HTTP: 503"},
        BrokenCall{
            "ClosedMidAnswer", "close", kNoChange,
            kServiceDown +
                A("Erro Interno: 18\r\nErro HTTP: 200\r\nConexão encerrada pelo servidor antes do fim da "
                  "resposta")},
        // A byte now and then is a stall all the same: the time-out ends it.
        BrokenCall{"Dripping", "drip",
                   [](TVornNFe& Nfe) { Nfe.Configuracoes().WebServices().SetTimeOut(1500); },
                   kServiceDown + "Erro Interno: 28\r\nErro HTTP: 200"},
        BrokenCall{
            "Endless", "endless", [](TVornNFe& Nfe) { Nfe.SSL().SetMaxAnswerSize(1u << 20); },
            kServiceDown +
                A("Erro Interno: 23\r\nErro HTTP: 200\r\nResposta do servidor maior que o limite de 1048576 "
                  "bytes (MaxAnswerSize): chamada interrompida")}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The time-out bounds each stall, not the whole call: an answer of 48 MiB that keeps coming for about
// five seconds arrives under a time-out of 1.5 s.
TEST_F(HostileAnswersTest, ABigAnswerThatKeepsComingOutlastsTheTimeOut) {
    LocalNfeServer Server(Invoices, {"--hostile", "slow"});
    Apontar(Server);
    Manifestar();
    // Same value as in the dripping case, which has to fail under it. MaxAnswerSize keeps its
    // default here, which must let the 48 MiB through.
    Nfe.Configuracoes().WebServices().SetTimeOut(1500);
    EXPECT_TRUE(Baixar());
    EXPECT_EQ(testsupport::LerArquivo(Invoice(1)), Authorised(1));
}

// A TCP port of 127.0.0.1 that only records whether anyone connected.
class Sentinela {
public:
    // The port is left at zero, so bind picks a free one and getsockname reads it back. That order
    // matters: before bind there is no port to read. Listening is enough, as the system completes
    // connections without an accept.
    Sentinela() {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Endereco{};
        Endereco.sin_family = AF_INET;
        Endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Tamanho = sizeof Endereco;
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&Endereco), Tamanho) != 0 ||
            ::listen(FSocket, 4) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&Endereco), &Tamanho) != 0)
            throw std::runtime_error("sentinel socket");
        FPorta = ntohs(Endereco.sin_port);
    }
    ~Sentinela() { ::close(FSocket); }
    // A copy would close the same descriptor a second time.
    Sentinela(const Sentinela&) = delete;
    Sentinela& operator=(const Sentinela&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPorta) + "/segredo.xml"; }
    // A zero time-out makes poll return at once. Nothing here accepts, so a connection made
    // earlier is still waiting in the queue and makes the socket readable.
    bool Procurada() const {
        pollfd Espera{FSocket, POLLIN, 0};
        return ::poll(&Espera, 1, 0) == 1;
    }

private:
    int FSocket = -1;
    int FPorta = 0;
};

// The entity names a file of ours or a port of ours; neither may be read.
class ExternalEntities : public HostileAnswersTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExternalEntities, AreNeitherReadNorFetched) {
    const std::string Segredo = "conteudo-que-nao-pode-vazar";
    const fs::path ArquivoSecreto = Pasta / "segredo.txt";
    std::ofstream(ArquivoSecreto) << Segredo;
    // Created before the server, whose arguments need the address with the port already chosen.
    Sentinela Rede;
    const std::string Entidade = GetParam() ? Rede.Url() : "file://" + ArquivoSecreto.string();
    LocalNfeServer Server(Invoices, {"--hostile", "entity", "--external-entity", Entidade});
    Apontar(Server);

    ASSERT_TRUE(Baixar());
    // The reference stays as the authority wrote it.
    TRetDownloadNFe& Retorno = Nfe.WebServices().NFeDownloadNFe().RetornoDownload();
    EXPECT_EQ(Retorno.xMotivo, "&ext;");
    // Guards the index below; both items must come back even though no manifest was sent in this
    // test.
    ASSERT_EQ(Retorno.retNFe().Count(), 2u);
    EXPECT_EQ(Retorno.retNFe()[0].xMotivo, "&ext;");
    for (const AnsiString& Linha : Log)
        EXPECT_EQ(Linha.find(Segredo), std::string::npos) << Linha;
    for (const std::string& Nome : Arquivos()) {
        // The secret's own file naturally contains the text; every other file under the test
        // folder must not.
        if (Nome != "segredo.txt") {
            EXPECT_EQ(testsupport::LerArquivo(Pasta / Nome).find(Segredo), std::string::npos) << Nome;
        }
    }
    // In the file case the address is never handed out, so the sentinel must stay untouched there
    // as well.
    EXPECT_FALSE(Rede.Procurada());
    EXPECT_EQ(testsupport::LerArquivo(Invoice(0)), kSavedBefore);
}

// false selects the local file as the entity's target, true the sentinel's port.
INSTANTIATE_TEST_SUITE_P(Answers, ExternalEntities, ::testing::Values(false, true),
                         [](const auto& Info) { return std::string(Info.param ? "Network" : "File"); });

}  // namespace
