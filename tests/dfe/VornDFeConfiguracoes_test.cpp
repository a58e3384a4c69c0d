/*
 * Checks that the settings groups of TConfiguracoes store, convert and read back their values, and
 * that several of them pass those values on to the TDFeSSL facade of their owner. A test sets a
 * value through one group, reads it from that group, and then looks for it in the facade. The
 * LerParams tests add a temporary folder: the path comes from the Arquivos group, while the lines
 * read end up in Params of the WebServices group. The Assign tests use two owners with one
 * configuration apiece, so that what arrives in the target can be told from what was set in the
 * source.
 */
#include "dfe/VornDFeConfiguracoes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dfe/ConfiguracoesTestOwner.h"
#include "documents/VornDFeException.h"

namespace {

// FormatoAlerta must read back this text when the given one holds none of the placeholders. It is
// written out here, so changing the default in the component makes the test fail.
const AnsiString kFormatoPadrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

// The folder of the running test executable, found independently of the code under test.
std::string ProgramFolder() {
    // The kernel's link names the executable itself, so the result does not depend on the working
    // directory. parent_path() drops the last separator, which is added again because the folder
    // getters end in one.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

// Members are built in the order they are declared and destroyed in reverse. Owner must stay above
// Cfg, which receives its address, and above SSL, which refers to a part of it.
class ConfiguracoesTest : public ::testing::Test {
protected:
    FacadeOwner Owner;
    TConfiguracoes Cfg{&Owner};
    // Being a reference, it shows the facade's current state after each setter call.
    TDFeSSL& SSL = Owner.SSL;
};

// The message is checked as well as the type, hence the try block instead of EXPECT_THROW. An
// exception of another type is not caught here and makes gtest fail the test.
TEST(ConfiguracoesOwnerTest, RefusesAMissingOwner) {
    try {
        TConfiguracoes Cfg(nullptr);
        FAIL() << "no exception";
    } catch (const EVornDFeException& E) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
        // addresses.
        EXPECT_STREQ("Owner de TConfiguracoes deve ser do tipo TVornDFe", E.what());
    }
}

// There is no facade to look at here, so values are read back from the groups alone. The setters
// still make their own conversions: the serial number "ab 12" is held as "AB12".
TEST(ConfiguracoesOwnerTest, SettersOnlyStoreWhileTheFacadeIsMissing) {
    OwnerWithoutFacade Owner;
    TConfiguracoes Cfg(&Owner);
    Cfg.Geral().SetSSLLib(libOpenSSL);
    Cfg.WebServices().SetProxyHost("proxy");
    Cfg.WebServices().SetTimeOut(9000);
    Cfg.Certificados().SetNumeroSerie("ab 12");
    Cfg.Certificados().SetSenha("segredo");

    // Choosing the library also sets its parts in the group, so one SetSSLLib call must already
    // show here as cryOpenSSL.
    EXPECT_EQ(cryOpenSSL, Cfg.Geral().SSLCryptLib());
    EXPECT_EQ(libOpenSSL, Cfg.Geral().SSLLib());
    EXPECT_EQ("proxy", Cfg.WebServices().ProxyHost());
    EXPECT_EQ(9000, Cfg.WebServices().TimeOut());
    EXPECT_EQ("AB12", Cfg.Certificados().NumeroSerie());
    EXPECT_EQ("segredo", Cfg.Certificados().Senha());
}

// ---- Library choice ------------------------------------------------------------------------------

struct SSLLibCase {
    // One row holds the choice given to SetSSLLib and the three parts it must expand to.
    TSSLLib Lib;
    TSSLCryptLib Crypt;
    TSSLHttpLib Http;
    TSSLXmlSignLib XmlSign;
};

// One Cfg goes through the rows in turn, so a choice must overwrite what the row before left
// behind. From libCapicom to libCapicomTessarSoap just the HTTP part changes, from httpWinINet to
// httpIndy; the last row, libNone, must take the three parts back to none.
TEST_F(ConfiguracoesTest, SSLLibSetsTheThreeSubLibrariesHereAndInTheFacade) {
    const SSLLibCase Cases[] = {
        {libOpenSSL, cryOpenSSL, httpOpenSSL, xsXmlSec},
        {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
        {libCapicomTessarSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
        {libWinCrypt, cryWinCrypt, httpWinHttp, xsMsXml},
        {libNone, cryNone, httpNone, xsNone},
    };
    for (const SSLLibCase& C : Cases) {
        // The same expectations run for five rows, so the trace adds the enum's number to a
        // failure message.
        SCOPED_TRACE(C.Lib);
        Cfg.Geral().SetSSLLib(C.Lib);
        EXPECT_EQ(C.Lib, Cfg.Geral().SSLLib());
        EXPECT_EQ(C.Crypt, Cfg.Geral().SSLCryptLib());
        EXPECT_EQ(C.Http, Cfg.Geral().SSLHttpLib());
        EXPECT_EQ(C.XmlSign, Cfg.Geral().SSLXmlSignLib());
        EXPECT_EQ(C.Crypt, SSL.SSLCryptLib());
        EXPECT_EQ(C.Http, SSL.SSLHttpLib());
        EXPECT_EQ(C.XmlSign, SSL.SSLXmlSignLib());
    }
}

// The name read from SSLLib follows the combination of the three parts. cryCapicom with
// httpWinHttp and xsMsXmlCapicom matches none of the named combinations and reads as libCustom;
// putting httpWinINet back makes it libCapicom again.
TEST_F(ConfiguracoesTest, ChangingASubLibraryRenamesTheChoice) {
    TGeralConf& Geral = Cfg.Geral();
    Geral.SetSSLLib(libCapicom);
    Geral.SetSSLHttpLib(httpWinHttp);
    EXPECT_EQ(libCustom, Geral.SSLLib());
    EXPECT_EQ(httpWinHttp, SSL.SSLHttpLib());
    Geral.SetSSLHttpLib(httpWinINet);
    EXPECT_EQ(libCapicom, Geral.SSLLib());

    // Assembled one piece at a time, the OpenSSL combination is recognised once complete.
    Geral.SetSSLLib(libNone);
    // Starting from three empty parts, crypt and XML signature are OpenSSL's after two calls, but
    // the HTTP part is still httpNone, so the name is libCustom until the third call.
    Geral.SetSSLCryptLib(cryOpenSSL);
    Geral.SetSSLXmlSignLib(xsXmlSec);
    EXPECT_EQ(libCustom, Geral.SSLLib());
    Geral.SetSSLHttpLib(httpOpenSSL);
    EXPECT_EQ(libOpenSSL, Geral.SSLLib());
}

// libCustom stands for no fixed combination, so choosing it has no parts to write. The three from
// libWinCrypt stay, and the name remains libCustom although they would spell libWinCrypt.
TEST_F(ConfiguracoesTest, ChoosingCustomKeepsTheSubLibraries) {
    TGeralConf& Geral = Cfg.Geral();
    Geral.SetSSLLib(libWinCrypt);
    Geral.SetSSLLib(libCustom);
    EXPECT_EQ(libCustom, Geral.SSLLib());
    EXPECT_EQ(cryWinCrypt, Geral.SSLCryptLib());
    EXPECT_EQ(httpWinHttp, Geral.SSLHttpLib());
    EXPECT_EQ(xsMsXml, Geral.SSLXmlSignLib());
    // The name follows the sub-libraries again at their next change.
    Geral.SetSSLCryptLib(cryWinCrypt);
    // The crypt library set above is the one already held. The setter therefore works the name out
    // again even when its value does not change.
    EXPECT_EQ(libWinCrypt, Geral.SSLLib());
}

// ---- General -------------------------------------------------------------------------------------

TEST_F(ConfiguracoesTest, FormaEmissaoKeepsItsCode) {
    // teNormal comes after other forms, so its code 1 must replace the 9 of teOffLine and cannot
    // simply be left over from construction.
    const std::pair<TdcxTipoEmissao, int> Cases[] = {
        {teSVCAN, 6}, {teSVCRS, 7}, {teOffLine, 9}, {teNormal, 1}};
    for (const auto& [Forma, Codigo] : Cases) {
        Cfg.Geral().SetFormaEmissao(Forma);
        EXPECT_EQ(Forma, Cfg.Geral().FormaEmissao());
        EXPECT_EQ(Codigo, Cfg.Geral().FormaEmissaoCodigo());
    }
}

// One placeholder is enough for a text to count as a format, and it is then kept whole, as in
// "%DESCRICAO% apenas". A text without one is replaced by the default instead of being refused
// with an exception.
TEST_F(ConfiguracoesTest, FormatoAlertaFallsBackWithoutPlaceholders) {
    const std::pair<AnsiString, AnsiString> Cases[] = {
        {"", kFormatoPadrao},
        {"Erro no campo", kFormatoPadrao},
        {"%tag% %msg%", kFormatoPadrao},  // placeholders are upper case
        {"%MSG%", "%MSG%"},
        {"%TAG%", "%TAG%"},
        {"[%TAGNIVEL%]", "[%TAGNIVEL%]"},
        {"%ID%", "%ID%"},
        {"%DESCRICAO% apenas", "%DESCRICAO% apenas"},
    };
    for (const auto& [Dado, Lido] : Cases) {
        Cfg.Geral().SetFormatoAlerta(Dado);
        EXPECT_EQ(Lido, Cfg.Geral().FormatoAlerta()) << Dado;
    }
}

// ---- Web services --------------------------------------------------------------------------------

TEST_F(ConfiguracoesTest, UFTakesOnlyExactStateAbbreviations) {
    // The abbreviation and its code must change together: after "AC" the group reads 12, after
    // "TO" it reads 17.
    TWebServicesConf& WS = Cfg.WebServices();
    const std::pair<AnsiString, int> Estados[] = {{"RS", 43}, {"AC", 12}, {"TO", 17}, {"DF", 53}, {"SP", 35}};
    for (const auto& [Sigla, Codigo] : Estados) {
        WS.SetUF(Sigla);
        EXPECT_EQ(Sigla, WS.UF());
        EXPECT_EQ(Codigo, WS.UFCodigo());
    }
    // The loop above ends on SP, so a known state is set again before trying values that must
    // leave it standing.
    WS.SetUF("RS");
    // Values are neither trimmed nor converted to upper case before the comparison, so "RS " and
    // "rs" are ignored like unknown names. No exception is raised, and a caller that needs to know
    // must read UF back.
    for (const AnsiString Ignorado : {"rs", "Sp", "", "EX", "XX", "R", "RS ", " RS", "AN", "91"}) {
        WS.SetUF(Ignorado);
        EXPECT_EQ("RS", WS.UF()) << '"' << Ignorado << '"';
        EXPECT_EQ(43, WS.UFCodigo()) << '"' << Ignorado << '"';
    }
}

// Both environments are set in turn, so neither code can come from the default alone.
TEST_F(ConfiguracoesTest, AmbienteKeepsItsCode) {
    Cfg.WebServices().SetAmbiente(taProducao);
    EXPECT_EQ(1, Cfg.WebServices().AmbienteCodigo());
    Cfg.WebServices().SetAmbiente(taHomologacao);
    EXPECT_EQ(2, Cfg.WebServices().AmbienteCodigo());
}

// The two bounds work differently. A retry count below 1 becomes 5, not 1, while 1 itself is kept
// although it is less than 5; an interval below 1000 is raised to 1000.
TEST_F(ConfiguracoesTest, RetryCountAndIntervalHaveLowerBounds) {
    const std::pair<int, int> Tentativas[] = {{0, 5}, {-1, 5}, {-100, 5}, {1, 1}, {7, 7}};
    for (const auto& [Dado, Lido] : Tentativas) {
        Cfg.WebServices().SetTentativas(Dado);
        EXPECT_EQ(Lido, Cfg.WebServices().Tentativas()) << Dado;
    }
    // The interval is unsigned, so no negative rows are needed. 999 and 1001 lie on either side of
    // the bound, and 1000 passes unchanged.
    const std::pair<std::uint32_t, std::uint32_t> Intervalos[] = {
        {0, 1000}, {999, 1000}, {1000, 1000}, {1001, 1001}, {60000, 60000}};
    for (const auto& [Dado, Lido] : Intervalos) {
        Cfg.WebServices().SetIntervaloTentativas(Dado);
        EXPECT_EQ(Lido, Cfg.WebServices().IntervaloTentativas()) << Dado;
    }
}

// The setters push their value at once, with no separate call to apply them. Four different texts
// make sure that two swapped proxy fields would be noticed.
TEST_F(ConfiguracoesTest, ProxyAndTimeOutReachTheFacade) {
    TWebServicesConf& WS = Cfg.WebServices();
    WS.SetProxyHost("10.0.0.1");
    WS.SetProxyPort("3128");
    WS.SetProxyUser("usuario");
    WS.SetProxyPass("senha");
    WS.SetTimeOut(15000);
    EXPECT_EQ("10.0.0.1", SSL.ProxyHost());
    EXPECT_EQ("3128", SSL.ProxyPort());
    EXPECT_EQ("usuario", SSL.ProxyUser());
    EXPECT_EQ("senha", SSL.ProxyPass());
    EXPECT_EQ(15000, SSL.TimeOut());
    // No bound on the time-out.
    WS.SetTimeOut(0);
    // Zero is a value like any other here: it must replace the 15000 in the group and in the
    // facade.
    EXPECT_EQ(0, WS.TimeOut());
    EXPECT_EQ(0, SSL.TimeOut());
}

// Gives LerParams real files to read. The path is set in the Arquivos group and the result appears
// in the WebServices group, so both groups must belong to the same Cfg.
class LerParamsTest : public ConfiguracoesTest {
protected:
    // The process id keeps test programs running at the same time apart. Tests of one process
    // share the name, which works because TearDown removes the folder after each of them.
    std::filesystem::path Pasta =
        std::filesystem::temp_directory_path() / ("vorn-lerparams-" + std::to_string(::getpid()));

    void SetUp() override { std::filesystem::create_directories(Pasta); }
    // gtest calls this even when an ASSERT has ended the test body early, so no files are left for
    // the next test.
    void TearDown() override { std::filesystem::remove_all(Pasta); }

    // Returns the full path, ready for SetIniServicos. The stream is a temporary object, so the
    // file is closed and its content written before the path is returned.
    std::string Escrever(const std::string& Nome, const std::string& Texto) {
        const std::string Arquivo = (Pasta / Nome).string();
        std::ofstream(Arquivo, std::ios::binary) << Texto;
        return Arquivo;
    }
};

TEST_F(LerParamsTest, TakesTheFileSplitAtEveryKindOfLineBreak) {
    // "\r\n" ends "[A]", "\n" ends "x=1", the first "\r" ends "y=2" and the second ends an empty
    // line. The last "\r\n" closes the fifth line without adding a sixth, and the byte E9 must
    // come through unconverted.
    Cfg.Arquivos().SetIniServicos(Escrever("servicos.ini", "[A]\r\nx=1\ny=2\r\rz\xE9\r\n"));
    Cfg.WebServices().LerParams();
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((std::vector<AnsiString>{"[A]", "x=1", "y=2", "", "z\xE9"}), Cfg.WebServices().Params);
}

TEST_F(LerParamsTest, FallsBackToTheEmbeddedTextNamedResourceName) {
    const AnsiString Primeira = ";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;";
    // Three ways for a path to yield no text: nothing there, an empty file, and a folder. They
    // must lead to the embedded text without an error.
    const std::pair<const char*, std::string> Arquivos[] = {
        {"ausente", (Pasta / "nao-existe.ini").string()},
        {"vazio", Escrever("vazio.ini", "")},
        {"pasta", Pasta.string()},
    };
    for (const auto& [Caso, Arquivo] : Arquivos) {
        SCOPED_TRACE(Caso);
        // The default name, VornServicos, has no embedded text, so the name of one that exists
        // must be set before LerParams.
        Cfg.WebServices().ResourceName = "VornNFeServicos";
        Cfg.Arquivos().SetIniServicos(Arquivo);
        Cfg.WebServices().LerParams();
        // An ASSERT is needed because front() on an empty vector is undefined.
        ASSERT_FALSE(Cfg.WebServices().Params.empty());
        EXPECT_EQ(Primeira, Cfg.WebServices().Params.front());
    }
}

TEST_F(LerParamsTest, AMissingResourceFails) {
    Cfg.Arquivos().SetIniServicos((Pasta / "nao-existe.ini").string());
    // The test rests on this default name, so it is checked first. With neither a file nor an
    // embedded text, LerParams must throw and not return with empty Params.
    EXPECT_EQ("VornServicos", Cfg.WebServices().ResourceName);
    EXPECT_THROW(Cfg.WebServices().LerParams(), std::runtime_error);
}

// ---- Certificate ---------------------------------------------------------------------------------

TEST_F(ConfiguracoesTest, CertificateSourcesReachTheFacade) {
    TCertificadosConf& Cert = Cfg.Certificados();
    // The length is given because the third byte is zero; without it the text would end after two
    // bytes. The facade must receive all four.
    Cert.SetDadosPFX(AnsiString("\x30\x82\x00\x01", 4));
    EXPECT_EQ(AnsiString("\x30\x82\x00\x01", 4), SSL.DadosPFX());
    Cert.SetArquivoPFX("/tmp/empresa.pfx");
    EXPECT_EQ("/tmp/empresa.pfx", SSL.ArquivoPFX());
}

// The ends are trimmed first, which also takes tabs and line breaks, then the blanks inside go and
// letters become upper case. The facade gets the converted text, the same as the getter returns.
TEST_F(ConfiguracoesTest, NumeroSerieIsStoredWithoutBlanksInUpperCase) {
    const std::pair<AnsiString, AnsiString> Cases[] = {
        {"  1a 2b\t3c  ", "1A2B\t3C"},  // only blanks are removed inside; trimming takes the ends
        {" 0f 5e 77 ", "0F5E77"},      {"\t\r\n ab cd \n", "ABCD"}, {"ABCDEF", "ABCDEF"}, {"", ""},
    };
    for (const auto& [Dado, Lido] : Cases) {
        Cfg.Certificados().SetNumeroSerie(Dado);
        EXPECT_EQ(Lido, Cfg.Certificados().NumeroSerie()) << '"' << Dado << '"';
        EXPECT_EQ(Lido, SSL.NumeroSerie()) << '"' << Dado << '"';
    }
}

// Reads the password as the group holds it.
class PeekCertificados : public TCertificadosConf {
public:
    using TCertificadosConf::SenhaEmbaralhada;
    using TCertificadosConf::TCertificadosConf;
};

TEST_F(ConfiguracoesTest, SenhaIsHeldScrambledAndReadBackInClear) {
    // This group is separate from the one inside Cfg, but it is built on the same Cfg, so its
    // setters reach the same facade.
    PeekCertificados Cert(Cfg);
    // Letters only: the key is made of digits, so every character is changed when held.
    const AnsiString Senha = "Segredo-da-Empresa";
    Cert.SetSenha(Senha);
    EXPECT_EQ(Senha, Cert.Senha());
    // The loop below uses one index for both texts, so unequal lengths must end the test here.
    // Scrambling replaces characters and adds none.
    ASSERT_EQ(Senha.size(), Cert.SenhaEmbaralhada().size());
    for (std::size_t i = 0; i < Senha.size(); ++i) {
        EXPECT_NE(Senha[i], Cert.SenhaEmbaralhada()[i]) << i;
    }
    // Scrambling concerns what the group holds; the facade is given the password in clear.
    EXPECT_EQ(Senha, SSL.Senha());

    // The key consists of digits too, so nothing is asked of the held form of this password, just
    // that it reads back and reaches the facade.
    Cert.SetSenha("1234");
    EXPECT_EQ("1234", Cert.Senha());
    EXPECT_EQ("1234", SSL.Senha());
    // An empty password must replace "1234" in the facade as well.
    Cert.SetSenha("");
    EXPECT_EQ("", Cert.Senha());
    EXPECT_EQ("", SSL.Senha());
}

// ---- Files ---------------------------------------------------------------------------------------

TEST_F(ConfiguracoesTest, FolderGettersTrimAndEndInOneSeparator) {
    // Pairs a folder's setter and getter, so that both folders run through the same cases. The
    // lambdas refer to Arq, which must outlive the table.
    struct Pasta {
        const char* Nome;
        std::function<void(const AnsiString&)> Set;
        std::function<AnsiString()> Get;
        const char* Padrao;
    };
    TArquivosConf& Arq = Cfg.Arquivos();
    const Pasta Pastas[] = {
        {"PathSalvar", [&](const AnsiString& V) { Arq.SetPathSalvar(V); }, [&] { return Arq.PathSalvar(); },
         "Docs/"},
        {"PathSchemas", [&](const AnsiString& V) { Arq.SetPathSchemas(V); },
         [&] { return Arq.PathSchemas(); }, "Schemas/"},
    };
    // Trimming comes before the separator is added, and one that is already there is not doubled.
    // A relative path stays relative.
    const std::pair<AnsiString, AnsiString> Cases[] = {
        {"  /dados/xml  ", "/dados/xml/"},
        {"\t/dados/xml\r\n", "/dados/xml/"},
        {"/dados/xml/", "/dados/xml/"},
        {"relativa", "relativa/"},
    };
    for (const Pasta& P : Pastas) {
        SCOPED_TRACE(P.Nome);
        EXPECT_EQ(ProgramFolder() + P.Padrao, P.Get());
        for (const auto& [Dado, Lido] : Cases) {
            P.Set(Dado);
            EXPECT_EQ(Lido, P.Get()) << '"' << Dado << '"';
        }
        // An empty path means the default again, even after another path has been set.
        P.Set("");
        EXPECT_EQ(ProgramFolder() + P.Padrao, P.Get());
    }
}

// The first read joins the program folder, ResourceName and ".ini" and keeps the result. A
// different ResourceName therefore has to be set before that first read to have an effect on the
// path.
TEST_F(ConfiguracoesTest, IniServicosDefaultsToResourceNameInTheProgramFolder) {
    EXPECT_EQ(ProgramFolder() + "VornServicos.ini", Cfg.Arquivos().IniServicos());
    // Once read, the default stays even when the name changes.
    Cfg.WebServices().ResourceName = "Outro";
    EXPECT_EQ(ProgramFolder() + "VornServicos.ini", Cfg.Arquivos().IniServicos());
    // A given path is returned as given.
    Cfg.Arquivos().SetIniServicos(" /etc/servicos.ini ");
    EXPECT_EQ(" /etc/servicos.ini ", Cfg.Arquivos().IniServicos());
}

// The rule kept by the two setters is that day folders need month folders: day on with month off
// can't be reached by any of these steps.
TEST_F(ConfiguracoesTest, DayFoldersLiveInsideMonthFolders) {
    struct Passo {
        bool Dia;  // which setter
        bool Valor;
        bool Mes;
        bool DiaLido;
    };
    // The steps share one state and their order matters. Switching the month on is done at steps 1
    // and 3; the day stays on at step 1, but is off at step 3 because step 2 switched it off.
    const Passo Passos[] = {
        {true, true, true, true},      // day on turns the month on
        {false, true, true, true},     // month on keeps the day
        {false, false, false, false},  // month off turns the day off
        {false, true, true, false},    // month on alone
        {true, false, true, false},    // day off keeps the month
        {true, true, true, true},     {true, false, true, false},
    };
    TArquivosConf& Arq = Cfg.Arquivos();
    for (std::size_t i = 0; i < std::size(Passos); ++i) {
        const Passo& P = Passos[i];
        if (P.Dia) {
            Arq.SetSepararPorDia(P.Valor);
        } else {
            Arq.SetSepararPorMes(P.Valor);
        }
        EXPECT_EQ(P.Mes, Arq.SepararPorMes()) << "step " << i;
        EXPECT_EQ(P.DiaLido, Arq.SepararPorDia()) << "step " << i;
    }
}

// ---- Assign --------------------------------------------------------------------------------------

class AssignTest : public ::testing::Test {
protected:
    // Source and Target have separate facades, so a value found in TargetOwner.SSL cannot have
    // been put there by Source's setters.
    FacadeOwner SourceOwner;
    TConfiguracoes Source{&SourceOwner};
    FacadeOwner TargetOwner;
    TConfiguracoes Target{&TargetOwner};

    // Source also receives settings that Assign does not copy, such as IdentarXML, the time-out
    // and the time zone, so that Target can be shown to keep its own.
    void SetUp() override {
        TGeralConf& G = Source.Geral();
        G.SetSSLLib(libCapicom);
        // libCapicom brings httpWinINet, so this change makes the name libCustom. Assign then has
        // to carry the three parts, as the name alone brings none.
        G.SetSSLHttpLib(httpWinHttp);  // a custom combination
        G.SetFormaEmissao(teSVCRS);
        G.Salvar = false;
        G.ExibirErroSchema = false;
        G.SetFormatoAlerta("%MSG%");
        G.RetirarAcentos = false;
        G.RetirarEspacos = false;
        G.IdentarXML = true;
        G.ValidarDigest = false;

        TWebServicesConf& W = Source.WebServices();
        W.ResourceName = "OutroRecurso";
        W.Visualizar = true;
        W.SetUF("RS");
        W.SetAmbiente(taProducao);
        W.SetProxyHost("h");
        W.SetProxyPort("8080");
        W.SetProxyUser("u");
        W.SetProxyPass("p");
        W.AguardarConsultaRet = 3000;
        W.SetTentativas(9);
        W.SetIntervaloTentativas(2500);
        W.AjustaAguardaConsultaRet = true;
        W.Salvar = true;
        W.Params = {"[NFe_RS_P]", "Usar=NFe_SVRS_P"};
        W.SetTimeOut(30000);
        W.QuebradeLinha = ";";
        W.TimeZoneConf().SetModoDeteccao(tzManual);
        W.TimeZoneConf().SetTimeZoneStr("-04:00");

        TCertificadosConf& C = Source.Certificados();
        C.SetDadosPFX("PFX");
        C.SetSenha("senha do pfx");
        C.SetNumeroSerie("0a 0b");
        C.SetArquivoPFX("/cert/empresa.pfx");
        C.VerificarValidade = false;

        TArquivosConf& A = Source.Arquivos();
        A.SetPathSalvar(" /saida ");
        A.SetPathSchemas("/schemas");
        A.SetIniServicos("/etc/enderecos.ini");
        A.Salvar = false;
        A.AdicionarLiteral = true;
        A.SepararPorCNPJ = true;
        A.SepararPorModelo = true;
        A.SetSepararPorMes(true);
    }
};

// The expected values are in converted form, as the setters leave them: "0a 0b" arrives as "0A0B"
// and " /saida " as "/saida/".
TEST_F(AssignTest, CopiesTheListedSettingsThroughTheirSetters) {
    Target.Assign(Source);

    const TGeralConf& G = Target.Geral();
    EXPECT_EQ(libCustom, G.SSLLib());
    EXPECT_EQ(cryCapicom, G.SSLCryptLib());
    EXPECT_EQ(httpWinHttp, G.SSLHttpLib());
    EXPECT_EQ(xsMsXmlCapicom, G.SSLXmlSignLib());
    EXPECT_EQ(teSVCRS, G.FormaEmissao());
    // The codes 7 here and 43 below were not set directly; they follow from the emission form and
    // the state.
    EXPECT_EQ(7, G.FormaEmissaoCodigo());
    EXPECT_FALSE(G.Salvar);
    EXPECT_FALSE(G.ExibirErroSchema);
    EXPECT_EQ("%MSG%", G.FormatoAlerta());
    EXPECT_FALSE(G.RetirarAcentos);
    EXPECT_FALSE(G.RetirarEspacos);
    EXPECT_FALSE(G.ValidarDigest);

    const TWebServicesConf& W = Target.WebServices();
    EXPECT_EQ("OutroRecurso", W.ResourceName);
    EXPECT_TRUE(W.Visualizar);
    EXPECT_EQ("RS", W.UF());
    EXPECT_EQ(43, W.UFCodigo());
    EXPECT_EQ(taProducao, W.Ambiente());
    EXPECT_EQ(1, W.AmbienteCodigo());
    EXPECT_EQ("h", W.ProxyHost());
    EXPECT_EQ("8080", W.ProxyPort());
    EXPECT_EQ("u", W.ProxyUser());
    EXPECT_EQ("p", W.ProxyPass());
    EXPECT_EQ(3000u, W.AguardarConsultaRet);
    EXPECT_EQ(9, W.Tentativas());
    EXPECT_EQ(2500u, W.IntervaloTentativas());
    EXPECT_TRUE(W.AjustaAguardaConsultaRet);
    EXPECT_TRUE(W.Salvar);
    EXPECT_EQ(Source.WebServices().Params, W.Params);

    const TCertificadosConf& C = Target.Certificados();
    EXPECT_EQ("PFX", C.DadosPFX());
    EXPECT_EQ("senha do pfx", C.Senha());
    EXPECT_EQ("0A0B", C.NumeroSerie());
    EXPECT_EQ("/cert/empresa.pfx", C.ArquivoPFX());

    const TArquivosConf& A = Target.Arquivos();
    EXPECT_EQ("/saida/", A.PathSalvar());
    EXPECT_EQ("/schemas/", A.PathSchemas());
    EXPECT_EQ("/etc/enderecos.ini", A.IniServicos());
    EXPECT_FALSE(A.Salvar);
    EXPECT_TRUE(A.AdicionarLiteral);
    EXPECT_TRUE(A.SepararPorCNPJ);
    EXPECT_TRUE(A.SepararPorModelo);
    EXPECT_TRUE(A.SepararPorMes());
    EXPECT_FALSE(A.SepararPorDia());
}

// Finding the values in the target's facade shows that Assign does more than copy stored fields:
// the push made by the setters has to happen too.
TEST_F(AssignTest, PushesWhatItCopiesIntoTheTargetsFacade) {
    Target.Assign(Source);
    const TDFeSSL& SSL = TargetOwner.SSL;
    EXPECT_EQ(cryCapicom, SSL.SSLCryptLib());
    EXPECT_EQ(httpWinHttp, SSL.SSLHttpLib());
    EXPECT_EQ(xsMsXmlCapicom, SSL.SSLXmlSignLib());
    EXPECT_EQ("h", SSL.ProxyHost());
    EXPECT_EQ("8080", SSL.ProxyPort());
    EXPECT_EQ("u", SSL.ProxyUser());
    EXPECT_EQ("p", SSL.ProxyPass());
    EXPECT_EQ("senha do pfx", SSL.Senha());
    EXPECT_EQ("0A0B", SSL.NumeroSerie());
    EXPECT_EQ("/cert/empresa.pfx", SSL.ArquivoPFX());
}

// Source holds 30000, ";" and "-04:00" for three of these, yet Target keeps its own values. A
// setting added to Assign has to leave this test.
TEST_F(AssignTest, LeavesTheUnlistedSettingsAlone) {
    Target.Assign(Source);
    EXPECT_FALSE(Target.Geral().IdentarXML);
    EXPECT_EQ(5000, Target.WebServices().TimeOut());
    EXPECT_EQ(5000, TargetOwner.SSL.TimeOut());
    EXPECT_EQ("|", Target.WebServices().QuebradeLinha);
    EXPECT_EQ(tzSistema, Target.WebServices().TimeZoneConf().ModoDeteccao());
    EXPECT_EQ("", Target.WebServices().TimeZoneConf().TimeZoneStr());
    EXPECT_TRUE(Target.Certificados().VerificarValidade);
}

// No path is set in Fresh, so its getters give paths computed from the program folder. Target must
// read those after Assign, not empty ones.
TEST_F(AssignTest, CopiesTheSourcesComputedFolders) {
    FacadeOwner Owner;
    TConfiguracoes Fresh(&Owner);
    Target.Assign(Fresh);
    EXPECT_EQ(ProgramFolder() + "Docs/", Target.Arquivos().PathSalvar());
    EXPECT_EQ(ProgramFolder() + "Schemas/", Target.Arquivos().PathSchemas());
    EXPECT_EQ(ProgramFolder() + "VornServicos.ini", Target.Arquivos().IniServicos());
}

}  // namespace
