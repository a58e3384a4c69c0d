// The companies file of an accounting office: what it takes, and the line it names for each mistake.
#include <stdlib.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "mailbox/Companies.h"

namespace {

namespace fs = std::filesystem;

// No such file is needed: ParseCompanies gets the text itself. The path is used to begin the error
// messages and to find the folder that relative paths start from.
const fs::path kFile = "/srv/escritorio/companies.conf";

// Turns the outcome into a text that can be compared, with "(no error)" for a file that is
// accepted. Any exception other than runtime_error passes through and fails the test.
std::string ErrorOf(const std::string& Text) {
    try {
        ParseCompanies(Text, kFile);
    } catch (const std::runtime_error& E) {
        return U(E.what());
    }
    return "(no error)";
}

TEST(Companies, ReadsEveryKeyWithCommentsDefaultsAndPathsFromTheFilesFolder) {
    // The text mixes the accepted spellings. A "#" inside a value belongs to it, as in
    // padaria#1.p12, while one after blanks starts a comment. The CNPJ may have punctuation, the
    // state may be in lower case, and blanks around "=" or before a key do not matter.
    const std::vector<TCompany> Companies = ParseCompanies(
        "# escritório\n"
        "\n"
        "[empresa \"Padaria Sol\"]\n"
        "cnpj = 48.730.561/0001-72\n"
        "certificate = pfx:certificados/padaria#1.p12   # the file's own folder\n"
        "secret = credential:padaria\n"
        "environment = homologation\n"
        "state = sp\n"
        "folder = notas/padaria\n"
        "; the branch, on the same certificate\n"
        "[empresa \"Padaria Sol - filial\"]\n"
        "  cnpj=48730561000253\n"
        "certificate = pfx:certificados/padaria#1.p12\n"
        "secret = credential:padaria\n"
        "environment = 2\n"
        "state = SP\n"
        "[empresa \"Mercado Lua\"]\n"
        "cnpj = 11222333000181\n"
        "certificate = token:0A001F\n"
        "secret = secret-service\n",
        kFile);
    ASSERT_EQ(Companies.size(), 3u);
    const TCompany& Padaria = Companies[0];
    EXPECT_EQ(Padaria.Name, "Padaria Sol");
    EXPECT_EQ(Padaria.CNPJ, "48730561000172");
    EXPECT_EQ(Padaria.Certificate, TCertificateKind::Pkcs12File);
    EXPECT_EQ(Padaria.CertificateValue, "/srv/escritorio/certificados/padaria#1.p12");
    EXPECT_EQ(Padaria.Secret, TSecretKind::Credential);
    EXPECT_EQ(Padaria.CredentialName, "padaria");
    EXPECT_EQ(Padaria.Environment, 2);
    EXPECT_EQ(Padaria.State, "SP");
    EXPECT_EQ(Padaria.Folder, "/srv/escritorio/notas/padaria");
    EXPECT_EQ(Padaria.Line, 3);
    // The branch shares the head office's session; another certificate does not.
    EXPECT_EQ(Companies[1].CertificateKey(), Padaria.CertificateKey());
    const TCompany& Mercado = Companies[2];
    EXPECT_NE(Mercado.CertificateKey(), Padaria.CertificateKey());
    EXPECT_EQ(Mercado.Certificate, TCertificateKind::Token);
    EXPECT_EQ(Mercado.CertificateValue, "0A001F");
    EXPECT_EQ(Mercado.Secret, TSecretKind::SecretService);
    // The section gives no environment, state or folder: the environment becomes 1 and the other
    // two stay empty.
    EXPECT_EQ(Mercado.Environment, 1);
    EXPECT_TRUE(Mercado.State.empty());
    EXPECT_TRUE(Mercado.Folder.empty());
}

TEST(Companies, EachMistakeNamesItsLine) {
    const std::string Head = "[empresa \"A\"]\ncnpj = 48730561000172\ncertificate = serial:0A001F\n";
    const struct {
        const char* Name;
        std::string Text;
        std::string Message;
    } Cases[] = {
        {"empty file", "# nada\n", ":1: nenhuma empresa"},
        {"key before any section", "cnpj = 48730561000172\n", ":1: cnpj fora de uma seção"},
        {"section of another kind", "[company \"A\"]\n", ":1: seção deve ser [empresa \"NOME\"]"},
        {"section without a name", "[empresa \"\"]\n", ":1: seção deve ser"},
        {"no equals sign", Head + "state SP\n", ":4: esperava chave = valor"},
        {"unknown key", Head + "estado = SP\n", ":4: chave desconhecida: estado"},
        {"value missing", Head + "state =\n", ":4: state sem valor"},
        {"password refused", Head + "password = 1234\n", ":4: a senha não vai neste arquivo"},
        {"senha refused", Head + "senha = 1234\n", ":4: a senha não vai neste arquivo"},
        {"check digit", "[empresa \"A\"]\ncnpj = 48730561000173\n", ":2: CNPJ inválido: 48730561000173"},
        {"a CPF is no CNPJ", "[empresa \"A\"]\ncnpj = 30518726444\n", ":2: CNPJ inválido"},
        {"certificate kind", Head + "certificate = arquivo:/a.p12\n", ":4: certificate deve ser serial:"},
        {"certificate without a value", Head + "certificate = pfx:\n", ":4: certificate pfx: sem arquivo"},
        {"secret kind", Head + "secret = keyring\n", ":4: secret deve ser secret-service"},
        {"credential as a path", Head + "secret = credential:../senha\n",
         ":4: credential: precisa de um nome"},
        {"environment", Head + "environment = test\n", ":4: environment deve ser"},
        {"state", Head + "state = XX\n", ":4: UF desconhecida: XX"},
        {"cnpj missing", "[empresa \"A\"]\ncertificate = serial:1\n[empresa \"B\"]\n",
         ":1: empresa \"A\" sem cnpj"},
        {"certificate missing", "\n[empresa \"A\"]\ncnpj = 48730561000172\n",
         ":2: empresa \"A\" sem certificate"},
        {"token without its PIN", "[empresa \"A\"]\ncnpj = 48730561000172\ncertificate = token:1\n",
         ":1: empresa \"A\": o token precisa do PIN"},
        {"store certificate with a secret", Head + "secret = secret-service\n",
         ":1: empresa \"A\": um certificado"},
        {"the same CNPJ twice", Head + "\n[empresa \"B\"]\ncnpj = 48730561000172\ncertificate = serial:2\n",
         ":5: CNPJ 48730561000172 repetido no mesmo ambiente (também na linha 1)"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Error = ErrorOf(Case.Text);
        // Just the beginning is compared, so the rest of a message can be reworded freely. An
        // accepted text gives "(no error)", which does not start with the path and therefore fails
        // too.
        EXPECT_TRUE(Error.starts_with(kFile.string() + Case.Message)) << Error;
    }
    // The same CNPJ in the other environment is another state file, so it is allowed.
    EXPECT_EQ(ErrorOf(Head + "[empresa \"B\"]\ncnpj = 48730561000172\ncertificate = serial:2\n"
                             "environment = homologation\n"),
              "(no error)");
}

TEST(Companies, TheDefaultFileFollowsXdgConfigHome) {
    const char* Saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, because the pointers from getenv may not stay valid after
    // it. From then on, Saved serves only to tell whether the variable was set.
    const std::string Before = Saved ? Saved : "", Home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/conf", 1);
    EXPECT_EQ(DefaultCompaniesFile(), "/tmp/conf/tarvix/companies.conf");
    // A relative one is ignored, as the XDG rules say.
    ::setenv("XDG_CONFIG_HOME", "conf", 1);
    ::setenv("HOME", "/home/contador", 1);
    // With the relative value passed over, the folder is .config under HOME, which is why HOME is
    // set to a known path as well.
    EXPECT_EQ(DefaultCompaniesFile(), "/home/contador/.config/tarvix/companies.conf");
    ::setenv("HOME", Home.c_str(), 1);
    // A variable that was not set is removed again, not left behind as an empty one.
    if (Saved)
        ::setenv("XDG_CONFIG_HOME", Before.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Companies, AMissingFileSaysWhereItWasLookedFor) {
    try {
        LoadCompanies("/nonexistent/companies.conf");
        // Reached when LoadCompanies returns normally, which would mean that a missing file was
        // taken for an empty list.
        FAIL();
    } catch (const std::runtime_error& E) {
        EXPECT_NE(U(E.what()).find("/nonexistent/companies.conf"), std::string::npos) << E.what();
    }
}

}  // namespace
