/*
 * Checks the NFe configuration object through its public accessors: the values it starts with, how
 * setters rewrite their input, what Assign carries over, and what LerParams loads. The fixture
 * builds a new owner and configuration for each test that uses it, so a test starts from the
 * defaults and nothing set in one reaches the next. The defaults therefore matter beyond their own
 * test: the Assign test relies on them to tell a copied setting from one left alone.
 */
#include "dfe/VornNFeConfiguracoes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dfe/ConfiguracoesTestOwner.h"

namespace {

// Follows the Linux link to the running binary and drops the file name. parent_path leaves no
// closing slash, so one is added: a binary at /opt/t/bin gives "/opt/t/". read_symlink throws if
// the link cannot be read.
std::string ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

class ConfiguracoesNFeTest : public ::testing::Test {
protected:
    // Must stay above Cfg: members are built in order of declaration and destroyed in reverse, so
    // the owner is alive when Cfg receives its pointer and until Cfg is gone.
    FacadeOwner Owner;
    TConfiguracoesNFe Cfg{&Owner};
};

TEST_F(ConfiguracoesNFeTest, ANewConfigurationReadsItsDefaults) {
    // One row of the table: a label for the failure message, a function that reads the setting,
    // and the expected text. Comparing as text lets flags, enumerations, numbers and strings share
    // one table.
    struct Padrao {
        const char* Nome;
        std::function<std::string()> Lido;
        std::string Esperado;
    };
    // The cast gives enumerations and flags one numeric form, so true reads "1" and an enumerator
    // reads as its ordinal.
    const auto N = [](auto Valor) { return std::to_string(static_cast<long long>(Valor)); };
    // The lambdas below capture these four references and run in the loop at the end, while the
    // references are still in scope. Being const, they also require that the settings be readable
    // from a const configuration.
    const auto& G = Cfg.Geral();
    const auto& W = Cfg.WebServices();
    const auto& C = Cfg.Certificados();
    const auto& A = Cfg.Arquivos();
    // The three path rows compute their expectation at run time, because these defaults depend on
    // where the test binary lies.
    const Padrao Padroes[] = {
        {"SSLLib", [&] { return N(G.SSLLib()); }, N(libNone)},
        {"SSLCryptLib", [&] { return N(G.SSLCryptLib()); }, N(cryNone)},
        {"SSLHttpLib", [&] { return N(G.SSLHttpLib()); }, N(httpNone)},
        {"SSLXmlSignLib", [&] { return N(G.SSLXmlSignLib()); }, N(xsNone)},
        {"FormaEmissao", [&] { return N(G.FormaEmissao()); }, N(teNormal)},
        {"FormaEmissaoCodigo", [&] { return N(G.FormaEmissaoCodigo()); }, "1"},
        {"Geral.Salvar", [&] { return N(G.Salvar); }, "1"},
        {"ExibirErroSchema", [&] { return N(G.ExibirErroSchema); }, "1"},
        {"FormatoAlerta", [&] { return G.FormatoAlerta(); },
         "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."},
        {"RetirarAcentos", [&] { return N(G.RetirarAcentos); }, "1"},
        {"RetirarEspacos", [&] { return N(G.RetirarEspacos); }, "1"},
        {"IdentarXML", [&] { return N(G.IdentarXML); }, "0"},
        {"ValidarDigest", [&] { return N(G.ValidarDigest); }, "1"},
        {"ModeloDF", [&] { return N(G.ModeloDF()); }, N(moNFe)},
        {"ModeloDFCodigo", [&] { return N(G.ModeloDFCodigo()); }, "55"},
        {"VersaoDF", [&] { return N(G.VersaoDF); }, N(ve310)},
        {"AtualizarXMLCancelado", [&] { return N(G.AtualizarXMLCancelado); }, "0"},
        {"IdCSC", [&] { return G.IdCSC(); }, ""},
        {"CSC", [&] { return G.CSC(); }, ""},
        {"IncluirQRCodeXMLNFCe", [&] { return N(G.IncluirQRCodeXMLNFCe); }, "1"},
        {"Visualizar", [&] { return N(W.Visualizar); }, "0"},
        {"UF", [&] { return W.UF(); }, "SP"},
        {"UFCodigo", [&] { return N(W.UFCodigo()); }, "35"},
        {"Ambiente", [&] { return N(W.Ambiente()); }, N(taHomologacao)},
        {"AmbienteCodigo", [&] { return N(W.AmbienteCodigo()); }, "2"},
        {"ProxyHost", [&] { return W.ProxyHost(); }, ""},
        {"ProxyPort", [&] { return W.ProxyPort(); }, ""},
        {"ProxyUser", [&] { return W.ProxyUser(); }, ""},
        {"ProxyPass", [&] { return W.ProxyPass(); }, ""},
        {"AguardarConsultaRet", [&] { return N(W.AguardarConsultaRet); }, "0"},
        {"Tentativas", [&] { return N(W.Tentativas()); }, "5"},
        {"IntervaloTentativas", [&] { return N(W.IntervaloTentativas()); }, "1000"},
        {"AjustaAguardaConsultaRet", [&] { return N(W.AjustaAguardaConsultaRet); }, "0"},
        {"WebServices.Salvar", [&] { return N(W.Salvar); }, "0"},
        {"Params", [&] { return N(W.Params.size()); }, "0"},
        {"TimeOut", [&] { return N(W.TimeOut()); }, "5000"},
        {"QuebradeLinha", [&] { return W.QuebradeLinha; }, "|"},
        {"TimeZoneConf", [&] { return N(W.TimeZoneConf().ModoDeteccao()); }, N(tzSistema)},
        {"ResourceName", [&] { return W.ResourceName; }, "VornNFeServicos"},
        {"ArquivoPFX", [&] { return C.ArquivoPFX(); }, ""},
        {"DadosPFX", [&] { return C.DadosPFX(); }, ""},
        {"NumeroSerie", [&] { return C.NumeroSerie(); }, ""},
        {"Senha", [&] { return C.Senha(); }, ""},
        {"VerificarValidade", [&] { return N(C.VerificarValidade); }, "1"},
        {"PathSalvar", [&] { return A.PathSalvar(); }, ProgramFolder() + "Docs/"},
        {"PathSchemas", [&] { return A.PathSchemas(); }, ProgramFolder() + "Schemas/"},
        {"IniServicos", [&] { return A.IniServicos(); }, ProgramFolder() + "VornNFeServicos.ini"},
        {"Arquivos.Salvar", [&] { return N(A.Salvar); }, "1"},
        {"AdicionarLiteral", [&] { return N(A.AdicionarLiteral); }, "0"},
        {"SepararPorCNPJ", [&] { return N(A.SepararPorCNPJ); }, "0"},
        {"SepararPorModelo", [&] { return N(A.SepararPorModelo); }, "0"},
        {"SepararPorMes", [&] { return N(A.SepararPorMes()); }, "0"},
        {"SepararPorDia", [&] { return N(A.SepararPorDia()); }, "0"},
        {"EmissaoPathNFe", [&] { return N(A.EmissaoPathNFe); }, "0"},
        {"SalvarEvento", [&] { return N(A.SalvarEvento); }, "0"},
        {"SalvarApenasNFeProcessadas", [&] { return N(A.SalvarApenasNFeProcessadas); }, "0"},
        {"PathNFe", [&] { return A.PathNFe; }, ""},
        {"PathInu", [&] { return A.PathInu; }, ""},
        {"PathEvento", [&] { return A.PathEvento; }, ""},
        {"PathDownload", [&] { return A.DownloadNFe().PathDownload; }, ""},
        {"SepararPorNome", [&] { return N(A.DownloadNFe().SepararPorNome); }, "0"},
    };
    // EXPECT rather than ASSERT keeps the loop going after a mismatch, so one run reports each
    // wrong default by name.
    for (const Padrao& P : Padroes) {
        EXPECT_EQ(P.Esperado, P.Lido()) << P.Nome;
    }
}

TEST_F(ConfiguracoesNFeTest, TheBaseViewReachesTheNFeGroups) {
    TConfiguracoes& Base = Cfg;
    // Compares addresses, not contents: the base accessor must hand out the very object that the
    // derived one does. The casts bring both pointers to the same type first.
    EXPECT_EQ(&Base.Geral(), static_cast<TGeralConf*>(&Cfg.Geral()));
    EXPECT_EQ(&Base.Arquivos(), static_cast<TArquivosConf*>(&Cfg.Arquivos()));
    // The dynamic type shows that code holding just the base reference can still get to the
    // NFe-specific settings.
    EXPECT_NE(nullptr, dynamic_cast<TGeralConfNFe*>(&Base.Geral()));
    EXPECT_NE(nullptr, dynamic_cast<TArquivosConfNFe*>(&Base.Arquivos()));
}

TEST_F(ConfiguracoesNFeTest, ModeloDFKeepsItsCode) {
    // NFCe comes first because the default is already NFe; starting with 55 would pass even if the
    // setter did nothing. The way back shows that the code follows a second change too.
    Cfg.Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(65, Cfg.Geral().ModeloDFCodigo());
    Cfg.Geral().SetModeloDF(moNFe);
    EXPECT_EQ(55, Cfg.Geral().ModeloDFCodigo());
}

TEST_F(ConfiguracoesNFeTest, IdCSCIsASixDigitNumber) {
    // Pairs of text written and text read back, applied in turn to one configuration. Numbers are
    // padded to six digits, longer ones are kept whole, and a sign is accepted, with the minus
    // placed before the six digits. Text that is not entirely a number, a leading blank, empty
    // text and a value beyond 32 bits give "000000".
    const std::pair<AnsiString, AnsiString> Passos[] = {
        {"1", "000001"},   {"000002", "000002"}, {"123456", "123456"}, {"1234567", "1234567"},
        {"abc", "000000"}, {"7", "000007"},      {"12a", "000000"},    {"", "000000"},
        {" 3", "000000"},  {"+8", "000008"},     {"-5", "-000005"},    {"99999999999", "000000"},
    };
    for (const auto& [Dado, Lido] : Passos) {
        Cfg.Geral().SetIdCSC(Dado);
        EXPECT_EQ(Lido, Cfg.Geral().IdCSC()) << '"' << Dado << '"';
    }
}

TEST_F(ConfiguracoesNFeTest, CSCIsTrimmed) {
    // Blanks, tab, carriage return and line feed go from the ends; the hyphen inside stays.
    Cfg.Geral().SetCSC("  A1B2-C3D4 \t\r\n");
    EXPECT_EQ("A1B2-C3D4", Cfg.Geral().CSC());
    // Empty text must replace the earlier value rather than be ignored.
    Cfg.Geral().SetCSC("");
    EXPECT_EQ("", Cfg.Geral().CSC());
}

TEST_F(ConfiguracoesNFeTest, AssignLeavesTheNFeSettingsAlone) {
    FacadeOwner SourceOwner;
    TConfiguracoesNFe Source(&SourceOwner);
    // Each NFe-specific setting below gets a value other than its default, so one that slipped
    // through Assign would show up in Cfg.
    TGeralConfNFe& G = Source.Geral();
    G.SetModeloDF(moNFCe);
    G.VersaoDF = ve400;
    G.AtualizarXMLCancelado = true;
    G.SetIdCSC("5");
    G.SetCSC("segredo");
    G.IncluirQRCodeXMLNFCe = false;
    G.SetFormaEmissao(teSVCAN);  // a base setting, copied
    TArquivosConfNFe& A = Source.Arquivos();
    A.EmissaoPathNFe = true;
    A.SalvarEvento = true;
    A.SalvarApenasNFeProcessadas = true;
    A.PathNFe = "/nfe";
    A.PathInu = "/inu";
    A.PathEvento = "/evento";
    A.DownloadNFe().PathDownload = "/down";
    A.DownloadNFe().SepararPorNome = true;
    A.SetPathSalvar("/salvar");  // a base setting, copied

    Cfg.Assign(Source);

    // These two base settings prove that Assign copied something; without them an Assign that did
    // nothing would pass. The path also reads back with a closing slash that was not in the text
    // given to the setter.
    EXPECT_EQ(teSVCAN, Cfg.Geral().FormaEmissao());
    EXPECT_EQ("/salvar/", Cfg.Arquivos().PathSalvar());
    EXPECT_EQ(moNFe, Cfg.Geral().ModeloDF());
    EXPECT_EQ(55, Cfg.Geral().ModeloDFCodigo());
    EXPECT_EQ(ve310, Cfg.Geral().VersaoDF);
    EXPECT_FALSE(Cfg.Geral().AtualizarXMLCancelado);
    // Empty means the setter was not used on Cfg, since even SetIdCSC("") would read back as
    // "000000".
    EXPECT_EQ("", Cfg.Geral().IdCSC());
    EXPECT_EQ("", Cfg.Geral().CSC());
    EXPECT_TRUE(Cfg.Geral().IncluirQRCodeXMLNFCe);
    EXPECT_FALSE(Cfg.Arquivos().EmissaoPathNFe);
    EXPECT_FALSE(Cfg.Arquivos().SalvarEvento);
    EXPECT_FALSE(Cfg.Arquivos().SalvarApenasNFeProcessadas);
    EXPECT_EQ("", Cfg.Arquivos().PathNFe);
    EXPECT_EQ("", Cfg.Arquivos().PathInu);
    EXPECT_EQ("", Cfg.Arquivos().PathEvento);
    EXPECT_EQ("", Cfg.Arquivos().DownloadNFe().PathDownload);
    EXPECT_FALSE(Cfg.Arquivos().DownloadNFe().SepararPorNome);
}

// Unlike the Assign of the whole configuration, the one on the download group itself does copy
// these two settings.
TEST(DownloadConfNFeTest, AssignCopiesBothSettings) {
    TDownloadConfNFe Source;
    Source.PathDownload = "/xmls";
    Source.SepararPorNome = true;
    TDownloadConfNFe Target;
    Target.Assign(Source);
    EXPECT_EQ("/xmls", Target.PathDownload);
    EXPECT_TRUE(Target.SepararPorNome);
}

TEST_F(ConfiguracoesNFeTest, ReadsTheEmbeddedNFeAddressBook) {
    // The default IniServicos names a file that the build does not place beside the tests.
    ASSERT_FALSE(std::filesystem::exists(Cfg.Arquivos().IniServicos()));
    Cfg.WebServices().LerParams();
    // Must stop the test when the list is empty, because front() on an empty container is
    // undefined.
    ASSERT_FALSE(Cfg.WebServices().Params.empty());
    // The first entry is a comment line, so Params holds the lines as written and not just keys
    // and values.
    EXPECT_EQ(";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;", Cfg.WebServices().Params.front());
}

}  // namespace
