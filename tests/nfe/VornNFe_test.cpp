/*
 * Exercises a TVornNFe component through its public calls and checks what each one leaves behind:
 * the events it completed, the lines it logged, the status changes it announced and the files it
 * wrote. The fixture gives each test its own component and folder, and its log handler decides
 * through one flag whether a failure is raised or turned into a plain return. Unless a test
 * installs a transport and a signer, sending an event batch stops partway. Those tests therefore
 * read the failure message and the event fields filled before the stop, not an answer. The static
 * status and service rules are checked as plain tables without a component.
 */
#include "nfe/VornNFe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/dcxConsts.h"
#include "documents/dcxEnvEventoNFe.h"
#include "platform/StrUtils.h"
#include "support/RecordingHttp.h"
#include "support/XmlSecTestSigner.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, which then fails the comparison with the expected text.
std::string LerArquivo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log handler captures this, so the component must not outlive the fixture that holds it.
class VornNFeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps test processes running at the same time out of each
        // other's folders.
        pasta = fs::temp_directory_path() / ("vorn-nfe-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left. The folder is not
        // created again here, so a test that needs it before the first save has to make it.
        fs::remove_all(pasta);
        nfe.Configuracoes().Arquivos().SetPathSalvar(pasta.string());
        // The flag is read at each failure, not when the handler is set, so a test can switch from
        // raising to handling halfway through.
        nfe.OnGerarLog = [this](const AnsiString& linha, bool& tratado) {
            log.push_back(linha);
            tratado = tratar;
        };
    }
    void TearDown() override { fs::remove_all(pasta); }

    // The reference points into the component's own batch, so values that EnviarEvento fills in
    // can be read back through it. Clearing the batch ends its use.
    TInfEvento& NovoEvento() { return nfe.EventoNFe().Evento().Add().InfEvento; }

    // The message of the EVornDFeException that `f` raises, or "" when it raises none.
    template <typename F>
    std::string Falha(F f) {
        // Only EVornDFeException is turned into text. Any other exception type leaves Falha and
        // fails the test, so a failure of the wrong kind cannot pass as a message.
        try {
            f();
        } catch (const EVornDFeException& e) {
            return e.what();
        }
        return "";
    }

    TVornNFe nfe;
    fs::path pasta;
    std::vector<AnsiString> log;
    bool tratar = false;
};

TEST_F(VornNFeTest, AboutIsTheVersionTextAndCannotBeWritten) {
    EXPECT_EQ(nfe.About(), "VornNFe Ver: 2.0.0a");
    nfe.SetAbout("x");
    EXPECT_EQ(nfe.About(), "VornNFe Ver: 2.0.0a");
    // Asked through the base class as well, because code that holds only a TVornDFe must get the
    // same text.
    EXPECT_EQ(static_cast<TVornDFe&>(nfe).About(), "VornNFe Ver: 2.0.0a");
}

TEST_F(VornNFeTest, CreationHandsTheSettingsToTheFacade) {
    EXPECT_EQ(nfe.SSL().NameSpaceURI(), NAME_SPACE);
    EXPECT_EQ(nfe.SSL().TimeOut(), nfe.Configuracoes().WebServices().TimeOut());
    EXPECT_EQ(nfe.GetNomeModeloDFe(), "NFe");
    nfe.Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(nfe.GetNomeModeloDFe(), "NFCe");
    EXPECT_EQ(nfe.Status(), stOcioso);
}

TEST_F(VornNFeTest, FailuresAreLoggedAndRaisedUnlessHandled) {
    // The cause's text is appended to the message after a line break, in the log line as well as
    // in the exception.
    std::runtime_error causa("disco cheio");
    EXPECT_EQ(Falha([&] { nfe.GerarException("Falhou", &causa); }), "Falhou\r\ndisco cheio");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "ERRO: Falhou\r\ndisco cheio");

    tratar = true;
    // A handled failure returns normally, yet it is still logged, here without a cause and so
    // without a second line.
    EXPECT_EQ(Falha([&] { nfe.GerarException("Falhou"); }), "");
    EXPECT_EQ(log.back(), "ERRO: Falhou");
}

TEST_F(VornNFeTest, EventBatchMustHoldOneToTwentyEvents) {
    EXPECT_NE(Falha([&] { nfe.EnviarEvento(1); }).find("Nenhum Evento adicionado ao Lote"),
              std::string::npos);

    for (int i = 0; i < 21; ++i)
        NovoEvento();
    const std::string excesso = Falha([&] { nfe.EnviarEvento(1); });
    EXPECT_EQ(excesso,
              A("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"));

    // Indexes start at zero, so this removes the 21st event and leaves exactly the allowed 20. The
    // send still fails later for want of a signer, hence the check only that the limit message is
    // gone.
    nfe.EventoNFe().Evento().Delete(20);
    const std::string vinte = Falha([&] { nfe.EnviarEvento(1); });
    EXPECT_EQ(vinte.find("Conjunto de Eventos"), std::string::npos) << vinte;
    EXPECT_EQ(nfe.WebServices().NFeEnvEvento().idLote, 1);
}

TEST_F(VornNFeTest, EveryEventIsCompletedWhateverTheCallGives) {
    nfe.Configuracoes().WebServices().SetAmbiente(taProducao);
    NovoEvento().nSeqEvento = 0;
    NovoEvento().nSeqEvento = 3;
    // The outcome is ignored on purpose: the send cannot finish here, and what matters is that the
    // events were completed before it stopped.
    Falha([&] { nfe.EnviarEvento(7); });
    for (const auto& item : nfe.EventoNFe().Evento()) {
        EXPECT_EQ(item->InfEvento.tpAmb, taProducao);
        EXPECT_GE(item->InfEvento.nSeqEvento, 1);
    }
    // A sequence number already set is kept; only the zero of the first event is raised to 1.
    EXPECT_EQ(nfe.EventoNFe().Evento()[1].InfEvento.nSeqEvento, 3);
}

TEST_F(VornNFeTest, LoadedInvoicesCompleteTheEvents) {
    NotaFiscal& nota = nfe.NotasFiscais().Add();
    nota.Chave = "43120178408960000182550010000000011000000010";
    nota.CNPJCPFEmitente = "78408960000182";
    nota.nProt = "143120000000001";

    TInfEvento& evento = NovoEvento();
    evento.tpEvento = teCancelamento;
    // The event has no key yet, so key, CNPJ and protocol all have to come from the loaded
    // invoice.
    Falha([&] { nfe.EnviarEvento(1); });
    EXPECT_EQ(evento.chNFe, nota.Chave);
    EXPECT_EQ(evento.CNPJ, nota.CNPJCPFEmitente);
    EXPECT_EQ(evento.detEvento.nProt, nota.nProt);

    // This key belongs to no loaded invoice and carries a hyphen. The message shows it without the
    // hyphen, so the key is reduced to its digits before the lookup.
    evento.chNFe = "4312-0178408960000182550010000000021000000020";
    EXPECT_EQ(Falha([&] { nfe.EnviarEvento(1); }),
              A("Não existe NFe com a chave [43120178408960000182550010000000021000000020] carregada"));
}

TEST_F(VornNFeTest, CancellationWithoutKnownProtocolAsksTheProtocolQuery) {
    NotaFiscal& nota = nfe.NotasFiscais().Add();
    nota.Chave = "43120178408960000182550010000000011000000010";
    struct Caso {
        const char* nome;
        TdcxTpEvento tpEvento;
        AnsiString nProtNota;
        AnsiString nProtEvento;
        AnsiString nProtEsperado;
        bool consulta;
    } casos[] = {
        {"protocol of the invoice", teCancelamento, "143120000000001", "", "143120000000001", false},
        {"protocol of the event kept", teCancelamento, "143120000000001", "999", "999", false},
        {"no protocol anywhere", teCancelamento, "", " ", "", true},
        {"no cancellation", teManifDestConfirmacao, "", "", "", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        nfe.EventoNFe().Evento().Clear();
        // The key left in the query is the sign that the query was asked, so it must be emptied or
        // one case would answer for the next.
        nfe.WebServices().NFeConsulta().chNFe.clear();
        nota.nProt = c.nProtNota;
        TInfEvento& evento = NovoEvento();
        evento.tpEvento = c.tpEvento;
        evento.chNFe = nota.Chave;
        evento.detEvento.nProt = c.nProtEvento;
        const std::string falha = Falha([&] { nfe.EnviarEvento(1); });
        // Both calls stop at the first step this build cannot take: the query has no transport, and the
        // event service has no signer.
        EXPECT_EQ(
            falha,
            c.consulta
                ? A("\r\nMétodo \"Enviar\" não implementado em: TDFeSSLHttpClass")
                : A("Falha ao assinar o Envio de Evento \r\nTDFeSSLXmlSignClass.Assinar, não implementado"));
        EXPECT_EQ(nfe.WebServices().NFeConsulta().chNFe, c.consulta ? nota.Chave : "");
        // Trimmed because the third case starts with a blank protocol: a single space counts as no
        // protocol and does not prevent the query.
        EXPECT_EQ(Trim(evento.detEvento.nProt), c.nProtEsperado);
    }
}

TEST_F(VornNFeTest, HandledMissingInvoiceLeavesTheEventAsFilled) {
    // With a transport and a signer in place the call can go past signing, so the false result is
    // not caused by their absence.
    TRecordingHttp::Instalar(nfe.SSL());
    TXmlSecTestSigner::Instalar(nfe.SSL());
    NotaFiscal& nota = nfe.NotasFiscais().Add();
    nota.Chave = "43120178408960000182550010000000011000000010";
    nota.CNPJCPFEmitente = "78408960000182";
    nota.nProt = "143120000000001";
    TInfEvento& evento = NovoEvento();
    evento.tpEvento = teCancelamento;
    evento.chNFe = "43120178408960000182550010000000021000000020";

    tratar = true;
    EXPECT_FALSE(nfe.EnviarEvento(1));
    EXPECT_NE(std::find(log.begin(), log.end(),
                        A("ERRO: Não existe NFe com a chave [43120178408960000182550010000000021000000020] "
                          "carregada")),
              log.end());
    // The only loaded invoice has another key, so none of its data may leak into this event. The
    // sequence number does not depend on an invoice and is still completed.
    EXPECT_EQ(evento.CNPJ, "");
    EXPECT_EQ(evento.detEvento.nProt, "");
    EXPECT_EQ(evento.nSeqEvento, 1);
}

TEST_F(VornNFeTest, AHandlingLogTurnsFailedCallsIntoFalse) {
    tratar = true;
    EXPECT_FALSE(nfe.Download());
    EXPECT_FALSE(log.empty());
    // One logged failure is enough. The loop returns at the first line with the error prefix, and
    // FAIL is reached only when there is none.
    for (const AnsiString& linha : log)
        if (linha.rfind("ERRO: ", 0) == 0)
            return;
    FAIL() << "no failure was logged";
}

TEST(VornNFeStatusTest, AuthorityCodesOfConfirmedAndVoidedInvoices) {
    // Running through all codes from 0 to 999 also catches a code wrongly let in: 303 is
    // confirmed, while 304 belongs to neither group.
    for (int cStat = 0; cStat < 1000; ++cStat) {
        SCOPED_TRACE(cStat);
        const bool confirmada =
            cStat == 100 || cStat == 110 || cStat == 150 || (cStat >= 301 && cStat <= 303);
        const bool cancelada = cStat == 101 || cStat == 151 || cStat == 155;
        EXPECT_EQ(TVornNFe::CstatConfirmada(cStat), confirmada);
        EXPECT_EQ(TVornNFe::CstatCancelada(cStat), cancelada);
    }
}

TEST(VornNFeStatusTest, AuthorisationServiceByModelVersionAndState) {
    struct Caso {
        TdcxVersaoDF versao;
        TdcxModeloDF modelo;
        int cUF;
        bool esperado;
    } casos[] = {
        {ve200, moNFe, 43, false}, {ve300, moNFe, 43, false}, {ve310, moNFe, 43, true},
        {ve400, moNFe, 13, true},  {ve200, moNFCe, 35, true}, {ve400, moNFCe, 13, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.versao << " " << c.modelo << " " << c.cUF);
        EXPECT_EQ(TVornNFe::UsaAutorizacao(c.versao, c.modelo, c.cUF), c.esperado);
    }
}

TEST_F(VornNFeTest, StatusChangesAreNotifiedOnce) {
    int avisos = 0;
    nfe.OnStatusChange = [&](TVornDFe& sender) {
        EXPECT_EQ(&sender, &nfe);
        ++avisos;
    };
    nfe.SetStatus(stDownloadNFe);
    // Setting the status it already has must not notify, so three calls give two notices.
    nfe.SetStatus(stDownloadNFe);
    nfe.SetStatus(stOcioso);
    EXPECT_EQ(avisos, 2);
}

TEST_F(VornNFeTest, MailWithoutAMailComponentFailsAndLeavesTheComponentIdle) {
    std::vector<TStatusNFe> estados;
    // The status is read inside the handler, which shows that the new value is already in place
    // when the notice is sent.
    nfe.OnStatusChange = [&](TVornDFe&) { estados.push_back(nfe.Status()); };
    // Even a log handler that takes every failure cannot make the unsent mail look sent.
    for (const bool tratado : {false, true}) {
        SCOPED_TRACE(tratado);
        tratar = tratado;
        estados.clear();
        EXPECT_EQ(Falha([&] { nfe.EnviarEmail(); }), A("Componente VornMail não associado"));
        // The return to idle must happen although the call raises; otherwise the component would
        // stay marked as sending mail.
        EXPECT_EQ(estados, (std::vector<TStatusNFe>{stEmail, stOcioso}));
    }
}

TEST_F(VornNFeTest, SavingWritesWholeUtf8FilesIntoTheRightFolder) {
    struct Caso {
        const char* nome;
        AnsiString conteudo;
        bool utf8;
        std::string esperado;
    } casos[] = {
        {"a.xml", "<a>\xE7<-><->x</a>", false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA7x</a>"},
        {"b.xml", "<a>\xC3\xA7</a>", true, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA7</a>"},
        {"c.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", false,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        {"d.xml", "<-<-><->>", false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><->"},
        {"e.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA7</a>", true,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA7</a>"},
    };
    // The cases cover three steps. Text not flagged as UTF-8 is converted, so byte E7 becomes C3
    // A7. A declaration is added only where none exists, and an existing one keeps its spelling.
    // Each "<->" is removed in a single pass: "<-<-><->>" loses its two inner marks, and the "<->"
    // formed by the remaining ends stays.
    for (const Caso& c : casos) {
        ASSERT_TRUE(nfe.Gravar(c.nome, c.conteudo, "", c.utf8)) << c.nome;
        EXPECT_EQ(LerArquivo(pasta / c.nome), c.esperado) << c.nome;
    }
    // The previous file is replaced, and nothing else is left in the folder.
    ASSERT_TRUE(nfe.Gravar("a.xml", "<z/>"));
    EXPECT_EQ(LerArquivo(pasta / "a.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><z/>");
    // Five names were saved, a to e, and a.xml twice. A sixth entry would be a leftover of the
    // saving itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta), fs::directory_iterator()), 5);

    // A folder in the name wins over the folder argument, which wins over PathSalvar.
    ASSERT_TRUE(nfe.Gravar((pasta / "x" / "e.xml").string(), "<e/>", (pasta / "y").string()));
    // The blank and the tab around the folder must be trimmed, or the file would not be found
    // under y below.
    ASSERT_TRUE(nfe.Gravar("f.xml", "<f/>", " " + (pasta / "y").string() + "\t"));
    EXPECT_TRUE(fs::exists(pasta / "x" / "e.xml"));
    EXPECT_TRUE(fs::exists(pasta / "y" / "f.xml"));
}

TEST_F(VornNFeTest, SavingUnderAccentedNames) {
    nfe.Configuracoes().Arquivos().SetPathSalvar(pasta.string() + A("/Março"));
    // The accented folder comes from PathSalvar here and from the file name in the next call.
    // Neither folder exists beforehand, so saving has to create them.
    ASSERT_TRUE(nfe.Gravar(A("ação.xml"), "<a/>"));
    ASSERT_TRUE(nfe.Gravar(pasta.string() + A("/João/nota.xml"), "<b/>"));
    EXPECT_EQ(LerArquivo(pasta / "Março" / "ação.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>");
    EXPECT_EQ(LerArquivo(pasta / "João" / "nota.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><b/>");
}

TEST_F(VornNFeTest, SavingWithoutAFileNameFails) {
    // A name ending in a slash holds only a folder, which counts as no file name.
    EXPECT_EQ(Falha([&] { nfe.Gravar((pasta / "sub").string() + "/", "<a/>"); }),
              A("Erro ao salvar.\r\nNome de arquivo não informado"));
    tratar = true;
    EXPECT_FALSE(nfe.Gravar("", "<a/>"));
}

TEST_F(VornNFeTest, SavingIntoAnUnwritablePlaceFailsWithoutLeavingFiles) {
    fs::create_directories(pasta);
    // A file in the folder's place blocks the save even for a user whom permissions would not
    // stop.
    std::ofstream(pasta / "ocupado") << "x";  // a file where a folder should be
    const std::string msg = Falha([&] { nfe.Gravar((pasta / "ocupado" / "a.xml").string(), "<a/>"); });
    // Only the start is compared, since the rest of the message depends on the cause of the
    // failure.
    EXPECT_EQ(msg.rfind("Erro ao salvar.\r\n", 0), 0u) << msg;
    EXPECT_EQ(LerArquivo(pasta / "ocupado"), "x");
}

}  // namespace
