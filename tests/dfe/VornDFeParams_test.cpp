/*
 * Checks how TVornNFe and its base TVornDFe find the web address, version and schema file of a
 * service. The address text comes from lines put in Params, from a file, or from the text embedded
 * in the program, and is parsed once until a reload is forced. A lookup picks a section, takes the
 * highest version not above the request, and goes on to the section named by Usar when it has no
 * address. Tests either use the shipped text, with expected addresses read by a separate TIniFile,
 * or supply small texts of their own. The final tests cover the tables that link service layouts
 * to names and schemas.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/VornDFe.h"
#include "dfe/VornDFeConfiguracoes.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxConversaoNFe.h"
#include "nfe/VornNFe.h"
#include "platform/IniFile.h"
#include "platform/Resources.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder, by default under the system's temporary folder, removed with its content.
class PastaTemporaria {
public:
    // mkdtemp replaces the six X in the buffer itself and creates the folder, so two tests can't
    // get the same one. The buffer must be writable, which is why the name is a std::string and
    // not a literal.
    explicit PastaTemporaria(const fs::path& dentroDe = fs::temp_directory_path()) {
        std::string modelo = (dentroDe / "vorn-params-XXXXXX").string();
        // When a constructor throws, the destructor does not run, and here no folder exists that
        // would need removing.
        if (::mkdtemp(modelo.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        caminho_ = modelo;
    }
    ~PastaTemporaria() {
        std::error_code erro;
        // The form with an error code does not throw for file system errors, which matters in a
        // destructor; a folder that can't be removed is left without a message.
        fs::remove_all(caminho_, erro);
    }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;

    // With a trailing separator, as the configuration's folder settings read back.
    AnsiString Caminho() const { return caminho_.string() + "/"; }
    // Without content the file is still created, empty. That is enough for the schema tests, where
    // the name of a file counts and not what it holds.
    void Criar(const AnsiString& nome, const AnsiString& conteudo = "") const {
        std::ofstream(caminho_ / nome, std::ios::binary) << conteudo;
    }

private:
    fs::path caminho_;
};

// Gives one element per line, the form that Params has. A line break at the end of the text adds
// no empty last element.
std::vector<AnsiString> Linhas(std::string_view texto) {
    std::vector<AnsiString> linhas;
    std::istringstream entrada{std::string(texto)};
    for (std::string linha; std::getline(entrada, linha);)
        linhas.push_back(linha);
    return linhas;
}

// The shipped address book read on its own, to name the address a lookup must return.
const platform::TIniFile& TextoEmbutido() {
    // Parsed at the first call and shared by the tests from then on; the const reference keeps one
    // test from changing it for the next. It answers for exact keys, with no search for lower
    // versions and no following of Usar.
    static const platform::TIniFile ini(platform::LoadResource("VornNFeServicos"));
    return ini;
}

// Lookups that reach a schema name fail when the schema folder holds no schema file, so the
// fixture points to this folder by default.
AnsiString PastaSchemasInstalada() {
    return PastaDoPrograma() + "Schemas/";
}

// The message of the component's failure, or empty when the call succeeds.
AnsiString Falha(const std::function<void()>& chamada) {
    // Other exceptions, such as std::runtime_error, pass through and fail the test, so an empty
    // result does mean that the call returned.
    try {
        chamada();
    } catch (const EVornDFeException& e) {
        return e.what();
    }
    return "";
}

// The section may be empty: a lookup that runs out of sections because the last one has no Usar
// reports an empty name between the quotes.
AnsiString NaoEncontrada(const AnsiString& secao) {
    return A("Sessão \"") + secao + A("\", não encontrada no arquivo \"VornNFeServicos\"");
}

// The section named is the one about to be entered a second time, spelled as in the Usar line that
// led to it.
AnsiString Circular(const AnsiString& secao) {
    return A("Redirecionamento circular detectado: Sessão \"") + secao + "\" no arquivo \"VornNFeServicos\"";
}

AnsiString SemSchemas(const AnsiString& pasta) {
    return "Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta;
}

// Gives each test a component of its own whose address text has not been loaded yet. Vazia is a
// folder that starts out empty, and a test may put files in it.
class AddressBook : public ::testing::Test {
protected:
    AddressBook() {
        Nfe.Configuracoes().Arquivos().SetPathSchemas(PastaSchemasInstalada());
        // A file left beside the program must not stand in for the shipped text here.
        Nfe.Configuracoes().Arquivos().SetIniServicos(Vazia.Caminho() + "ausente.ini");
    }

    // Before the first lookup this is enough to replace the address text. After a load the
    // component goes on using the parsed text until LerParamsIni(false) is called.
    void UsarTexto(std::string_view texto) { Nfe.Configuracoes().WebServices().Params = Linhas(texto); }

    PastaTemporaria Vazia;
    TVornNFe Nfe;
};

}  // namespace

// The two lookups that the download window makes: model NF-e, national authority, production, 3.10.
TEST_F(AddressBook, WindowWorkflowLookups) {
    const struct {
        TLayoutServico layout;
        const char* chave;
        const char* schema;
    } casos[] = {
        {loEventoAN, "RecepcaoEvento_1.00", "envEvento"},
        {loDownload, "NfeDownloadNF_1.00", "downloadNFe"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.chave);
        const AnsiString servico = LayoutParaServico(c.layout);
        // The version goes in as the highest one accepted and comes back as the one found: 3.10 is
        // asked, and 1.00 is what the book has for these services.
        double versao = 3.10;
        AnsiString url;
        Nfe.LerServicoDeParams("NFe", "AN", taProducao, servico, versao, url);
        EXPECT_DOUBLE_EQ(versao, 1.00);
        EXPECT_EQ(url, TextoEmbutido().ReadString("NFe_AN_P", c.chave, ""));
        // ReadString gives an empty text for a missing key, so the comparison above would also
        // hold for two empty addresses. This line rules that out.
        EXPECT_TRUE(url.starts_with("https://")) << url;

        // The forms that return a single value must agree with the one that fills both.
        EXPECT_EQ(Nfe.LerURLDeParams("NFe", "AN", taProducao, servico, 3.10), url);
        EXPECT_DOUBLE_EQ(Nfe.LerVersaoDeParams("NFe", "AN", taProducao, servico, 3.10), 1.00);
        EXPECT_EQ(Nfe.GetNomeSchema(servico), c.schema);
        // A schema file is named by schema and version with two decimals, here envEvento_v1.00.xsd
        // and downloadNFe_v1.00.xsd.
        EXPECT_EQ(Nfe.GetArquivoSchema(c.layout, 1.00), PastaSchemasInstalada() + c.schema + "_v1.00.xsd");
    }
}

// The address book could answer both lookups, so the failure comes from the schema folder alone. A
// folder that holds a text file but no .xsd counts as having no schemas.
TEST_F(AddressBook, EveryLookupFailsWithoutSchemaFiles) {
    Nfe.Configuracoes().Arquivos().SetPathSchemas(Vazia.Caminho());
    Vazia.Criar("leia-me.txt");
    for (const TLayoutServico layout : {loEventoAN, loDownload}) {
        double versao = 3.10;
        AnsiString url;
        EXPECT_EQ(Falha([&] {
                      Nfe.LerServicoDeParams("NFe", "AN", taProducao, LayoutParaServico(layout), versao, url);
                  }),
                  SemSchemas(Vazia.Caminho()))
            << layout;
    }
    // The folder is listed again while nothing was found in it.
    Vazia.Criar("envEvento_v1.00.xsd");
    // The same component that failed now finds the file, because an empty listing is not kept. The
    // request for 3.10 is met by 1.00, the highest version present that is not above it.
    EXPECT_EQ(Nfe.GetArquivoSchema(loEventoAN, 3.10), Vazia.Caminho() + "envEvento_v1.00.xsd");
}

TEST_F(AddressBook, SectionLookupInShippedText) {
    constexpr double kInalterada = 3.10;
    // When the section exists but has no fitting version, 0 is expected with an empty address.
    // NfeStatusServico has 3.10 and 2.00 in NFe_RS_P: a request for 4.00 gives 3.10, and one for
    // 1.00 gives 0.
    const struct {
        const char* secao;
        const char* servico;
        double pedida;
        double achada;
        const char* chave;  // the key whose address comes back; none for an empty address
    } casos[] = {
        {"NFe_RS_P", "NfeStatusServico", 4.00, 3.10, "NfeStatusServico_3.10"},
        {"NFe_RS_P", "NfeStatusServico", 3.10, 3.10, "NfeStatusServico_3.10"},
        {"NFe_RS_P", "NfeStatusServico", 2.00, 2.00, "NfeStatusServico_2.00"},
        {"NFe_RS_P", "NfeStatusServico", 1.00, 0, nullptr},
        // The exact key ignores letter case, the scan for a lower version does not.
        {"NFe_RS_P", "NfeRetAutorizacao", 3.10, 3.10, "NFeRetAutorizacao_3.10"},
        {"nfe_rs_p", "NfeRetAutorizacao", 3.10, 3.10, "NFeRetAutorizacao_3.10"},
        {"NFe_RS_P", "NfeRetAutorizacao", 4.00, 0, nullptr},
        // The key written with one decimal, whose address is empty.
        {"NFe_MA_H", "NfeConsultaCadastro", 2.00, 2.00, "NfeConsultaCadastro_2.0"},
        {"NFe_MA_H", "NfeConsultaCadastro", 3.10, 2.00, "NfeConsultaCadastro_2.0"},
        {"NFe_MA_H", "NfeConsultaCadastro", 1.00, 0, nullptr},
        // The section form does not follow Usar.
        {"NFe_ES_P", "NfeStatusServico", 3.10, 0, nullptr},
        // A missing or empty section leaves the version as it was.
        {"NFe_XX_P", "NfeStatusServico", kInalterada, kInalterada, nullptr},
        {"NFCe_CE_P", "NfeStatusServico", kInalterada, kInalterada, nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.secao) + " " + c.servico + " " + std::to_string(c.pedida));
        double versao = c.pedida;
        // The starting text shows whether the lookup writes the address. It must be emptied even
        // where the section is missing and the version is left alone.
        AnsiString url = "anterior";
        Nfe.LerServicoDeParams(c.secao, c.servico, versao, url);
        EXPECT_DOUBLE_EQ(versao, c.achada);
        EXPECT_EQ(url, c.chave ? TextoEmbutido().ReadString(c.secao, c.chave, "") : "");
    }
    // Confirms that the 2.00 row above was compared with a real address and not with two empty
    // texts.
    EXPECT_FALSE(TextoEmbutido().ReadString("NFe_RS_P", "NfeStatusServico_2.00", "").empty());
}

TEST_F(AddressBook, SectionLookupPicksHighestVersionNotAboveTheRequest) {
    // For 2.00 the scan passes over Svc_x, which has no number, and Svc_9.00, which is too high.
    // "1,50" and "1.5" are the same version, and the one written first is taken.
    UsarTexto(
        "[T]\n"
        "Svc_1.00=https://um\n"
        "Svc_1,50=https://virgula\n"
        "Svc_1.5=https://repetida\n"
        "Svc_x=https://sem-numero\n"
        "svc_1.20=https://outra-caixa\n"
        "Svc_9.00=\n"
        "Svc=https://sem-versao\n");
    // For 1.40, svc_1.20 would be nearer, but the scan wants the stem in the same letter case and
    // settles on 1.00. For 12.00, the empty address of 9.00 is the answer: the section form does
    // not go on to a lower version that has one.
    const struct {
        double pedida;
        double achada;
        const char* url;
    } casos[] = {
        {2.00, 1.50, "https://virgula"},  // comma accepted; the first of equal versions wins
        {1.40, 1.00, "https://um"},       // the scan skips the stem in another letter case
        {1.20, 1.20, "https://outra-caixa"},
        {0.50, 0, "https://sem-versao"},  // nothing at or below: the key without version
        {9.00, 9.00, ""},                 // an empty exact key is still found by the scan
        {12.00, 9.00, ""},
    };
    for (const auto& c : casos) {
        double versao = c.pedida;
        AnsiString url;
        Nfe.LerServicoDeParams("T", "Svc", versao, url);
        EXPECT_DOUBLE_EQ(versao, c.achada) << c.pedida;
        EXPECT_EQ(url, c.url) << c.pedida;
    }
}

// The section name is put together from model, state and environment, as in NFe_ES_P or NFe_MA_H.
// When that section gives no address, the lookup goes on in the section named by its Usar, such as
// NFe_SVRS_P for ES.
TEST_F(AddressBook, FullLookupFollowsRedirectionInShippedText) {
    const struct {
        const char* modelo;
        const char* uf;
        TdcxTipoAmbiente ambiente;
        const char* servico;
        double pedida;
        const char* secao;  // where the address is found
        const char* chave;
        double achada;
        // Empty when the lookup must succeed; otherwise the exact message, which also tells at
        // which section the chain stopped.
        AnsiString falha;
    } casos[] = {
        // Own keys answer first; the rest goes to the section named by Usar.
        {"NFe", "ES", taProducao, "NfeConsultaCadastro", 3.10, "NFe_ES_P", "NfeConsultaCadastro_2.00", 2.00,
         ""},
        {"NFe", "ES", taProducao, "NfeStatusServico", 3.10, "NFe_SVRS_P", "NfeStatusServico_3.10", 3.10, ""},
        {"NFe", "ES", taHomologacao, "NfeStatusServico", 2.00, "NFe_SVRS_H", "NfeStatusServico_2.00", 2.00,
         ""},
        {"NFe", "PA", taProducao, "NfeDownloadNF", 3.10, "NFe_SVAN_P", "NfeDownloadNF_1.00", 1.00, ""},
        {"NFCe", "SC", taHomologacao, "NfeAutorizacao", 4.00, "NFCe_SVRS_H", "NfeAutorizacao_3.10", 3.10, ""},
        {"NFe", "ES", taProducao, "NfeStatusServico", 1.00, nullptr, nullptr, 0, NaoEncontrada("")},
        // The one-decimal key has no address, and the shared authority does not list the service.
        {"NFe", "MA", taHomologacao, "NfeConsultaCadastro", 3.10, nullptr, nullptr, 0, NaoEncontrada("")},
        {"NFCe", "CE", taProducao, "NfeStatusServico", 3.10, nullptr, nullptr, 0, NaoEncontrada("NFCe_CE_P")},
        {"NFe", "XX", taProducao, "NfeStatusServico", 3.10, nullptr, nullptr, 0, NaoEncontrada("NFe_XX_P")},
        {"", "RS", taProducao, "NfeStatusServico", 3.10, nullptr, nullptr, 0,
         A("ModeloDFe não pode ser vazio")},
        {"NFe", "", taProducao, "NfeStatusServico", 3.10, nullptr, nullptr, 0, A("UF não pode ser vazia")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.modelo) + "_" + c.uf + " " + c.servico + " " + std::to_string(c.pedida));
        double versao = c.pedida;
        AnsiString url;
        const AnsiString falha =
            Falha([&] { Nfe.LerServicoDeParams(c.modelo, c.uf, c.ambiente, c.servico, versao, url); });
        EXPECT_EQ(falha, c.falha);
        // After a failure neither the version nor the address is examined, and the row has no
        // section to compare with.
        if (!c.falha.empty())
            continue;
        EXPECT_DOUBLE_EQ(versao, c.achada);
        EXPECT_EQ(url, TextoEmbutido().ReadString(c.secao, c.chave, ""));
        EXPECT_TRUE(url.starts_with("https://")) << url;
    }
}

// Outro_1.00 gives a section a key without answering for Svc, so the lookup has to follow Usar. AA
// leads to BB and back to AA, where the chain must stop with a message instead of running on
// forever.
TEST_F(AddressBook, RedirectionChains) {
    UsarTexto(
        "[NFe_AA_P]\nUsar=NFe_BB_P\nOutro_1.00=https://aa\n"
        "[NFe_BB_P]\nUsar=NFe_AA_P\nOutro_1.00=https://bb\n"
        "[NFe_CC_P]\nUsar=NFe_CC_P\nOutro_1.00=https://cc\n"
        "[NFe_EE_P]\nUsar=nfe_ee_p\nOutro_1.00=https://ee\n"
        "[NFe_DD_P]\nUsar=DD_P\nOutro_1.00=https://dd\n"
        "[DD_P]\nUsar=NFe_JJ_P\nOutro_1.00=https://dd-compartilhada\n"
        "[NFe_JJ_P]\nSvc_1.00=https://jj\n"
        "[NFe_FF_P]\nUsar=NFe_ZZ_P\nOutro_1.00=https://ff\n"
        "[NFe_GG_P]\nUsar=\nOutro_1.00=https://gg\n"
        "[NFe_HH_P]\nUsar=NFe_II_P\nSvc_1.00=\n"
        "[NFe_II_P]\nSvc_1.00=https://ii-antiga\nSvc_3.10=https://ii\n"
        "[]\nOutro_1.00=https://sem-nome\n");
    const struct {
        const char* uf;
        AnsiString falha;
        const char* url;
        double versao;
    } casos[] = {
        {"AA", Circular("NFe_AA_P"), "", 0},
        {"CC", Circular("NFe_CC_P"), "", 0},
        {"EE", Circular("nfe_ee_p"), "", 0},
        // A name that is only a piece of a visited one is a different section.
        {"DD", "", "https://jj", 1.00},
        {"FF", NaoEncontrada("NFe_ZZ_P"), "", 0},
        // No Usar is the section without a name, which is never taken for one of the text.
        {"GG", NaoEncontrada(""), "", 0},
        // Each section reached is asked for the requested version again.
        {"HH", "", "https://ii", 3.10},
    };
    for (const auto& c : casos) {
        // Set anew for each row, since the lookup writes to it.
        double versao = 3.10;
        AnsiString url;
        EXPECT_EQ(Falha([&] { Nfe.LerServicoDeParams("NFe", c.uf, taProducao, "Svc", versao, url); }),
                  c.falha)
            << c.uf;
        if (c.falha.empty()) {
            EXPECT_EQ(url, c.url) << c.uf;
            EXPECT_DOUBLE_EQ(versao, c.versao) << c.uf;
        }
    }
}

// The forms that take a layout get model, state, environment, emission form and highest version
// from the configuration. Contingency puts its own authority in place of the state: RS with
// teSVCAN is looked up in NFe_SVC-AN_P, SP with teSVCRS in NFe_SVC-RS_P.
TEST_F(AddressBook, LayoutFormsUseTheConfiguration) {
    const struct {
        TdcxModeloDF modelo;
        const char* uf;
        TdcxTipoAmbiente ambiente;
        TdcxTipoEmissao forma;
        TdcxVersaoDF versaoDF;
        TLayoutServico layout;
        const char* secao;
        const char* chave;
        double versao;
        const char* versaoTexto;  // the version without the contingency authority
    } casos[] = {
        {moNFe, "RS", taProducao, teNormal, ve310, loStatusServico, "NFe_RS_P", "NfeStatusServico_3.10", 3.10,
         "3.10"},
        {moNFe, "RS", taHomologacao, teNormal, ve400, loStatusServico, "NFe_RS_H", "NfeStatusServico_3.10",
         3.10, "3.10"},
        {moNFe, "RS", taProducao, teNormal, ve200, loStatusServico, "NFe_RS_P", "NfeStatusServico_2.00", 2.00,
         "2.00"},
        {moNFe, "RS", taProducao, teSVCAN, ve310, loStatusServico, "NFe_SVC-AN_P", "NfeStatusServico_3.10",
         3.10, "3.10"},
        {moNFe, "SP", taProducao, teSVCRS, ve310, loAutorizacao, "NFe_SVC-RS_P", "NfeAutorizacao_3.10", 3.10,
         "3.10"},
        {moNFe, "SC", taProducao, teNormal, ve310, loAutorizacao, "NFe_SVRS_P", "NfeAutorizacao_3.10", 3.10,
         "3.10"},
        {moNFe, "RS", taProducao, teNormal, ve310, loEvento, "NFe_RS_P", "RecepcaoEvento_1.00", 1.00, "1.00"},
        {moNFCe, "RS", taHomologacao, teNormal, ve310, loStatusServico, "NFCe_RS_H", "NfeStatusServico_3.10",
         3.10, "3.10"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.secao + std::string(" ") + c.chave);
        // One component serves the rows, so all five settings are written each time; otherwise
        // teSVCRS from the SP row would still apply to SC.
        TConfiguracoesNFe& configuracoes = Nfe.Configuracoes();
        configuracoes.Geral().SetModeloDF(c.modelo);
        configuracoes.Geral().SetFormaEmissao(c.forma);
        configuracoes.Geral().VersaoDF = c.versaoDF;
        configuracoes.WebServices().SetUF(c.uf);
        configuracoes.WebServices().SetAmbiente(c.ambiente);
        // In this form the version is an output: the request comes from VersaoDF, and the 0 given
        // here does not limit the search. With ve400 the answer is 3.10, the highest version in
        // the section.
        double versao = 0;
        AnsiString url = "anterior";
        Nfe.LerServicoDeParams(c.layout, versao, url);
        EXPECT_DOUBLE_EQ(versao, c.versao);
        EXPECT_EQ(url, TextoEmbutido().ReadString(c.secao, c.chave, ""));
        EXPECT_TRUE(url.starts_with("https://")) << url;
        // The version comes back as text with two decimals, ready to compare with the key's
        // ending.
        EXPECT_EQ(Nfe.LerVersaoDeParams(c.layout), c.versaoTexto);
    }
}

TEST_F(AddressBook, VersionTextIgnoresContingency) {
    // The contingency authority does not serve number voiding; the configured state does.
    Nfe.Configuracoes().WebServices().SetUF("RS");
    Nfe.Configuracoes().WebServices().SetAmbiente(taProducao);
    // From here on the address lookup goes to the contingency section, while the version lookup
    // keeps using RS. The same layout therefore fails in the first call below and gives 3.10 in
    // the second.
    Nfe.Configuracoes().Geral().SetFormaEmissao(teSVCAN);
    double versao = 0;
    AnsiString url;
    EXPECT_EQ(Falha([&] { Nfe.LerServicoDeParams(loInutilizacao, versao, url); }), NaoEncontrada(""));
    EXPECT_EQ(Nfe.LerVersaoDeParams(loInutilizacao), "3.10");
}

// Once the address is found, the version returned is that of the highest installed schema not
// above the request, if there is one. With envEvento_v2.00.xsd present the version is 2.00,
// although the address still comes from the key RecepcaoEvento_1.00.
TEST_F(AddressBook, InstalledSchemaVersionWins) {
    const struct {
        std::initializer_list<const char*> arquivos;
        double versao;
    } casos[] = {
        {{"envEvento_v1.00.xsd"}, 1.00},
        {{"envEvento_v2.00.xsd"}, 2.00},
        {{"envEvento_v4.00.xsd"}, 1.00},  // above the request: the address book's version stays
        {{"outro_v1.00.xsd"}, 1.00},
    };
    for (const auto& c : casos) {
        PastaTemporaria pasta;
        for (const char* arquivo : c.arquivos)
            pasta.Criar(arquivo);
        // Each row needs a new component because a folder listing that found schema files is kept.
        TVornNFe nfe;
        nfe.Configuracoes().Arquivos().SetPathSchemas(pasta.Caminho());
        double versao = 3.10;
        AnsiString url;
        nfe.LerServicoDeParams("NFe", "AN", taProducao, "RecepcaoEvento", versao, url);
        EXPECT_DOUBLE_EQ(versao, c.versao) << *c.arquivos.begin();
        EXPECT_EQ(url, TextoEmbutido().ReadString("NFe_AN_P", "RecepcaoEvento_1.00", ""));
    }
}

TEST_F(AddressBook, SchemaFileSearch) {
    PastaTemporaria pasta;
    // Schema files are recognised by their extension in any letter case, so Outro.XSD is listed
    // and leia-me.txt is not. Another file's version is not a number, and it must not upset the
    // search.
    for (const char* arquivo :
         {"envEvento.xsd", "envEvento_v1.00.xsd", "envEvento_v2.00.xsd", "envEvento_v3,10.xsd",
          "ENVEVENTO_v4.00.xsd", "envEvento_vX.xsd", "Outro.XSD", "leia-me.txt"})
        pasta.Criar(arquivo);
    Nfe.Configuracoes().Arquivos().SetPathSchemas(pasta.Caminho());
    // Unlike the address search, a request below the lowest version does not fall back to the file
    // without one: 0.50 finds nothing, and envEvento.xsd is found by asking for 0. With 5.00 the
    // scan passes over ENVEVENTO_v4.00.xsd and ends at 3.10.
    const struct {
        const char* schema;
        double pedida;
        double achada;
        const char* arquivo;
    } casos[] = {
        {"envEvento", 1.00, 1.00, "envEvento_v1.00.xsd"},
        {"envEvento", 2.50, 2.00, "envEvento_v2.00.xsd"},
        {"envEvento", 3.10, 3.10, "envEvento_v3,10.xsd"},
        {"envEvento", 4.00, 4.00, "ENVEVENTO_v4.00.xsd"},  // the exact name in any letter case
        {"envEvento", 5.00, 3.10, "envEvento_v3,10.xsd"},  // the scan compares the prefix exactly
        {"envEvento", 0.50, 0, nullptr},
        {"envEvento", 0, 0, "envEvento.xsd"},
        {"envEvento", -1, 0, nullptr},
        {"downloadNFe", 1.00, 0, nullptr},
    };
    for (const auto& c : casos) {
        double versao = c.pedida;
        // A search that finds nothing must clear this text and set the version to 0.
        AnsiString arquivo = "anterior";
        Nfe.LocalizarSchema(c.schema, versao, arquivo);
        EXPECT_DOUBLE_EQ(versao, c.achada) << c.schema << " " << c.pedida;
        EXPECT_EQ(arquivo, c.arquivo ? pasta.Caminho() + c.arquivo : "") << c.schema << " " << c.pedida;
    }
    // The order takes no account of letter case. By byte values, ENVEVENTO_v4.00.xsd and Outro.XSD
    // would come before the names in lower case.
    const std::vector<AnsiString> esperada = {"envEvento.xsd",
                                              "envEvento_v1.00.xsd",
                                              "envEvento_v2.00.xsd",
                                              "envEvento_v3,10.xsd",
                                              "ENVEVENTO_v4.00.xsd",
                                              "envEvento_vX.xsd",
                                              "Outro.XSD"};
    EXPECT_EQ(Nfe.ListaSchemas(), esperada);

    // Without a schema name nothing is looked at or changed.
    double versao = 7;
    AnsiString arquivo = "anterior";
    Nfe.LocalizarSchema("", versao, arquivo);
    EXPECT_DOUBLE_EQ(versao, 7);
    EXPECT_EQ(arquivo, "anterior");

    // The folder is listed once: a file added later is not seen.
    pasta.Criar("envEvento_v2.50.xsd");
    // 2.50 is answered with the 2.00 file, although a better one now exists. A listing that found
    // files is kept, while an empty one is made again at the next search.
    EXPECT_EQ(Nfe.GetArquivoSchema(loEventoAN, 2.50), pasta.Caminho() + "envEvento_v2.00.xsd");
}

TEST_F(AddressBook, AccentedSchemaFolder) {
    const PastaTemporaria pasta;
    // The folder is created from the literal as it stands, while the setting receives it through
    // A. Both must name the same folder on disk for the file to be found.
    fs::create_directory(fs::path(pasta.Caminho()) / "Esquemas de Operação");
    std::ofstream(fs::path(pasta.Caminho()) / "Esquemas de Operação" / "envEvento_v1.00.xsd") << "";
    const AnsiString esquemas = pasta.Caminho() + A("Esquemas de Operação/");
    Nfe.Configuracoes().Arquivos().SetPathSchemas(esquemas);
    EXPECT_EQ(Nfe.GetArquivoSchema(loEventoAN, 1.00), esquemas + "envEvento_v1.00.xsd");
}

TEST_F(AddressBook, LayoutOutsideTheTableHasNoSchema) {
    Nfe.Configuracoes().Arquivos().SetPathSchemas(Vazia.Caminho());
    // One past the last layout in the table, a number that no entry has.
    const auto fora = static_cast<TLayoutServico>(loEventoEPECNFCe + 1);
    // Without a schema name the search ends before the folder is looked at; otherwise the empty
    // folder would raise the message about missing schemas.
    EXPECT_EQ(Nfe.GetArquivoSchema(fora, 1.00), "");
    EXPECT_EQ(Nfe.GetNomeSchema("Inexistente"), "");
    // Service names are compared letter by letter, so the lower-case spelling is unknown.
    EXPECT_EQ(Nfe.GetNomeSchema("recepcaoevento"), "");
    // Listing an empty folder gives an empty list; it is the lookups that turn this into a
    // failure.
    EXPECT_TRUE(Nfe.ListaSchemas().empty());
}

// Creating the component loads nothing. LerParamsIni(true) loads if that has not been done yet,
// and LerParamsIni(false) loads in any case.
TEST_F(AddressBook, LoadsTheShippedTextOnce) {
    EXPECT_FALSE(Nfe.ParamsLidos());
    EXPECT_TRUE(Nfe.Configuracoes().WebServices().Params.empty());
    Nfe.LerParamsIni(true);
    EXPECT_TRUE(Nfe.ParamsLidos());
    const std::vector<AnsiString>& params = Nfe.Configuracoes().WebServices().Params;
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params.front(), ";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;");
    // The component's parsed text must have the same sections, in the same order, as the separate
    // reading of the embedded text.
    EXPECT_EQ(Nfe.ArquivoServicos().ReadSections(), TextoEmbutido().ReadSections());

    // Changed lines count only after a forced reload.
    UsarTexto("[NFe_XX_P]\nSvc_1.00=https://xx\n");
    // The text is already loaded, so this call leaves the parsed sections as they are and NFe_RS_P
    // is still found.
    Nfe.LerParamsIni(true);
    EXPECT_TRUE(Nfe.ArquivoServicos().SectionExists("NFe_RS_P"));
    // Forced, the component parses the lines now in Params, and the shipped sections disappear.
    Nfe.LerParamsIni(false);
    EXPECT_FALSE(Nfe.ArquivoServicos().SectionExists("NFe_RS_P"));
    EXPECT_EQ(Nfe.LerURLDeParams("NFe", "XX", taProducao, "Svc", 1.00), "https://xx");

    // Emptied lines are read again from the shipped text.
    Nfe.Configuracoes().WebServices().Params.clear();
    // Empty Params are not taken as an empty address book. They are filled again, here from the
    // embedded text because the fixture's address file does not exist.
    Nfe.LerParamsIni(false);
    EXPECT_TRUE(Nfe.ArquivoServicos().SectionExists("NFe_RS_P"));
    EXPECT_FALSE(Nfe.ArquivoServicos().SectionExists("NFe_XX_P"));
}

// A missing file and an empty one lead to the embedded text. A file with content is used alone, so
// one that lists just a few services hides the shipped addresses of the others.
TEST_F(AddressBook, AddressBookFileReplacesTheShippedText) {
    const struct {
        const char* conteudo;  // none: no file
        bool doArquivo;
    } casos[] = {
        {nullptr, false},
        {"", false},
        {"; own addresses\r\n[NFe_AN_P]\r\nRecepcaoEvento_1.00=https://arquivo/evento\r\n", true},
    };
    for (const auto& c : casos) {
        PastaTemporaria pasta;
        if (c.conteudo)
            pasta.Criar("enderecos.ini", c.conteudo);
        // A new component for each row, because the address text is loaded once and would not
        // follow the next path.
        TVornNFe nfe;
        nfe.Configuracoes().Arquivos().SetIniServicos(pasta.Caminho() + "enderecos.ini");
        double versao = 1.00;
        AnsiString url;
        nfe.LerServicoDeParams("NFe_AN_P", "RecepcaoEvento", versao, url);
        const AnsiString esperada = c.doArquivo
                                        ? "https://arquivo/evento"
                                        : TextoEmbutido().ReadString("NFe_AN_P", "RecepcaoEvento_1.00", "");
        EXPECT_EQ(url, esperada) << (c.conteudo ? c.conteudo : "(none)");
        // Entirely: nothing of the shipped text is left beside the file's.
        EXPECT_EQ(nfe.ArquivoServicos().SectionExists("NFe_RS_P"), !c.doArquivo);
    }
}

// The file exists and would answer, but Params already has lines when the first lookup loads the
// text, and nothing is read over them. Lines come before the file, and the file before the
// embedded text.
TEST_F(AddressBook, LinesGivenBeforeTheFirstLookupReplaceFileAndShippedText) {
    PastaTemporaria pasta;
    pasta.Criar("enderecos.ini", "[NFe_AN_P]\nRecepcaoEvento_1.00=https://arquivo\n");
    Nfe.Configuracoes().Arquivos().SetIniServicos(pasta.Caminho() + "enderecos.ini");
    UsarTexto("[NFe_AN_P]\nRecepcaoEvento_1.00=https://linhas\n");
    EXPECT_EQ(Nfe.LerURLDeParams("NFe", "AN", taProducao, "RecepcaoEvento", 3.10), "https://linhas");
    EXPECT_FALSE(Nfe.ArquivoServicos().SectionExists("NFe_RS_P"));
}

// TVornDFe by itself knows no schema names, so a lookup returns the version of the address book
// without one from a schema file. Its address lines have to be supplied, as it has no embedded
// text either.
TEST(AddressBookCore, HasNoSchemaNamesAndNoShippedText) {
    PastaTemporaria vazia;
    TVornDFe core;
    core.Configuracoes().Arquivos().SetPathSchemas(vazia.Caminho());
    core.Configuracoes().WebServices().Params = Linhas("[NFe_AN_P]\nRecepcaoEvento_1.00=https://evento\n");
    EXPECT_EQ(core.GetNomeSchema("RecepcaoEvento"), "");
    // No schema name, so the empty schema folder is never listed.
    EXPECT_DOUBLE_EQ(core.LerVersaoDeParams("NFe", "AN", taProducao, "RecepcaoEvento", 3.10), 1.00);
    EXPECT_EQ(core.LerURLDeParams("NFe", "AN", taProducao, "RecepcaoEvento", 3.10), "https://evento");

    // The core's resource name has no embedded text and no file beside the program.
    TVornDFe semTexto;
    // A second component is used because the first already holds lines, which would spare it the
    // search for a text.
    EXPECT_THROW(semTexto.LerParamsIni(true), std::runtime_error);
}

// Runs only inside a copy of this program placed beside an address-book file (next test).
TEST(AddressBookProgramFolder, DISABLED_ReadsTheFileBesideTheProgram) {
    // Confirms that the copy takes its own folder as the program folder, on which the two defaults
    // used below depend.
    EXPECT_EQ(U(PastaDoPrograma()), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
    TVornNFe nfe;
    double versao = 1.00;
    AnsiString url;
    // No path is set here, so the default of IniServicos must lead to the file that the next test
    // has placed beside the copy.
    nfe.LerServicoDeParams("NFe_AN_P", "RecepcaoEvento", versao, url);
    EXPECT_EQ(url, "https://pasta-do-programa/evento");
    EXPECT_FALSE(nfe.ArquivoServicos().SectionExists("NFe_RS_P"));
    // The default PathSalvar is the program folder's Docs.
    EXPECT_TRUE(nfe.Gravar("salvo.xml", "<a/>"));
}

// A copy of the program in a folder of its own, so that the file never reaches the other tests that
// run from the build's program folder at the same time; once more in a folder named with accents.
TEST(AddressBookProgramFolder, FileBesideTheProgramReplacesTheShippedText) {
    for (const char* subpasta : {"", "Programação São João"}) {
        SCOPED_TRACE(subpasta);
        const PastaTemporaria pasta(PastaDoPrograma());
        // With an empty subpasta this is the temporary folder itself, and create_directories
        // accepts that it exists.
        const fs::path folder = fs::path(pasta.Caminho()) / subpasta;
        fs::create_directories(folder);
        const fs::path programa = folder / "programa";
        // The file is copied and not linked symbolically, since /proc/self/exe would lead through
        // such a link back to the original program's folder.
        fs::copy_file("/proc/self/exe", programa);
        // Adds the right to execute and leaves the other permissions as they are.
        fs::permissions(programa, fs::perms::owner_exec, fs::perm_options::add);
        // The stream is a temporary object, so the file is complete and closed before the copy is
        // started.
        std::ofstream(folder / "VornNFeServicos.ini", std::ios::binary)
            << "[NFe_AN_P]\nRecepcaoEvento_1.00=https://pasta-do-programa/evento\n";

        // The single quotes hold a path with blanks together in the shell. The first option is
        // needed because gtest skips tests named DISABLED_, and 2>&1 brings error messages into
        // the text shown on failure.
        const std::string comando =
            "'" + programa.string() +
            "' --gtest_also_run_disabled_tests"
            " --gtest_filter=AddressBookProgramFolder.DISABLED_ReadsTheFileBesideTheProgram 2>&1";
        // Owning the pipe this way closes it and waits for the program even if the ASSERT or an
        // exception ends the test early.
        std::unique_ptr<FILE, int (*)(FILE*)> saida(::popen(comando.c_str(), "r"), ::pclose);
        ASSERT_NE(saida, nullptr);
        std::string texto;
        std::array<char, 4096> bloco;
        // Reads until fread returns 0. The output must be taken before pclose: a program that
        // fills the pipe would wait for a reader, or fail when writing to a closed one.
        while (const std::size_t lidos = std::fread(bloco.data(), 1, bloco.size(), saida.get()))
            texto.append(bloco.data(), lidos);
        // release() hands the pipe over, so pclose is not called a second time when saida goes out
        // of scope. A result of 0 means the copy ended without failures.
        EXPECT_EQ(::pclose(saida.release()), 0) << texto;
        // A filter that matches no test can also end with 0, so the report must say that exactly
        // one test passed.
        EXPECT_NE(texto.find("[  PASSED  ] 1 test."), std::string::npos) << texto;
        // Seen from outside, the file saved by the copy lies in Docs under the copy's own folder,
        // not under the folder of this program.
        EXPECT_TRUE(fs::is_regular_file(folder / "Docs" / "salvo.xml"));
    }
}

// Goes from layout to service name and schema, and then back from the name. Three event layouts
// share RecepcaoEvento, so the way back cannot return the layout started from in each case, and
// just its name is compared.
TEST(ServiceLayouts, ServiceNameAndSchemaOfEachLayout) {
    const struct {
        TLayoutServico layout;
        const char* servico;
        TSchemaNFe schema;
    } casos[] = {
        {loRecepcao, "NfeRecepcao", schNfe},
        {loRetRecepcao, "NfeRetRecepcao", schconsReciNFe},
        {loCancelamento, "NfeCancelamento", schcancNFe},
        {loInutilizacao, "NfeInutilizacao", schInutNFe},
        {loConsulta, "NfeConsultaProtocolo", schconsSitNFe},
        {loStatusServico, "NfeStatusServico", schconsStatServ},
        {loConsultaCadastro, "NfeConsultaCadastro", schconsCad},
        {loEventoExtra, "RecepcaoEvento", schenvEvento},
        {loEvento, "RecepcaoEvento", schenvEvento},
        {loEventoAN, "RecepcaoEvento", schenvEvento},
        {loConsultaDest, "NfeConsultaDest", schconsNFeDest},
        {loDownload, "NfeDownloadNF", schdownloadNFe},
        {loAutorizacao, "NfeAutorizacao", schNfe},
        {loRetAutorizacao, "NfeRetAutorizacao", schretEnviNFe},
        {loAdministrarCSC, "AdministrarCSCNFCe", schadmCscNFCe},
        {loDistribuicaoDFe, "NFeDistribuicaoDFe", schdistDFeInt},
        {loEventoEPECNFCe, "EventoEPEC", scheventoEPEC},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(LayoutParaServico(c.layout), c.servico) << c.layout;
        EXPECT_EQ(LayoutParaSchema(c.layout), c.schema) << c.layout;
        // Starts as false, so the check passes only if the call sets it.
        bool ok = false;
        const TLayoutServico primeiro = ServicoParaLayout(c.servico, ok);
        EXPECT_TRUE(ok) << c.servico;
        // Shared names lead back to the lowest layout that carries them.
        EXPECT_LE(primeiro, c.layout) << c.servico;
        EXPECT_EQ(LayoutParaServico(primeiro), c.servico);
    }
    // The numbers just outside both ends of the table must give an empty name and schErro without
    // reading beyond it.
    for (const auto fora :
         {static_cast<TLayoutServico>(-1), static_cast<TLayoutServico>(loEventoEPECNFCe + 1)}) {
        EXPECT_EQ(LayoutParaServico(fora), "") << fora;
        EXPECT_EQ(LayoutParaSchema(fora), schErro) << fora;
    }
}

TEST(ServiceLayouts, ServiceNameToLayout) {
    // A name that is not found gives loRecepcao, which is also the proper answer for
    // "NfeRecepcao". A caller has to look at ok to tell the two apart. Letter case counts:
    // "NFeRetAutorizacao" fails although "NfeRetAutorizacao" is in the table.
    const struct {
        const char* servico;
        bool ok;
        TLayoutServico layout;
    } casos[] = {
        {"RecepcaoEvento", true, loEventoExtra},  {"NfeRecepcao", true, loRecepcao},
        {"NfeDownloadNF", true, loDownload},      {"recepcaoevento", false, loRecepcao},
        {"NFeRetAutorizacao", false, loRecepcao}, {"", false, loRecepcao},
    };
    for (const auto& c : casos) {
        // Starting from the opposite of the expected result shows that ok is written both when the
        // name is found and when it is not.
        bool ok = !c.ok;
        EXPECT_EQ(ServicoParaLayout(c.servico, ok), c.layout) << c.servico;
        EXPECT_EQ(ok, c.ok) << c.servico;
    }
}
