/*
 * Runs the component's web services against a recording HTTP double and checks both ends of a
 * call: address, names, envelope and request going out, and verdict, message, log and saved files
 * coming back. A descriptor per service tells how to reach it and how its answer is wrapped, so
 * one table of cases can drive many services through the same loop. SetUp fills in the requests; a
 * test then queues an answer or a failure, executes and inspects the result. Cases of one table
 * share the same component, so what one changes must not reach the next.
 */
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornDFeException.h"
#include "documents/dcxConsts.h"
#include "nfe/VornNFe.h"
#include "support/PastaDeTeste.h"
#include "support/RecordingHttp.h"
#include "support/SchemaValidation.h"
#include "support/XmlSecTestSigner.h"
#include "webservices/ServicosDeTeste.h"
#include "webservices/VornNFeWebServices.h"

using namespace documentos_teste;
using namespace servicos_teste;

namespace {

namespace fs = std::filesystem;

const AnsiString kNumeroRecibo = "431000012345678";
const AnsiString kURLEnvio = "https://localhost:8443/ws/Teste";
// Its versao 4.00 differs from the configured layout 3.10, and 4.00 is what the header of the
// caller's own call is expected to carry: the version comes from the XML given.
const AnsiString kXMLEnvio =
    "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
    "<cUF>43</cUF><xServ>STATUS</xServ></consStatServ>";

// How a service is reached and what its answer looks like.
struct Servico {
    const char* Classe;
    // Takes the services as a parameter, so the descriptors can be constants at file level while
    // each test has a component of its own.
    std::function<TDFeWebService&(TWebServices&)> Obter;
    AnsiString Elemento;  // the first of its result elements
    AnsiString Raiz;      // the answer document's root
    AnsiString Grupo;     // where the answer's fields stand inside the root, when not at the top
};

// The explicit return type is needed: a lambda's deduced one drops the reference and would yield a
// copy of the service instead of the owner's. The tests also tell descriptors apart by address, so
// tables must hold references or pointers to these objects, not copies.
const Servico kStatus{"TNFeStatusServico",
                      [](TWebServices& W) -> TDFeWebService& { return W.NFeStatusServico(); },
                      "nfeStatusServicoNF2Result", "retConsStatServ", ""};
const Servico kRecepcao{"TNFeRecepcao", [](TWebServices& W) -> TDFeWebService& { return W.NFeRecepcao(); },
                        "nfeAutorizacaoLoteResult", "retEnviNFe", ""};
const Servico kRetRecepcao{"TNFeRetRecepcao",
                           [](TWebServices& W) -> TDFeWebService& { return W.NFeRetRecepcao(); },
                           "nfeRetAutorizacaoResult", "retConsReciNFe", ""};
// Answers just like kRetRecepcao, with the same result element and root. The tests expect this one
// to name its files by date-time, the other by receipt, and to leave cMsg out of its summary.
const Servico kRecibo{"TNFeRecibo", [](TWebServices& W) -> TDFeWebService& { return W.NFeRecibo(); },
                      "nfeRetAutorizacaoResult", "retConsReciNFe", ""};
const Servico kConsulta{"TNFeConsulta", [](TWebServices& W) -> TDFeWebService& { return W.NFeConsulta(); },
                        "NfeConsultaNF2Result", "retConsSitNFe", ""};
const Servico kInutilizacao{"TNFeInutilizacao",
                            [](TWebServices& W) -> TDFeWebService& { return W.NFeInutilizacao(); },
                            "nfeInutilizacaoNF2Result", "retInutNFe", "infInut"};
const Servico kCadastro{"TNFeConsultaCadastro",
                        [](TWebServices& W) -> TDFeWebService& { return W.NFeConsultaCadastro(); },
                        "consultaCadastro2Result", "retConsCad", "infCons"};
const Servico kConsNFeDest{"TNFeConsNFeDest",
                           [](TWebServices& W) -> TDFeWebService& { return W.NFeConsNFeDest(); },
                           "nfeConsultaNFDestResult", "retConsNFeDest", ""};
const Servico kCSC{"TAdministrarCSCNFCe",
                   [](TWebServices& W) -> TDFeWebService& { return W.AdministrarCSC(); }, "cscNFCeResult",
                   "retAdmCscNFCe", ""};
const Servico kDistribuicao{"TDistribuicaoDFe",
                            [](TWebServices& W) -> TDFeWebService& { return W.DistribuicaoDFe(); },
                            "nfeDistDFeInteresseResult", "retDistDFeInt", ""};
// Takes the content of the whole soap:Body as its result, whatever document stands in it; hence
// the empty root and group.
const Servico kEnvio{"TNFeEnvioWebService",
                     [](TWebServices& W) -> TDFeWebService& { return W.NFeEnvioWebService(); }, "soap:Body",
                     "", ""};

// The service's answer with that code and reason, and the fields of its own kind.
AnsiString Resposta(const Servico& S, int cStat, const AnsiString& xMotivo, const AnsiString& Campos = "") {
    AnsiString Dados = "<tpAmb>2</tpAmb><verAplic>SVRS201506</verAplic>" +
                       Campo("cStat", std::to_string(cStat)) + Campo("xMotivo", xMotivo) + "<cUF>43</cUF>" +
                       Campos;
    // Wraps after Campos has been added, so the service's own fields land in the group too: for
    // kCadastro, infCons holds cStat, xMotivo, cUF and whatever the case gave.
    if (!S.Grupo.empty())
        Dados = Campo(S.Grupo, Dados);
    // The answer's version is 3.10 for each service, even where the request is of 1.01 or 2.00.
    // The summaries expected further down show this 3.10, which is thus read from the answer and
    // not from the request.
    return RespostaSoap(S.Elemento, Documento(S.Raiz, "3.10", Dados));
}

// Holds a component set up for state RS, with recorded HTTP, a test signer and a temporary folder.
// While TratarErros is false a failed call raises, and each log line is kept in order in Log.
class OutrosServicosTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& Configuracoes = Owner.Configuracoes();
        Configuracoes.Arquivos().SetPathSalvar(Pasta.string());
        Configuracoes.WebServices().SetUF("RS");
        Owner.OnGerarLog = [this](const AnsiString& Linha, bool& Tratado) {
            Log.push_back(Linha);
            Tratado = TratarErros;
        };

        // What each service needs from its caller.
        TWebServices& WS = Owner.WebServices();
        WS.NFeRecepcao().Lote = "42";
        WS.NFeRetRecepcao().Recibo = kNumeroRecibo;
        // Stands in for the pause between queries, so receipt polling does not hold up the tests.
        WS.NFeRetRecepcao().Aguardar = [](std::uint32_t) {};
        WS.NFeRecibo().Recibo = kNumeroRecibo;
        WS.NFeConsulta().chNFe = kChave55;
        // Together with the state these values make up the Id that also names the saved voiding
        // files, so changing one of them means changing the names expected below.
        TInutNFe& Inutilizacao = WS.NFeInutilizacao().Pedido();
        Inutilizacao.CNPJ = kCNPJ;
        Inutilizacao.ano = 2015;
        Inutilizacao.serie = 1;
        Inutilizacao.nNFIni = 10;
        Inutilizacao.nNFFin = 12;
        Inutilizacao.xJust = "Numeracao pulada por falha no sistema";
        WS.NFeConsultaCadastro().Pedido().CNPJ = kCNPJ;
        WS.NFeConsNFeDest().Pedido().CNPJ = kCNPJ;
        WS.AdministrarCSC().Pedido().raizCNPJ = kCNPJ;
        WS.DistribuicaoDFe().Pedido().CNPJCPF = kCNPJ;
        WS.NFeEnvioWebService().URLEnvio = kURLEnvio;
        WS.NFeEnvioWebService().SoapActionEnvio = kPrefixoServico + "Teste";
        WS.NFeEnvioWebService().XMLEnvio = kXMLEnvio;
    }

    TDFeWebService& Obter(const Servico& S) { return S.Obter(Owner.WebServices()); }

    // Back to the settings and requests of SetUp, for the next case of a table.
    void Reconfigurar() {
        // Undoes what the cases of the tables change: state, layout, emission form, model, queried
        // key, voiding model and registry state. A case that changes another setting needs its
        // reset added here, or it leaks into the cases after it.
        auto& Geral = Owner.Configuracoes().Geral();
        Owner.Configuracoes().WebServices().SetUF("RS");
        Geral.VersaoDF = ve310;
        Geral.SetFormaEmissao(teNormal);
        Geral.SetModeloDF(moNFe);
        Owner.WebServices().NFeConsulta().chNFe = kChave55;
        Owner.WebServices().NFeInutilizacao().Pedido().modelo = 55;
        // Empty means the configured state; a case that sets another one sends the registry query
        // there.
        Owner.WebServices().NFeConsultaCadastro().Pedido().UF.clear();
    }

    // Runs the service; the NFC-e security codes are administered only where NFC-e are issued.
    bool Executar(const Servico& S) {
        // Switches model and state for the length of one call. The destructor runs on an exception
        // as well, which matters because a failed post makes Executar throw. It goes back to
        // SetUp's values, not to those it found, so a caller with other settings loses them.
        struct NFCeDoAmazonas {
            explicit NFCeDoAmazonas(TConfiguracoesNFe& C) : Configuracoes(C) {
                Configuracoes.Geral().SetModeloDF(moNFCe);
                Configuracoes.WebServices().SetUF("AM");
            }
            ~NFCeDoAmazonas() {
                Configuracoes.Geral().SetModeloDF(moNFe);
                Configuracoes.WebServices().SetUF("RS");
            }
            TConfiguracoesNFe& Configuracoes;
        };
        // Compares addresses, so S has to be the descriptor itself; a copy of kCSC would run
        // without the switch.
        if (&S != &kCSC)
            return Obter(S).Executar();
        // Needs its name: an unnamed object would be destroyed at the end of this statement,
        // before the service runs. Named, it lives until the verdict has been computed.
        NFCeDoAmazonas Amazonas(Owner.Configuracoes());
        return Obter(S).Executar();
    }

    // Names of the files saved, with a call's date-time prefix (14 digits and "-" opening a name or a
    // folder's name) written as "<data>".
    std::set<std::string> Arquivos() const {
        // A set makes the order of the files irrelevant, but two names that differ only in their
        // date-time fall together into one.
        std::set<std::string> Nomes;
        for (const auto& Nome : Temporaria.Arquivos()) {
            std::string Sem;
            std::size_t Inicio = 0;
            // Handles the path one part at a time, so a prefix is replaced at the start of a
            // folder's name as well as of a file's. Inicio moves behind each slash; the part
            // without a following slash is the last.
            for (std::size_t Barra;; Inicio = Barra + 1) {
                Barra = Nome.find('/', Inicio);
                const std::string Parte =
                    Nome.substr(Inicio, Barra == std::string::npos ? Barra : Barra - Inicio);
                // The size test comes first so that index 14 exists: 42-env-lot.xml has exactly 14
                // characters and stops there. 20150605090102-ped-sta.xml has its first non-digit
                // at 14, so its prefix is replaced. 431000012345678-ped-rec.xml has the digit 8 at
                // index 14 and stays whole.
                const bool ComData =
                    Parte.size() > 14 && Parte[14] == '-' && Parte.find_first_not_of("0123456789") == 14;
                Sem += ComData ? "<data>" + Parte.substr(14) : Parte;
                if (Barra == std::string::npos)
                    break;
                Sem += '/';
            }
            Nomes.insert(Sem);
        }
        return Nomes;
    }

    // Loads a minimal NF-e whose XML opens with a declaration of 38 characters, the length the
    // batch test cuts off. Layout and environment go into the XML from the arguments, so a test
    // can make them disagree with the configuration. The cUF is the first two digits of the key.
    NotaFiscal& CarregarNota(const AnsiString& Chave, const AnsiString& Versao = "3.10", int tpAmb = 2) {
        NotaFiscal& Nota = Owner.NotasFiscais().Add();
        Nota.Chave = Chave;
        Nota.XML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"" + AnsiString(NAME_SPACE) +
                   "\"><infNFe versao=\"" + Versao + "\" Id=\"NFe" + Chave + "\"><ide><cUF>" +
                   Chave.substr(0, 2) + "</cUF><tpAmb>" + std::to_string(tpAmb) +
                   "</tpAmb></ide></infNFe></NFe>";
        return Nota;
    }

    TVornNFe Owner;
    TRecordingHttp& Http = TRecordingHttp::Instalar(Owner.SSL());
    TXmlSecTestSigner& Signer = TXmlSecTestSigner::Instalar(Owner.SSL());
    testsupport::PastaDeTeste Temporaria{"servicos"};
    // Refers into Temporaria and therefore has to stay below it; Http and Signer depend on Owner
    // in the same way.
    const fs::path& Pasta = Temporaria.Caminho();
    std::vector<AnsiString> Log;
    bool TratarErros = false;
};

// ---- Addresses, names and envelopes ---------------------------------------------------------------------

TEST_F(OutrosServicosTest, EachServiceFindsItsAddressAndNamesItself) {
    using TConfigurar = std::function<void(TVornNFe&)>;
    // Builds a case's configuration step, with an optional second step run after the state is set:
    // BA combined with teSVCAN yields state 29 in SVC-AN. Capturing by value is required, since
    // the step runs long after the arguments given here are gone.
    const auto UF = [](const AnsiString& Sigla, TConfigurar Mais = nullptr) -> TConfigurar {
        return [=](TVornNFe& O) {
            O.Configuracoes().WebServices().SetUF(Sigla);
            if (Mais)
                Mais(O);
        };
    };
    const auto Versao = [](TdcxVersaoDF V) {
        return [V](TVornNFe& O) { O.Configuracoes().Geral().VersaoDF = V; };
    };
    const auto Forma = [](TdcxTipoEmissao F) {
        return [F](TVornNFe& O) { O.Configuracoes().Geral().SetFormaEmissao(F); };
    };
    const auto Modelo = [](TdcxModeloDF M) {
        return [M](TVornNFe& O) { O.Configuracoes().Geral().SetModeloDF(M); };
    };
    const auto Chave = [](const AnsiString& C) {
        return [C](TVornNFe& O) { O.WebServices().NFeConsulta().chNFe = C; };
    };
    // The header expected in the envelope. Cases configured with ve400 and the distribution give
    // an empty text in its place.
    const auto Cabecalho = [](const char* cUF, const char* Versao) {
        return "<cUF>" + AnsiString(cUF) + "</cUF><versaoDados>" + Versao + "</versaoDados>";
    };
    const AnsiString RS = "https://nfe-homologacao.sefazrs.rs.gov.br/ws/";
    const AnsiString BA = "https://hnfe.sefaz.ba.gov.br/webservices/";
    const AnsiString MS = "https://hom.nfe.sefaz.ms.gov.br/ws/";

    struct Caso {
        const char* nome;
        const Servico& servico;
        TConfigurar Configurar;
        AnsiString URL;
        AnsiString Nome;  // after the namespace prefix
        AnsiString Acao;  // after the service name
        AnsiString Cabecalho;
        AnsiString Pedido;  // how the data message starts
        // Element of the body around the data message. The distribution is the exception: its data
        // message brings nfeDadosMsg itself and is put inside nfeDistDFeInteresse.
        AnsiString Corpo = "nfeDadosMsg";
    };
    // A case without a configuration step runs with RS, layout 3.10, model 55 and normal emission.
    // Address and header can follow different states: with SP configured and a key that starts
    // with 43, the protocol query goes to the RS address while its header carries 35. Contingency
    // moves the status and protocol queries to another authority but leaves voiding at the state.
    // The registry, the addressed NF-e and the security codes carry versions of their own in the
    // header, not the configured 3.10.
    const Caso Casos[] = {
        {"status", kStatus, nullptr, RS + "NfeStatusServico/NfeStatusServico2.asmx", "NfeStatusServico2", "",
         Cabecalho("43", "3.10"), "<consStatServ "},
        {"status of state 29", kStatus, UF("BA"), BA + "NfeStatusServico/NfeStatusServico.asmx",
         "NfeStatusServico", "/NfeStatusServicoNF", Cabecalho("29", "3.10"), "<consStatServ "},
        {"status of state 29 in SVC-AN", kStatus, UF("BA", Forma(teSVCAN)),
         "https://hom.svc.fazenda.gov.br/NfeStatusServico2/NfeStatusServico2.asmx", "NfeStatusServico2", "",
         Cabecalho("29", "3.10"), "<consStatServ "},
        {"status in SVC-RS", kStatus, Forma(teSVCRS),
         "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico2.asmx",
         "NfeStatusServico2", "", Cabecalho("43", "3.10"), "<consStatServ "},
        {"status of NFC-e in state 29", kStatus, UF("BA", Modelo(moNFCe)),
         "https://nfce-homologacao.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico2.asmx",
         "NfeStatusServico2", "", Cabecalho("29", "3.10"), "<consStatServ "},
        {"status 4.00", kStatus, UF("MS", Versao(ve400)), MS + "NFeStatusServico4", "NFeStatusServico4",
         "/nfeStatusServicoNF", "", "<consStatServ "},
        {"batch", kRecepcao, nullptr, RS + "NfeAutorizacao/NFeAutorizacao.asmx", "NfeAutorizacao", "",
         Cabecalho("43", "3.10"), "<enviNFe "},
        {"batch of layout 2.00", kRecepcao, UF("BA", Versao(ve200)),
         BA + "NfeAutorizacao/NfeAutorizacao.asmx", "NfeRecepcao2", "", Cabecalho("29", "2.00"), "<enviNFe "},
        {"batch 4.00", kRecepcao, UF("MS", Versao(ve400)), MS + "NFeAutorizacao4", "NFeAutorizacao4", "", "",
         "<enviNFe "},
        {"receipt polling", kRetRecepcao, nullptr, RS + "NfeRetAutorizacao/NFeRetAutorizacao.asmx",
         "NfeRetAutorizacao", "", Cabecalho("43", "3.10"), "<consReciNFe "},
        {"receipt polling of layout 2.00", kRetRecepcao, UF("BA", Versao(ve200)),
         BA + "NfeRetAutorizacao/NfeRetAutorizacao.asmx", "NfeRetRecepcao2", "", Cabecalho("29", "2.00"),
         "<consReciNFe "},
        {"receipt polling 4.00", kRetRecepcao, UF("MS", Versao(ve400)), MS + "NFeRetAutorizacao4",
         "NFeRetAutorizacao4", "", "", "<consReciNFe "},
        {"receipt query", kRecibo, nullptr, RS + "NfeRetAutorizacao/NFeRetAutorizacao.asmx",
         "NfeRetAutorizacao", "", Cabecalho("43", "3.10"), "<consReciNFe "},
        {"receipt query 4.00 keeps its name", kRecibo, UF("MS", Versao(ve400)), MS + "NFeRetAutorizacao4",
         "NfeRetAutorizacao", "", "", "<consReciNFe "},
        {"receipt query of layout 2.00", kRecibo, UF("BA", Versao(ve200)),
         BA + "NfeRetAutorizacao/NfeRetAutorizacao.asmx", "NfeRetRecepcao2", "", Cabecalho("29", "2.00"),
         "<consReciNFe "},
        {"protocol query at the key's state", kConsulta, UF("SP"), RS + "NfeConsulta/NfeConsulta2.asmx",
         "NfeConsulta2", "", Cabecalho("35", "3.10"), "<consSitNFe "},
        {"protocol query of a key of state 29", kConsulta, Chave(ChaveDe(29, "55")),
         BA + "NfeConsulta/NfeConsulta.asmx", "NfeConsulta", "", Cabecalho("43", "3.10"), "<consSitNFe "},
        {"protocol query of an NFC-e key", kConsulta, Chave(kChave65),
         "https://homologacao.nfce.fazenda.sp.gov.br/ws/nfeconsulta2.asmx", "NfeConsulta2", "",
         Cabecalho("43", "3.10"), "<consSitNFe "},
        {"protocol query in SVC-AN", kConsulta, Forma(teSVCAN),
         "https://hom.svc.fazenda.gov.br/NfeConsulta2/NfeConsulta2.asmx", "NfeConsulta2", "",
         Cabecalho("43", "3.10"), "<consSitNFe "},
        {"protocol query 4.00", kConsulta,
         [&](TVornNFe& O) {
             // The configured state stays RS; it is the key's leading 50 that sends the query to
             // the MS address.
             Versao(ve400)(O);
             Chave(ChaveDe(50, "55"))(O);
         },
         MS + "NFeConsultaProtocolo4", "NFeConsultaProtocolo4", "/nfeConsultaNF", "", "<consSitNFe "},
        {"voiding", kInutilizacao, nullptr, RS + "nfeinutilizacao/nfeinutilizacao2.asmx", "NfeInutilizacao2",
         "", Cabecalho("43", "3.10"), "<inutNFe "},
        {"voiding in state 29", kInutilizacao, UF("BA"), BA + "NfeInutilizacao/NfeInutilizacao.asmx",
         "NfeInutilizacao", "/NfeInutilizacao", Cabecalho("29", "3.10"), "<inutNFe "},
        {"voiding of NFC-e numbers in state 29", kInutilizacao,
         UF("BA", [](TVornNFe& O) { O.WebServices().NFeInutilizacao().Pedido().modelo = 65; }),
         "https://nfce-homologacao.svrs.rs.gov.br/ws/nfeinutilizacao/nfeinutilizacao2.asmx",
         "NfeInutilizacao2", "", Cabecalho("29", "3.10"), "<inutNFe "},
        {"voiding stays at the state in contingency", kInutilizacao, Forma(teSVCRS),
         RS + "nfeinutilizacao/nfeinutilizacao2.asmx", "NfeInutilizacao2", "", Cabecalho("43", "3.10"),
         "<inutNFe "},
        {"voiding 4.00", kInutilizacao, UF("MS", Versao(ve400)), MS + "NFeInutilizacao4", "NFeInutilizacao4",
         "/nfeInutilizacaoNF", "", "<inutNFe "},
        {"registry of the configured state", kCadastro, nullptr,
         "https://cad.sefazrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro2.asmx",
         "CadConsultaCadastro2", "", Cabecalho("43", "2.00"), "<ConsCad "},
        {"registry of another state", kCadastro,
         [](TVornNFe& O) { O.WebServices().NFeConsultaCadastro().Pedido().UF = "BA"; },
         BA + "nfenw/CadConsultaCadastro2.asmx", "CadConsultaCadastro2", "", Cabecalho("43", "2.00"),
         "<ConsCad "},
        {"addressed NF-e", kConsNFeDest, UF("SP"),
         "https://hom.nfe.fazenda.gov.br/NFeConsultaDest/NFeConsultaDest.asmx", "NfeConsultaDest",
         "/nfeConsultaNFDest", Cabecalho("35", "1.01"), "<consNFeDest "},
        {"NFC-e security codes", kCSC, UF("AM", Modelo(moNFCe)),
         "https://homnfce.sefaz.am.gov.br/nfce-services/services/CscNFCe", "CscNFCe", "/admCscNFCe",
         Cabecalho("13", "1.00"), "<admCscNFCe "},
        {"distribution", kDistribuicao, UF("SP"),
         "https://hom.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx", "NFeDistribuicaoDFe",
         "/nfeDistDFeInteresse", "", "<nfeDadosMsg><distDFeInt ", "nfeDistDFeInteresse"},
        {"caller's own call", kEnvio, nullptr, kURLEnvio, "Teste", "", Cabecalho("43", "4.00"), kXMLEnvio},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.nome);
        TVornNFe& O = Owner;
        // Has to come before the case's own step: the settings live in the shared component, and
        // without this the state or layout of the case before would still hold.
        Reconfigurar();
        if (C.Configurar)
            C.Configurar(O);
        Http.Posts.clear();
        TDFeWebService& S = Obter(C.servico);
        // No answer is queued and the verdict is left unread; this test looks at what was posted.
        S.Executar();

        ASSERT_EQ(Http.Posts.size(), 1u);
        const auto& Post = Http.Posts[0];
        const AnsiString Nome = kPrefixoServico + C.Nome;
        EXPECT_EQ(Post.URL, C.URL);
        EXPECT_EQ(S.Servico, Nome);
        EXPECT_EQ(Post.SoapAction, Nome + C.Acao);
        // Searching backwards from position 0 can match at 0 alone, so this is a starts-with test
        // that does not scan the whole message.
        EXPECT_EQ(S.DadosMsg.rfind(C.Pedido, 0), 0u) << S.DadosMsg;
        // Unsigned requests go out as UTF-8 with a declaration; a signed one exactly as built.
        const AnsiString Declaracao =
            S.DadosMsg.find("<Signature") == AnsiString::npos ? DECLARACAO_UTF8 : "";
        EXPECT_EQ(Post.ConteudoXML, Declaracao + Envelope(Nome, C.Cabecalho, C.Corpo, S.DadosMsg));
        // The TLS choice follows the configured layout, not the version in the data: the caller's
        // own call carries a 4.00 message, yet with 3.10 configured it goes out with LT_all.
        EXPECT_EQ(Post.SSLType, O.Configuracoes().Geral().VersaoDF == ve400 ? LT_TLSv1_2 : LT_all);
        EXPECT_EQ(Log.front(), AnsiString("Inicio ") + C.servico.Classe);
        Log.clear();
    }
    EXPECT_EQ(Owner.Status(), stOcioso);
}

// What the services send is what the authority's own schemas ask for (the batch aside: it carries
// whole NF-e documents, whose model is not ours to build here).
TEST_F(OutrosServicosTest, RequestsAsSentMeetTheOfficialSchemas) {
    const fs::path Esquemas = fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "schemas";
    // The schema files lie outside this source tree, so their absence skips the test instead of
    // failing it.
    if (!fs::is_directory(Esquemas))
        GTEST_SKIP() << "the authority's schema files are not at " << Esquemas;
    // Sets the key along with the state, because the protocol query picks its address by the key;
    // with state 50 in both places the services of a 4.00 case go to MS.
    const auto Em400 = [](TVornNFe& O) {
        O.Configuracoes().Geral().VersaoDF = ve400;
        O.Configuracoes().WebServices().SetUF("MS");
        O.WebServices().NFeConsulta().chNFe = ChaveDe(50, "55");
    };
    struct Caso {
        const Servico& servico;
        const char* Esquema;
        std::function<void(TVornNFe&)> Configurar = nullptr;
    } Casos[] = {
        {kStatus, "consStatServ_v3.10.xsd"},         {kStatus, "consStatServ_v4.00.xsd", Em400},
        {kConsulta, "consSitNFe_v3.10.xsd"},         {kConsulta, "consSitNFe_v4.00.xsd", Em400},
        {kRetRecepcao, "consReciNFe_v3.10.xsd"},     {kRetRecepcao, "consReciNFe_v4.00.xsd", Em400},
        {kRecibo, "consReciNFe_v3.10.xsd"},          {kInutilizacao, "inutNFe_v3.10.xsd"},
        {kInutilizacao, "inutNFe_v4.00.xsd", Em400}, {kCadastro, "consCad_v2.00.xsd"},
        {kConsNFeDest, "consNFeDest_v1.01.xsd"},     {kDistribuicao, "distDFeInt_v1.01.xsd"},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.Esquema);
        Reconfigurar();
        if (C.Configurar)
            C.Configurar(Owner);
        // The verdict does not matter here, just the request the service leaves in DadosMsg.
        Executar(C.servico);
        const AnsiString& Pedido = Obter(C.servico).DadosMsg;
        // The distribution's message is wrapped in nfeDadosMsg, an element of the SOAP call that
        // its schema does not describe, so the content is validated by itself.
        const AnsiString Documento =
            &C.servico == &kDistribuicao ? ConteudoDoElemento(Pedido, "nfeDadosMsg") : Pedido;
        const auto Veredito = testsupport::SchemaValidator(Esquemas / C.Esquema).Validate(U(Documento));
        EXPECT_TRUE(Veredito.Valid) << Documento << "\n" << Veredito.Errors;
    }
}

// The component is configured for RS, NF-e and 3.10 throughout, so an address in SP or a name of
// the old layout can come just from the loaded NF-e: state and model from its key, layout from the
// versao in its XML.
TEST_F(OutrosServicosTest, TheFirstLoadedNFeChoosesAuthorityModelAndLayout) {
    const AnsiString SP = "https://homologacao.nfce.fazenda.sp.gov.br/ws/";
    struct Caso {
        const char* nome;
        const Servico& servico;
        AnsiString Versao;
        AnsiString URL;
        AnsiString Nome;
    } Casos[] = {
        {"batch", kRecepcao, "3.10", SP + "nfeautorizacao.asmx", "NfeAutorizacao"},
        {"receipt polling", kRetRecepcao, "3.10", SP + "nferetautorizacao.asmx", "NfeRetAutorizacao"},
        {"receipt query", kRecibo, "3.10", SP + "nferetautorizacao.asmx", "NfeRetAutorizacao"},
        // The NF-e's own layout: an NFC-e of state 35 is authorised whatever the layout.
        {"batch of an older NF-e", kRecepcao, "2.00", SP + "nfeautorizacao.asmx", "NfeAutorizacao"},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.nome);
        // Without this the NF-e of the case before would remain the first one and decide instead.
        Owner.NotasFiscais().Clear();
        CarregarNota(kChave65, C.Versao);
        Http.Posts.clear();
        Obter(C.servico).Executar();
        ASSERT_EQ(Http.Posts.size(), 1u);
        EXPECT_EQ(Http.Posts[0].URL, C.URL);
        EXPECT_EQ(Obter(C.servico).Servico, kPrefixoServico + C.Nome);
    }

    // An NF-e of layout 2.00 of state 29 goes through the old reception.
    Owner.NotasFiscais().Clear();
    // Key 29 chooses the BA address and versao 2.00 the service name NfeRecepcao2, the same pair
    // that a configured 2.00 gives in the address table.
    CarregarNota(ChaveDe(29, "55"), "2.00");
    Http.Posts.clear();
    Obter(kRecepcao).Executar();
    ASSERT_EQ(Http.Posts.size(), 1u);
    EXPECT_EQ(Http.Posts[0].URL,
              "https://hnfe.sefaz.ba.gov.br/webservices/NfeAutorizacao/NfeAutorizacao.asmx");
    EXPECT_EQ(Obter(kRecepcao).Servico, kPrefixoServico + "NfeRecepcao2");
}

TEST_F(OutrosServicosTest, BatchCarriesTheLoadedNFeAsTheyAre) {
    // Both references are used after the second NF-e has been added, so the list has to leave its
    // elements in place when it grows.
    const NotaFiscal& Primeira = CarregarNota(kChave55);
    const NotaFiscal& Segunda = CarregarNota(ChaveDe(43, "55").replace(30, 1, "9"));
    TNFeRecepcao& S = Owner.WebServices().NFeRecepcao();
    for (const bool Sincrono : {false, true}) {
        S.Sincrono = Sincrono;
        Http.Responder(Resposta(kRecepcao, 103, "Lote recebido com sucesso"));
        S.Executar();
        // The substr(38) drops the XML declaration that CarregarNota puts first, as a declaration
        // may stand only at the start of a document. The NF-e follow in loading order, with
        // nothing else in their text changed.
        EXPECT_EQ(S.DadosMsg, "<enviNFe xmlns=\"" + AnsiString(NAME_SPACE) +
                                  "\" versao=\"3.10\"><idLote>42</idLote><indSinc>" + (Sincrono ? "1" : "0") +
                                  "</indSinc>" + Primeira.XML.substr(38) + Segunda.XML.substr(38) +
                                  "</enviNFe>");
    }
}

// ---- Verdicts and messages ----------------------------------------------------------------------------

TEST_F(OutrosServicosTest, VerdictFollowsTheAnswerCode) {
    const AnsiString Autorizada = Protocolo(kChave55, 100, "143150000012345");
    const AnsiString Rejeitada = Protocolo(kChave55, 204, "", "Duplicidade de NF-e");
    struct Caso {
        const Servico& servico;
        int cStat;
        bool veredito;
        AnsiString Campos = "";
        // Asynchronously 103 is success and 104 is not, even with an authorised protocol;
        // synchronously it is the reverse, and 104 needs an authorised protocol besides. The last
        // row stands apart: the caller's own call is true even for 999, as it does not judge the
        // code.
        bool Sincrono = false;
    } Casos[] = {
        {kStatus, 107, true},
        {kStatus, 108, false},
        {kRecepcao, 103, true},
        {kRecepcao, 104, false, Autorizada},
        {kRecepcao, 104, true, Autorizada, true},
        {kRecepcao, 104, false, Rejeitada, true},
        {kRecepcao, 103, false, "", true},
        {kRecibo, 104, true},
        {kRecibo, 105, false},
        {kConsulta, 100, true},
        {kConsulta, 150, true},
        {kConsulta, 101, true},
        {kConsulta, 155, true},
        {kConsulta, 217, false},
        {kInutilizacao, 102, true},
        {kInutilizacao, 241, false},
        {kCadastro, 111, true},
        {kCadastro, 112, true},
        {kCadastro, 259, false},
        {kConsNFeDest, 137, true},
        {kConsNFeDest, 138, true},
        {kConsNFeDest, 656, false},
        {kCSC, 149, false},
        {kCSC, 150, true},
        {kCSC, 153, true},
        {kCSC, 154, false},
        {kDistribuicao, 137, true},
        {kDistribuicao, 138, true},
        {kDistribuicao, 656, false},
        {kEnvio, 999, true},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(std::string(C.servico.Classe) + " " + std::to_string(C.cStat));
        // Set for every case, since the service keeps the flag from one case to the next.
        Owner.WebServices().NFeRecepcao().Sincrono = C.Sincrono;
        Http.Responder(Resposta(C.servico, C.cStat, "Motivo", C.Campos));
        EXPECT_EQ(Executar(C.servico), C.veredito);
    }
}

TEST_F(OutrosServicosTest, MessageIsTheAnswersReasonDecoded) {
    // The same reason twice, once with character references and once with the accented letters
    // written out; both have to end up as the same message.
    const AnsiString Motivos[] = {"Rejei&#xE7;&#xE3;o: CNPJ inv&#xE1;lido", U(A("Rejeição: CNPJ inválido"))};
    for (const Servico* S : {&kStatus, &kRecepcao, &kRecibo, &kConsulta, &kInutilizacao, &kCadastro,
                             &kConsNFeDest, &kCSC, &kDistribuicao}) {
        for (const AnsiString& Motivo : Motivos) {
            SCOPED_TRACE(S->Classe);
            // The xObs element is sent to each service, but just the status service may show it;
            // the others must leave it out of their message.
            Http.Responder(Resposta(*S, 999, Motivo, "<xObs>" + Motivo + "</xObs>"));
            Executar(*S);
            const AnsiString Esperada = A("Rejeição: CNPJ inválido");
            // The status service adds the authority's remark on a line of its own.
            EXPECT_EQ(Obter(*S).Mensagem, S == &kStatus ? Esperada + "\r\n" + Esperada : Esperada);
        }
    }
    // The caller's own call leaves the reading to the caller.
    Http.Responder(Resposta(kEnvio, 999, "Motivo"));
    TDFeWebService& Envio = Obter(kEnvio);
    EXPECT_TRUE(Envio.Executar());
    EXPECT_EQ(Envio.Mensagem, "");
}

TEST_F(OutrosServicosTest, UnreadableAnswerNamesTheResultElementsLookedFor) {
    struct Caso {
        const Servico& servico;
        // The names joined by "ou", in the order in which the message has to give them.
        AnsiString Elementos;
    } Casos[] = {
        {kStatus, "nfeStatusServicoNF2Result ou NfeStatusServicoNFResult ou nfeResultMsg"},
        {kRecepcao,
         "nfeAutorizacaoLoteResult ou nfeAutorizacaoResult ou nfeResultMsg ou nfeRecepcaoLote2Result"},
        {kRecibo,
         "nfeRetAutorizacaoResult ou nfeRetAutorizacaoLoteResult ou nfeResultMsg ou nfeRetRecepcao2Result"},
        {kConsulta, "NfeConsultaNF2Result ou NfeConsultaNFResult ou nfeResultMsg"},
        {kInutilizacao, "nfeInutilizacaoNF2Result ou nfeInutilizacaoNFResult ou nfeResultMsg"},
        {kCadastro, "consultaCadastro2Result"},
        {kConsNFeDest, "nfeConsultaNFDestResult"},
        {kCSC, "cscNFCeResult"},
        {kDistribuicao, "nfeDistDFeInteresseResult"},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.servico.Classe);
        // An envelope whose body holds none of the expected elements. The run then returns false
        // and explains itself in Mensagem; it does not raise as a failed post does.
        Http.Responder("<soap:Envelope><soap:Body><outro>x</outro></soap:Body></soap:Envelope>");
        EXPECT_FALSE(Executar(C.servico));
        EXPECT_EQ(Obter(C.servico).Mensagem, A("Resposta do WebService sem o elemento ") + C.Elementos +
                                                 A(" (resposta incompleta ou não é XML)"));
    }
    // Any one of the names will do.
    Http.Responder(RespostaSoap("nfeResultMsg", Documento("retConsStatServ", "4.00", "<cStat>107</cStat>")));
    // The answer came under nfeResultMsg, the last of the three names the status service looks
    // for, and its 107 is read just as under the first.
    EXPECT_TRUE(Obter(kStatus).Executar());
}

// ---- Summaries and failures ---------------------------------------------------------------------------

TEST_F(OutrosServicosTest, SummaryLinesOfEachService) {
    // Accented reasons in both forms the authorities send; dates given or absent.
    const AnsiString Motivo = "Servi&#xE7;o em Opera&#xE7;&#xE3;o";
    const AnsiString MotivoUTF8 = U(A("Serviço em Operação"));
    const AnsiString Lido = A("Serviço em Operação");
    const AnsiString Data = "<dhRecbto>2015-06-05T09:01:02-03:00</dhRecbto>";
    struct Caso {
        const Servico& servico;
        AnsiString Motivo;
        AnsiString Campos;
        // The exact summary, trailing spaces included. The services differ in more than labels:
        // most status lines lack the space before the line break, the registry gives no Ambiente,
        // the security codes stop after the reason, and the receipt query drops the cMsg that the
        // polling reports. A receipt date missing from the answer leaves its label with nothing
        // behind it.
        AnsiString Texto;
        // A synchronous batch reports dhRecbto and chNFe in place of Recibo, Recebimento and Tempo
        // Médio.
        bool Sincrono = false;
    } Casos[] = {
        {kStatus, Motivo, Data + "<tMed>3</tMed><xObs>" + MotivoUTF8 + "</xObs>",
         A("Versão Layout: 3.10 \r\nAmbiente: 2\r\nVersão Aplicativo: SVRS201506 \r\nStatus Código: 999\r\n"
           "Status Descrição: ") +
             Lido + "\r\nUF: 43\r\nRecebimento: 05/06/2015 09:01:02\r\n" +
             A("Tempo Médio: 3\r\nRetorno: \r\n") + A("Observação: ") + Lido + "\r\n"},
        {kRecepcao, MotivoUTF8, "<infRec><nRec>" + kNumeroRecibo + "</nRec><tMed>1</tMed></infRec>",
         A("Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SVRS201506 \r\nStatus Código: 999 \r\n"
           "Status Descrição: ") +
             Lido + " \r\nUF: 43 \r\nRecibo: " + kNumeroRecibo + " \r\nRecebimento:  \r\n" +
             A("Tempo Médio: 1 \r\n")},
        {kRecepcao, Motivo, Data + Protocolo(kChave55, 100, "143150000012345"),
         A("Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SVRS201506 \r\nStatus Código: 999 \r\n"
           "Status Descrição: ") +
             Lido + " \r\nUF: 43 \r\ndhRecbto: 05/06/2015 09:01:02 \r\nchNFe: " + kChave55 + " \r\n",
         true},
        {kRetRecepcao, Motivo,
         "<nRec>" + kNumeroRecibo + "</nRec><cMsg>12</cMsg><xMsg>" + MotivoUTF8 + "</xMsg>",
         A("Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SVRS201506 \r\nRecibo: ") +
             kNumeroRecibo + A(" \r\nStatus Código: 999 \r\nStatus Descrição: ") + Lido +
             " \r\nUF: 43 \r\ncMsg: 12 \r\nxMsg: " + Lido + " \r\n"},
        {kRecibo, Motivo, "<nRec>" + kNumeroRecibo + "</nRec><cMsg>12</cMsg>",
         A("Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SVRS201506 \r\nRecibo: ") +
             kNumeroRecibo + A(" \r\nStatus Código: 999 \r\nStatus Descrição: ") + Lido + " \r\nUF: 43 \r\n"},
        {kConsulta, Motivo, Data + Campo("chNFe", kChave55) + Protocolo(kChave55, 100, "143150000012345"),
         A("Versão Layout: 3.10 \r\nIdentificador: ID143150000012345 \r\nAmbiente: 2 \r\n"
           "Versão Aplicativo: SVRS201506 \r\nStatus Código: 999 \r\nStatus Descrição: ") +
             Lido + " \r\nUF: 43 \r\nChave Acesso: " + kChave55 +
             " \r\nRecebimento: 05/06/2015 09:01:02 \r\nProtocolo: 143150000012345 \r\n"
             "Digest Value: q83+Bf1PtTvtyiZbV2sxq4ySIac= \r\n"},
        {kInutilizacao, Motivo, "",
         A("Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SVRS201506 \r\nStatus Código: 999 \r\n"
           "Status Descrição: ") +
             Lido + " \r\nUF: 43 \r\nRecebimento:  \r\n"},
        {kCadastro, MotivoUTF8, "<UF>RS</UF><dhCons>2015-06-05T09:01:02-03:00</dhCons>",
         A("Versão Layout: 3.10 \r\nVersão Aplicativo: SVRS201506 \r\nStatus Código: 999 \r\nStatus "
           "Descrição: ") +
             Lido + " \r\nUF: RS \r\nConsulta: 05/06/2015 09:01:02 \r\n"},
        {kConsNFeDest, Motivo, "<indCont>1</indCont><ultNSU>123</ultNSU>",
         A("Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SVRS201506 \r\nStatus Código: 999 \r\n"
           "Status Descrição: ") +
             Lido + A(" \r\nRecebimento:  \r\nInd. Continuação: 1 \r\nÚltimo NSU: 123 \r\n")},
        {kCSC, Motivo, "",
         A("Versão Layout: 3.10 \r\nAmbiente: 2 \r\nStatus Código: 999 \r\nStatus Descrição: ") + Lido +
             " \r\n"},
        {kDistribuicao, Motivo,
         "<dhResp>2015-06-05T09:01:02-03:00</dhResp><ultNSU>000000000000123</ultNSU><maxNSU>000000000000200</"
         "maxNSU>",
         A("Versão Layout: 3.10 \r\nAmbiente: 2 \r\nVersão Aplicativo: SVRS201506 \r\nStatus Código: 999 \r\n"
           "Status Descrição: ") +
             Lido +
             A(" \r\nResposta: 05/06/2015 09:01:02 \r\nÚltimo NSU: 000000000000123 \r\n"
               "Máximo NSU: 000000000000200 \r\n")},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.servico.Classe);
        Owner.WebServices().NFeRecepcao().Sincrono = C.Sincrono;
        Log.clear();
        Http.Responder(Resposta(C.servico, 999, C.Motivo, C.Campos));
        Executar(C.servico);
        // The start line and the summary, nothing more; asserted because Log[1] is read next.
        ASSERT_EQ(Log.size(), 2u);
        EXPECT_EQ(Log[1], C.Texto);
    }
    // The caller's own call logs nothing of the answer.
    Log.clear();
    Obter(kEnvio).Executar();
    // One line, against the two of the services above: no summary follows, because this call does
    // not interpret its answer.
    EXPECT_EQ(Log, std::vector<AnsiString>{"Inicio TNFeEnvioWebService"});
}

TEST_F(OutrosServicosTest, FailedPostLeadsWithTheServicesOwnText) {
    struct Caso {
        const Servico& servico;
        // The lead before the technical lines. Empty for the protocol query and the voiding, whose
        // message then opens with the line break.
        AnsiString Texto;
    } Casos[] = {
        {kStatus, A("WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.")},
        {kConsNFeDest, "WebService Consulta NF-e Destinadas:\r\n- Inativo ou Inoperante tente novamente."},
        {kCSC, "WebService Administrar CSC da NFC-e:\r\n- Inativo ou Inoperante tente novamente."},
        {kDistribuicao, A("WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente novamente.")},
        {kEnvio, "WebService: " + kPrefixoServico + "Teste\r\n- Inativo ou Inoperante tente novamente."},
        {kConsulta, ""},
        {kInutilizacao, ""},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.servico.Classe);
        Http.Falhar(503, 12002, "Servico indisponivel");
        try {
            Executar(C.servico);
            // Reached just when nothing was raised; the check in the handler alone would let that
            // pass unnoticed.
            ADD_FAILURE() << "a failed post must raise";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(AnsiString(E.what()),
                      C.Texto + "\r\nErro Interno: 12002\r\nErro HTTP: 503\r\nServico indisponivel");
        }
        EXPECT_EQ(Owner.Status(), stOcioso);
    }
}

// ---- Files ----------------------------------------------------------------------------------------------

TEST_F(OutrosServicosTest, SavedFilesArePrefixedAsEachServiceSays) {
    struct Caso {
        const char* nome;
        const Servico& servico;
        AnsiString Campos;
        // Expected names relative to the temporary folder, in the form Arquivos gives them. A
        // synchronous batch can change its prefix between request and answer, since the receipt is
        // known after the answer; otherwise the two share it. A receipt such as ../../x must not
        // reach the file name, so the batch number 42 takes its place.
        std::set<std::string> Arquivos;
        bool Sincrono = false;
    } Casos[] = {
        {"date-time", kStatus, "", {"<data>-ped-sta.xml", "<data>-sta.xml"}},
        {"batch number", kRecepcao, "", {"42-env-lot.xml", "42-rec.xml"}},
        {"synchronous with a receipt",
         kRecepcao,
         "<infRec><nRec>" + kNumeroRecibo + "</nRec></infRec>",
         {"42-env-lot.xml", kNumeroRecibo + "-pro-rec.xml"},
         true},
        {"synchronous without a receipt", kRecepcao, "", {"42-env-lot.xml", "42-pro-lot.xml"}, true},
        {"receipt unfit for a file name",
         kRecepcao,
         "<infRec><nRec>../../x</nRec></infRec>",
         {"42-env-lot.xml", "42-pro-rec.xml"},
         true},
        {"receipt number",
         kRetRecepcao,
         "",
         {kNumeroRecibo + "-ped-rec.xml", kNumeroRecibo + "-pro-rec.xml"}},
        {"date-time of the receipt query", kRecibo, "", {"<data>-ped-rec.xml", "<data>-pro-rec.xml"}},
        {"access key", kConsulta, "", {kChave55 + "-ped-sit.xml", kChave55 + "-sit.xml"}},
        {"Id of the voiding",
         kInutilizacao,
         "",
         {"43151234567800019555001000000010000000012-ped-inu.xml",
          "43151234567800019555001000000010000000012-inu.xml",
          "Inu/43151234567800019555001000000010000000012-ped-inu.xml",
          "Inu/43151234567800019555001000000010000000012-inu.xml"}},
        {"date-time of the registry", kCadastro, "", {"<data>-ped-cad.xml", "<data>-cad.xml"}},
        {"date-time of the addressed NF-e",
         kConsNFeDest,
         "",
         {"<data>-con-nfe-dest.xml", "<data>-nfe-dest.xml"}},
        {"date-time of the security codes", kCSC, "", {"<data>-ped-csc.xml", "<data>-csc.xml"}},
        {"date-time of the distribution",
         kDistribuicao,
         "",
         {"<data>-con-dist-dfe.xml", "<data>-dist-dfe.xml"}},
        {"nothing for the caller's own call", kEnvio, "", {}},
    };
    // Set for the whole table, though the voiding alone is expected to write there, as a second
    // copy of each of its files.
    Owner.Configuracoes().Arquivos().PathInu = (Pasta / "Inu").string();
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.nome);
        // Files would add up from case to case otherwise. The folder itself goes too, so a service
        // that saves has to create it again.
        fs::remove_all(Pasta);
        Owner.WebServices().NFeRecepcao().Sincrono = C.Sincrono;
        Http.Responder(Resposta(C.servico, 999, "Motivo", C.Campos));
        Executar(C.servico);
        EXPECT_EQ(Arquivos(), C.Arquivos);
    }
}

TEST_F(OutrosServicosTest, VoidingKeepsSignedCopiesInItsOwnFolder) {
    auto& Arquivos = Owner.Configuracoes().Arquivos();
    Arquivos.PathInu = (Pasta / "Inu").string();
    // Adds a folder named by the CNPJ under PathInu, where the copies are looked for below; the
    // request in the main folder stays directly in it.
    Arquivos.SepararPorCNPJ = true;
    TNFeInutilizacao& S = Owner.WebServices().NFeInutilizacao();
    Http.Responder(Resposta(kInutilizacao, 102, "Inutilizacao de numero homologado"));
    ASSERT_TRUE(S.Executar());

    // Reads as 43 for the state, 15 for 2015, the CNPJ, model 55, series 001 and the numbers 10
    // and 12 in nine digits each. The file names use it without the leading ID.
    EXPECT_EQ(S.Pedido().ID(), "ID43151234567800019555001000000010000000012");
    EXPECT_NE(S.DadosMsg.find("<Signature"), AnsiString::npos);
    // The signed message is kept without a declaration; the saved copy gets one in front, which
    // the comparison with the file accounts for.
    EXPECT_EQ(S.DadosMsg.find("<?xml"), AnsiString::npos);
    const fs::path Copia = Pasta / "Inu" / kCNPJ / "43151234567800019555001000000010000000012-ped-inu.xml";
    EXPECT_EQ(testsupport::LerArquivo(Copia), DECLARACAO_UTF8 + U(S.DadosMsg));
    EXPECT_EQ(testsupport::LerArquivo(Copia),
              testsupport::LerArquivo(Pasta / "43151234567800019555001000000010000000012-ped-inu.xml"));
    EXPECT_TRUE(fs::exists(Pasta / "Inu" / kCNPJ / "43151234567800019555001000000010000000012-inu.xml"));

    // Without saving, there are no copies either.
    fs::remove_all(Pasta);
    // PathInu is still set, so this shows that Salvar governs the copies as well as the main
    // files.
    Owner.Configuracoes().Geral().Salvar = false;
    Http.Responder(Resposta(kInutilizacao, 102, "Inutilizacao de numero homologado"));
    ASSERT_TRUE(S.Executar());
    EXPECT_TRUE(Temporaria.Arquivos().empty());
}

// ---- Checks before anything is sent -----------------------------------------------------------------------

TEST_F(OutrosServicosTest, LoadedNFeOfAnotherEnvironmentIsRefused) {
    // The XML says tpAmb 1 while the component is set to 2; they agree once the end of the test
    // switches to taProducao.
    CarregarNota(kChave55, "3.10", 1);
    // These three services look at the loaded NF-e before they send, so the polling does not even
    // get to its first query.
    for (const Servico* S : {&kRecepcao, &kRetRecepcao, &kRecibo}) {
        SCOPED_TRACE(S->Classe);
        try {
            Obter(*S).Executar();
            ADD_FAILURE() << "an NF-e of another environment must not be sent";
        } catch (const EVornNFeException& E) {
            EXPECT_EQ(AnsiString(E.what()),
                      A("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                        "(Configuracoes.WebServices.Ambiente)"));
        }
    }
    EXPECT_TRUE(Http.Posts.empty());
    // The same NF-e in its own environment goes.
    Owner.Configuracoes().WebServices().SetAmbiente(taProducao);
    Obter(kRecepcao).Executar();
    EXPECT_EQ(Http.Posts.size(), 1u);
}

TEST_F(OutrosServicosTest, VoidingOfAModelThatIsNoNFeIsRefused) {
    // Neither is 55 or 65, the models the address table voids with.
    for (const int Modelo : {57, 0}) {
        Owner.WebServices().NFeInutilizacao().Pedido().modelo = Modelo;
        try {
            Obter(kInutilizacao).Executar();
            ADD_FAILURE() << "model " << Modelo << " must be refused";
        } catch (const EVornNFeException& E) {
            EXPECT_EQ(AnsiString(E.what()), A("Modelo Inválido: ") + std::to_string(Modelo));
        }
    }
    EXPECT_TRUE(Http.Posts.empty());
}

// ---- What the answers leave behind ------------------------------------------------------------------------

TEST_F(OutrosServicosTest, StatusTunesTheWaitForReceiptsWhenAsked) {
    auto& WebServices = Owner.Configuracoes().WebServices();
    WebServices.AguardarConsultaRet = 500;
    Http.Responder(Resposta(kStatus, 107, "Servico em Operacao", "<tMed>3</tMed>"));
    Obter(kStatus).Executar();
    EXPECT_EQ(WebServices.AguardarConsultaRet, 500u);

    // With the adjustment on, the tMed of 3 seconds replaces the 500 by 3 * 1000 = 3000
    // milliseconds; without it the same answer changed nothing.
    WebServices.AjustaAguardaConsultaRet = true;
    Http.Responder(Resposta(kStatus, 107, "Servico em Operacao", "<tMed>3</tMed>"));
    Obter(kStatus).Executar();
    EXPECT_EQ(WebServices.AguardarConsultaRet, 3000u);
}

TEST_F(OutrosServicosTest, ProtocolQueryGivesTheProtocolNumber) {
    TNFeConsulta& S = Owner.WebServices().NFeConsulta();
    Http.Responder(Resposta(kConsulta, 100, "Autorizado o uso da NF-e",
                            Campo("chNFe", kChave55) + Protocolo(kChave55, 100, "143150000012345")));
    ASSERT_TRUE(S.Executar());
    EXPECT_EQ(S.nProt, "143150000012345");
    EXPECT_EQ(S.DadosMsg, "<consSitNFe xmlns=\"" + AnsiString(NAME_SPACE) +
                              "\" versao=\"3.10\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
                              kChave55 + "</chNFe></consSitNFe>");

    // A later answer without protocol leaves none behind.
    Http.Responder(Resposta(kConsulta, 217, "NF-e inexistente"));
    // The same service object runs again, so its nProt has to be reset on each run and not just
    // overwritten when a protocol arrives.
    EXPECT_FALSE(S.Executar());
    EXPECT_EQ(S.nProt, "");
}

TEST_F(OutrosServicosTest, CallersOwnCallPostsItsXMLAsGiven) {
    TNFeEnvioWebService& S = Owner.WebServices().NFeEnvioWebService();
    const AnsiString Resultado = "<retConsStatServ><cStat>107</cStat></retConsStatServ>";
    // The body holds the document directly, with no result element around it, and it comes back
    // whole in ConteudoResultado.
    Http.Responder("<soap:Envelope><soap:Body>" + Resultado + "</soap:Body></soap:Envelope>");
    ASSERT_TRUE(S.Executar());
    ASSERT_EQ(Http.Posts.size(), 1u);
    EXPECT_EQ(Http.Posts[0].URL, kURLEnvio);
    EXPECT_EQ(Http.Posts[0].SoapAction, kPrefixoServico + "Teste");
    EXPECT_EQ(S.DadosMsg, kXMLEnvio);
    EXPECT_EQ(S.ConteudoResultado, Resultado);
    // The folder is configured as for the other services, yet this call saves neither request nor
    // answer.
    EXPECT_TRUE(Temporaria.Arquivos().empty());
}

}  // namespace
