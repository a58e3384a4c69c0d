// Trusting the ICP-Brasil chain made easy: tarvix-cli trust import of the chain file as the authority
// publishes it, trust list, and a server of that chain refused with the fix until the import.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "security/VornDFeSSL.h"
#include "support/CliProgram.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"
#include "support/TlsTestServer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::RunCli;
using testsupport::TestPkiFile;

// The subject as import prints it after "Raiz: " and as list --json gives it, compared letter for
// letter, so the order CN, OU, O, C matters.
const std::string kRoot =
    "CN=Autoridade Certificadora Raiz Brasileira de Teste v1,OU=Instituto de Teste,O=ICP-Brasil,C=BR";
const std::string kIntermediate = "CN=AC Teste Servidores v1,OU=Instituto de Teste,O=ICP-Brasil,C=BR";

// Digests the whole certificate with SHA-256 and writes each byte as two uppercase hex digits,
// with a colon before every byte but the first. A byte 0x3F gives 3 from the shift and 15, or F,
// from the mask, so "3F". The tests compare this independent result with what the program prints.
std::string Fingerprint(const fs::path& Pem) {
    FILE* In = std::fopen(Pem.c_str(), "r");
    X509* Certificate = In ? PEM_read_X509(In, nullptr, nullptr, nullptr) : nullptr;
    if (In)
        std::fclose(In);
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Size = 0;
    X509_digest(Certificate, EVP_sha256(), Digest, &Size);
    X509_free(Certificate);
    std::string Text;
    const char* Hex = "0123456789ABCDEF";
    for (unsigned int i = 0; i < Size; ++i) {
        Text += (i ? ":" : "");
        Text += Hex[Digest[i] >> 4];
        Text += Hex[Digest[i] & 15];
    }
    return Text;
}

// The chain as a zip of loose files: the root in DER, the rest in PEM, with files that are no authority.
void MakeZip(const fs::path& Zip, const fs::path& Work) {
    // MakeZip returns void because the ASSERT macros need it. A failed one leaves only this
    // function, and the calling test goes on.
    const fs::path Der = Work / "raiz.cer";
    ASSERT_EQ(std::system(("openssl x509 -in '" + TestPkiFile("icp-root-ca.pem").string() +
                           "' -outform DER -out '" + Der.string() + "'")
                              .c_str()),
              0);
    int Error = 0;
    zip_t* Archive = zip_open(Zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    ASSERT_NE(Archive, nullptr);
    // Two of these belong to the ICP-Brasil chain as authorities. The server's own certificate and
    // the root of another chain are the two that the import test expects to be counted as ignored.
    const std::vector<std::pair<std::string, fs::path>> Entries = {
        {"cadeia/raiz.cer", Der},
        {"cadeia/ac-servidores.crt", TestPkiFile("icp-intermediate-ca.pem")},
        {"cadeia/servidor.crt", TestPkiFile("icp-server.pem")},
        {"outra/raiz.pem", TestPkiFile("root-ca.pem")},
    };
    for (const auto& [Name, File] : Entries) {
        // Start 0 and length -1 take the file to its end. libzip reads it only in zip_close, so
        // the DER file must stay in Work until then.
        zip_source_t* Source = zip_source_file(Archive, File.c_str(), 0, -1);
        ASSERT_NE(Source, nullptr);
        // On success the archive takes over the source, so it is not freed here. The call returns
        // the new entry's index, or -1 on failure.
        ASSERT_GE(zip_file_add(Archive, Name.c_str(), Source, ZIP_FL_ENC_UTF_8), 0);
    }
    static const char kReadMe[] = "Cadeia de teste\n";
    // The size drops the terminating null. The last argument 0 tells libzip not to free the
    // buffer, and being static it is still there when zip_close reads it.
    zip_source_t* Text = zip_source_buffer(Archive, kReadMe, sizeof kReadMe - 1, 0);
    ASSERT_NE(Text, nullptr);
    ASSERT_GE(zip_file_add(Archive, "LEIAME.txt", Text, ZIP_FL_ENC_UTF_8), 0);
    // Only here is the zip written to disk. The calls above just register entries, so an
    // unreadable source can also show up as a failure of this call.
    ASSERT_EQ(zip_close(Archive), 0);
}

// Each test gets its own Work folder, and Trust runs the program on a data home chosen by the
// caller. What one import stores is therefore seen only by later calls with the same DataHome.
class TrustCommand : public ::testing::Test {
protected:
    // Members are built before this body runs, so Work already has its path here.
    TrustCommand() { fs::create_directories(Work.Caminho()); }

    // Runs "trust" followed by Args in a child process. The data home goes in as an environment
    // variable of that run, which leaves this process's own environment as it was.
    Finished Trust(const fs::path& DataHome, const std::vector<std::string>& Args) {
        std::vector<std::string> Full = Args;
        Full.insert(Full.begin(), "trust");
        return RunCli(Full, {"XDG_DATA_HOME=" + DataHome.string()});
    }

    testsupport::PastaDeTeste Work{"trust"};
};

TEST_F(TrustCommand, ImportKeepsTheIcpBrasilAuthoritiesOfAZipOrAPemBundleAndShowsTheRoots) {
    const fs::path Zip = Work.Caminho() / "cadeia.zip";
    MakeZip(Zip, Work.Caminho());
    const std::string RootPrint = Fingerprint(TestPkiFile("icp-root-ca.pem"));
    // Both sources must give the same result: two authorities kept and two certificates ignored,
    // whatever the container.
    for (const fs::path& Source : {Zip, TestPkiFile("icp-chain-bundle.pem")}) {
        SCOPED_TRACE(Source.filename().string());
        // The extension without its dot names the folder, so "cadeia.zip" uses data-zip and the
        // bundle data-pem. With a shared folder the second import would find the first one's
        // authorities already there.
        const fs::path Data = Work.Caminho() / ("data-" + Source.extension().string().substr(1));
        const Finished Import = Trust(Data, {"import", Source.string()});
        EXPECT_EQ(Import.Exit, 0) << Import.Out << Import.Err;
        EXPECT_NE(Import.Out.find("Raiz: " + kRoot + "\n  SHA-256: " + RootPrint + "\n"), std::string::npos)
            << Import.Out;
        EXPECT_NE(
            Import.Out.find("2 autoridades confiáveis em " + (Data / "tarvix" / "icp-brasil.pem").string() +
                            "; 2 certificados ignorados"),
            std::string::npos)
            << Import.Out;

        const Finished List = Trust(Data, {"list", "--json"});
        EXPECT_EQ(List.Exit, 0) << List.Err;
        const auto Lines = testsupport::Lines(List.Out);
        // One JSON object per line, the root first. The checks below rely on that order.
        ASSERT_EQ(Lines.size(), 2u) << List.Out;
        const QJsonObject Root = QJsonDocument::fromJson(QByteArray::fromStdString(Lines[0])).object();
        const QJsonObject Intermediate =
            QJsonDocument::fromJson(QByteArray::fromStdString(Lines[1])).object();
        EXPECT_EQ(Root["kind"].toString().toStdString(), "root");
        EXPECT_EQ(Root["subject"].toString().toStdString(), kRoot);
        EXPECT_EQ(Root["sha256"].toString().toStdString(), RootPrint);
        EXPECT_EQ(Intermediate["kind"].toString().toStdString(), "intermediate");
        EXPECT_EQ(Intermediate["subject"].toString().toStdString(), kIntermediate);

        // Importing again keeps one copy of each.
        EXPECT_EQ(Trust(Data, {"import", Source.string()}).Exit, 0);
        EXPECT_EQ(testsupport::Lines(Trust(Data, {"list", "--json"}).Out).size(), 2u);
    }
}

// What the README and the manual page promise to find in the help.
TEST_F(TrustCommand, TheHelpNamesVerifyAndTrust) {
    const Finished Help = RunCli({"--help"}, {});
    EXPECT_EQ(Help.Exit, 0);
    EXPECT_NE(Help.Out.find("verify"), std::string::npos) << Help.Out;
    EXPECT_NE(Help.Out.find("trust"), std::string::npos) << Help.Out;
    // This local hides the fixture's method Trust until the end of the test, so the program is run
    // through RunCli directly.
    const Finished Trust = RunCli({"trust", "--help"}, {});
    EXPECT_EQ(Trust.Exit, 0);
    EXPECT_NE(Trust.Out.find("import"), std::string::npos) << Trust.Out;
    EXPECT_NE(Trust.Out.find("list"), std::string::npos) << Trust.Out;
    EXPECT_NE(RunCli({"verify", "--help"}, {}).Out.find("saída 0 só se todos conferirem"), std::string::npos);
}

// A bundle of authorities from another chain is refused as a whole: exit 2, the reason on the
// error stream, and no store file left behind.
TEST_F(TrustCommand, AFileWithoutAnIcpBrasilRootImportsNothing) {
    const fs::path Data = Work.Caminho() / "data";
    const Finished Import = Trust(Data, {"import", TestPkiFile("ca-bundle.pem").string()});
    EXPECT_EQ(Import.Exit, 2);
    EXPECT_NE(Import.Err.find("Nenhuma raiz da ICP-Brasil"), std::string::npos) << Import.Err;
    EXPECT_FALSE(fs::exists(Data / "tarvix" / "icp-brasil.pem"));
}

// In this process, whose data folder the import fills.
TEST_F(TrustCommand, AServerOfTheMissingChainIsRefusedWithTheFixAndConnectsAfterTheImport) {
    const fs::path Data = Work.Caminho() / "data";
    // TDFeSSL runs inside this process, not in a child, so the variable has to be set here. Trust
    // below gets the same folder, and that is how the import reaches the connections.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", Data.c_str(), 1), 0);
    testsupport::TServidor Servidor(std::make_unique<httplib::SSLServer>(
        TestPkiFile("icp-server-chain.pem").c_str(), TestPkiFile("icp-server.key").c_str()));
    const std::string Url = Servidor.URL("127.0.0.1", "/servico");
    // Builds a new TDFeSSL for each call, so nothing from a refused attempt is carried into the
    // attempt after the import.
    const auto Enviar = [&](TSSLHttpLib Transporte) {
        TDFeSSL SSL;
        SSL.SetUseCertificateHTTP(false);
        SSL.SetTimeOut(5000);
        SSL.SetSSLHttpLib(Transporte);
        return SSL.Enviar("<envelope/>", Url, "urn:acao");
    };
    // All four must connect after the import. The refusal loop below leaves out httpWinHttp, whose
    // message has no text to compare.
    const TSSLHttpLib Transportes[] = {httpOpenSSL, httpWinINet, httpWinHttp, httpIndy};

    // The WinHTTP stand-in words its failures by number only.
    for (const TSSLHttpLib Transporte : {httpOpenSSL, httpWinINet, httpIndy}) {
        SCOPED_TRACE(Transporte);
        std::string Mensagem;
        try {
            Enviar(Transporte);
            // This failure is not fatal, so the remaining transports are still tried. The empty
            // Mensagem then fails the two checks below as well.
            ADD_FAILURE() << "connected without the chain";
        } catch (const EVornDFeException& E) {
            // The exception carries ANSI text, while the literals it is compared with are UTF-8.
            Mensagem = AnsiParaUTF8(E.what());
        }
        // The search starts at "ervidor" so that the first letter may be upper or lower case. The
        // message must name the issuer of the server's certificate, which is the intermediate and
        // not the root.
        EXPECT_NE(Mensagem.find("ervidor 127.0.0.1 apresentou um certificado emitido por \"" + kIntermediate +
                                "\""),
                  std::string::npos)
            << Mensagem;
        EXPECT_NE(Mensagem.find("tarvix-cli trust import ARQUIVO"), std::string::npos) << Mensagem;
    }

    // The child writes into the folder this process already points to. Without a successful import
    // the loop below could only fail, hence the fatal check.
    ASSERT_EQ(Trust(Data, {"import", TestPkiFile("icp-chain-bundle.pem").string()}).Exit, 0);
    for (const TSSLHttpLib Transporte : Transportes) {
        SCOPED_TRACE(Transporte);
        EXPECT_NO_THROW(Enviar(Transporte));
    }
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
