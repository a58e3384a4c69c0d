/*
 * Checks how the OpenSSL back-end loads certificates, fills the certificate record, hashes and
 * signs, mostly driven through the TDFeSSL facade. The fixture selects the library and the
 * password; a test then names a source, a path or the PFX bytes, and triggers the load directly or
 * through a reader that loads on demand. Expected values come from constants or from the PEM twin
 * of the same certificate, read without the class under test. Several tests also check that
 * unloading or a failed load leaves neither a key nor a filled record behind.
 */
#include "security/VornDFeOpenSSL.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "support/TestPki.h"

namespace {

using testsupport::TestPkiFile;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string and
// no error, so the fault shows only in the later comparison.
AnsiString LerArquivo(const std::filesystem::path& Arquivo) {
    std::ifstream Entrada(Arquivo, std::ios::binary);
    return AnsiString(std::istreambuf_iterator<char>(Entrada), std::istreambuf_iterator<char>());
}

// The PEM body is the DER in Base64, cut into lines.
AnsiString DerBase64DoPem(const std::string& NomePem) {
    AnsiString Base64;
    std::istringstream Linhas(LerArquivo(TestPkiFile(NomePem)));
    for (std::string Linha; std::getline(Linhas, Linha);) {
        // Drops the BEGIN and END lines; getline has already removed the line ends, which leaves
        // one unbroken Base64 text. The file must hold a single block, since a second one would be
        // joined to the first.
        if (!Linha.starts_with("-----")) {
            Base64 += Linha;
        }
    }
    return Base64;
}

class OpenSSLTest : public ::testing::Test {
protected:
    OpenSSLTest() {
        SSL.SetSSLCryptLib(cryOpenSSL);
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
    }

    // Casting to a reference throws std::bad_cast when another back-end is installed, so a wrong
    // class ends the test instead of yielding a null pointer.
    TDFeOpenSSL& Cripto() { return dynamic_cast<TDFeOpenSSL&>(SSL.SSLCryptClass()); }

    // The message of the EVornDFeException that loading raises; empty when it loads.
    std::string FalhaAoCarregar() {
        try {
            // Calls the back-end itself and not CarregarCertificadoSeNecessario, so the facade has
            // no say in whether a load is needed.
            SSL.SSLCryptClass().CarregarCertificado();
        } catch (const EVornDFeException& E) {
            return E.what();
        }
        return "";
    }

    TDFeSSL SSL;
};

TEST_F(OpenSSLTest, TheFacadeCreatesItForCryOpenSSL) {
    EXPECT_EQ(SSL.SSLCryptClass().ClassName(), "TDFeOpenSSL");
    // A try block is used in place of EXPECT_THROW because the text has to be compared as well.
    // FAIL leaves the test at once if the call returns.
    try {
        SSL.SelecionarCertificado();
        FAIL() << "no selection dialog expected";
    } catch (const EVornDFeException& E) {
        EXPECT_EQ(std::string(E.what()), A("\"SelecionarCertificado\" não suportado em: TDFeOpenSSL"));
    }
}

TEST_F(OpenSSLTest, LoadsTheFileIntoDadosPFXAndFillsTheRecord) {
    SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
    SSL.CarregarCertificadoSeNecessario();

    ASSERT_TRUE(SSL.CertificadoLido());
    // Loading from a path also leaves the file's bytes in DadosPFX.
    EXPECT_EQ(SSL.DadosPFX(), LerArquivo(TestPkiFile("company.p12")));
    const TDadosCertificado& Dados = SSL.DadosCertificado();
    // The serial 0A 00 1F keeps its zero byte.
    EXPECT_EQ(Dados.NumeroSerie, "0A001F");
    EXPECT_EQ(Dados.SubjectName(),
              "C=BR, O=Tarvix Test, OU=Test Clients, CN=EMPRESA DE TESTE LTDA:48730561000172");
    // The common name is "EMPRESA DE TESTE LTDA:48730561000172"; the part before the colon becomes
    // RazaoSocial.
    EXPECT_EQ(Dados.RazaoSocial, "EMPRESA DE TESTE LTDA");
    EXPECT_EQ(Dados.CNPJ, testsupport::kTestPkiCNPJ);
    EXPECT_EQ(Dados.IssuerName(), "C=BR, O=Tarvix Test, OU=Test Root, CN=Tarvix Test Intermediate CA");
    EXPECT_EQ(Dados.Certificadora, "Tarvix Test Intermediate CA");
    EXPECT_EQ(Dados.CertificadoDERBase64, DerBase64DoPem("company.pem"));
    EXPECT_EQ(Dados.Tipo, tcDesconhecido);
    EXPECT_NE(Cripto().PrivateKey(), nullptr);
    EXPECT_NE(Cripto().Certificate(), nullptr);

    // Key, certificate and record have to go together, otherwise a reader could report data of a
    // certificate that can no longer sign.
    SSL.DescarregarCertificado();
    EXPECT_EQ(Cripto().PrivateKey(), nullptr);
    EXPECT_EQ(Cripto().Certificate(), nullptr);
    EXPECT_EQ(SSL.DadosCertificado().NumeroSerie, "");
}

TEST_F(OpenSSLTest, LoadsAFileInAnAccentedFolder) {
    const std::filesystem::path Pasta = std::filesystem::path(testing::TempDir()) / "Certificados de Ação";
    std::filesystem::create_directories(Pasta);
    // Overwriting lets the test run again when an interrupted run has left the folder behind.
    std::filesystem::copy_file(TestPkiFile("company.p12"), Pasta / "empresa.p12",
                               std::filesystem::copy_options::overwrite_existing);
    // The folder was created under its system name, but the facade is given the path in the
    // component's own text, converted by A(). The load succeeds only if the back-end converts it
    // back before opening the file.
    SSL.SetArquivoPFX(A(Pasta.string()) + "/empresa.p12");
    SSL.CarregarCertificadoSeNecessario();
    EXPECT_TRUE(SSL.CertificadoLido());
    EXPECT_EQ(SSL.DadosCertificado().CNPJ, testsupport::kTestPkiCNPJ);
    std::filesystem::remove_all(Pasta);
}

struct RegistroEsperado {
    const char* Pfx;
    std::string RazaoSocial;
    std::string Documento;
    TDateTime Vencimento;  // zero: not checked here, the date is relative to the PKI's creation
};

TEST_F(OpenSSLTest, RecordOfEachKindOfCertificate) {
    // One of the cases has long expired and must load like the others: reading a certificate does
    // not depend on its dates.
    const RegistroEsperado Casos[] = {
        // CNPJ only in otherName 2.16.76.1.3.3; an accented UTF-8 name prints as 8-bit text.
        {"company-san.p12", A("INDÚSTRIA SEM CNPJ NO NOME LTDA"), std::string(testsupport::kTestPkiCNPJ), {}},
        // Person: the CPF from characters 9-19 of otherName 2.16.76.1.3.1; a UTCTime not-after.
        {"person.p12", "PESSOA DE TESTE", std::string(testsupport::kTestPkiCPF),
         EncodeDateTime(2030, 12, 31, 23, 59, 59)},
        {"expired.p12", "EMPRESA VENCIDA LTDA", std::string(testsupport::kTestPkiCNPJ),
         EncodeDateTime(2021, 1, 1, 0, 0, 0)},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Pfx);
        // A new path unloads the certificate of the previous round, which is why one facade can
        // serve all the cases.
        SSL.SetArquivoPFX(TestPkiFile(Caso.Pfx).string());
        SSL.CarregarCertificadoSeNecessario();
        EXPECT_EQ(SSL.DadosCertificado().RazaoSocial, Caso.RazaoSocial);
        // For a person this reader returns the CPF, despite its name.
        EXPECT_EQ(SSL.CNPJCertificado(), Caso.Documento);
        if (Caso.Vencimento.Value != 0) {
            // Comparing text down to the millisecond makes a mismatch readable and ignores any
            // smaller difference between the two values.
            EXPECT_EQ(FormatarDataHora(SSL.ValidadeCertificado(), "yyyy-mm-dd hh:nn:ss.zzz"),
                      FormatarDataHora(Caso.Vencimento, "yyyy-mm-dd hh:nn:ss.zzz"));
        }
    }
}

TEST_F(OpenSSLTest, ValidityIsTheNotAfterInUtc) {
    SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
    const std::unique_ptr<FILE, int (*)(FILE*)> Pem(fopen(TestPkiFile("company.pem").c_str(), "r"), fclose);
    ASSERT_TRUE(Pem);
    // The ASSERT lines can leave the test early, so both the file and the certificate are held by
    // pointers that release them.
    const std::unique_ptr<X509, void (*)(X509*)> Certificado(
        PEM_read_X509(Pem.get(), nullptr, nullptr, nullptr), X509_free);
    ASSERT_TRUE(Certificado);
    tm Fim{};
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(Certificado.get()), &Fim), 1);

    // A tm counts years from 1900 and months from 0, so 130 and 11 stand for December 2030. No
    // load is requested beforehand; ValidadeCertificado triggers it.
    EXPECT_EQ(SSL.ValidadeCertificado(), EncodeDateTime(Fim.tm_year + 1900, Fim.tm_mon + 1, Fim.tm_mday,
                                                        Fim.tm_hour, Fim.tm_min, Fim.tm_sec));
}

TEST_F(OpenSSLTest, LoadsFromDadosPFXWithoutAFile) {
    const AnsiString Bytes = LerArquivo(TestPkiFile("company.p12"));
    SSL.SetDadosPFX(Bytes);
    EXPECT_EQ(FalhaAoCarregar(), "");
    EXPECT_EQ(SSL.DadosCertificado().NumeroSerie, "0A001F");

    // A missing file with bytes at hand: the bytes load.
    SSL.SetArquivoPFX("/nonexistent/company.p12");
    SSL.SetDadosPFX(Bytes);
    EXPECT_EQ(FalhaAoCarregar(), "");
    EXPECT_TRUE(SSL.CertificadoLido());
}

TEST_F(OpenSSLTest, AUsableFileWinsOverHeldBytes) {
    SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
    SSL.SetDadosPFX(LerArquivo(TestPkiFile("person.p12")));
    EXPECT_EQ(FalhaAoCarregar(), "");
    // This is the serial of company.p12; person.p12 has 22. The bytes held before are replaced by
    // those of the file, as the next check shows.
    EXPECT_EQ(SSL.DadosCertificado().NumeroSerie, "0A001F");
    EXPECT_EQ(SSL.DadosPFX(), LerArquivo(TestPkiFile("company.p12")));
}

TEST_F(OpenSSLTest, LoadFailuresNameTheCause) {
    const auto Vazio = testing::TempDir() + "empty.p12";
    // Opening the stream for writing is enough to create a file of zero bytes.
    std::ofstream(Vazio, std::ios::binary).flush();
    struct Caso {
        const char* Nome;
        // Runs after the library and a password have been set, so a case can override the
        // password.
        std::function<void(TDFeSSL&)> Preparar;
        std::string Mensagem;
    };
    // A missing file and an empty one give different texts. A wrong password and bytes that are no
    // PKCS#12 share one, which is why that text says only "Provavelmente".
    const Caso Casos[] = {
        {"nothing set", [](TDFeSSL&) {},
         A("Certificado não informado.\r\nUtilize \"ArquivoPFX\" ou \"DadosPFX\"")},
        {"serial number only", [](TDFeSSL& S) { S.SetNumeroSerie("0A001F"); },
         A("TDFeOpenSSL não suporta carga de Certificado pelo número de série.\r\n"
           "Utilize \"ArquivoPFX\" ou \"DadosPFX\"")},
        {"missing file", [](TDFeSSL& S) { S.SetArquivoPFX("/nonexistent/a.p12"); },
         A("Arquivo: /nonexistent/a.p12 não encontrado, e DadosPFX não informado")},
        {"empty file", [&Vazio](TDFeSSL& S) { S.SetArquivoPFX(Vazio); }, "Erro ao Carregar Certificado"},
        {"wrong password",
         [](TDFeSSL& S) {
             S.SetArquivoPFX(TestPkiFile("company.p12").string());
             S.SetSenha("4321");
         },
         A("Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada")},
        {"not PKCS#12", [](TDFeSSL& S) { S.SetDadosPFX("not a PKCS#12 file"); },
         A("Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada")},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Nome);
        // A new facade for each case, so that no source or password is carried over from the one
        // before.
        TDFeSSL Outro;
        Outro.SetSSLCryptLib(cryOpenSSL);
        Outro.SetSenha("1234");
        C.Preparar(Outro);
        try {
            Outro.CarregarCertificadoSeNecessario();
            // ADD_FAILURE and not FAIL, so that the remaining cases still run and the temporary
            // file is removed at the end.
            ADD_FAILURE() << "loaded";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(std::string(E.what()), C.Mensagem);
        }
        // A failed load must not leave half a certificate: no loaded flag, no record and no key.
        EXPECT_FALSE(Outro.CertificadoLido());
        EXPECT_EQ(Outro.DadosCertificado().NumeroSerie, "");
        EXPECT_EQ(dynamic_cast<TDFeOpenSSL&>(Outro.SSLCryptClass()).PrivateKey(), nullptr);
    }
    std::filesystem::remove(Vazio);
}

TEST_F(OpenSSLTest, PublicCertificateLoadsWithoutKey) {
    SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
    SSL.CarregarCertificadoSeNecessario();

    ASSERT_TRUE(SSL.CarregarCertificadoPublico(DerBase64DoPem("person.pem")));
    // The certificate with its key has been dropped. A public one fills the record but does not
    // count as loaded, since nothing can be signed with it.
    EXPECT_FALSE(SSL.CertificadoLido());
    EXPECT_EQ(Cripto().PrivateKey(), nullptr);
    EXPECT_EQ(SSL.DadosCertificado().NumeroSerie, "22");
    EXPECT_EQ(SSL.DadosCertificado().CNPJ, testsupport::kTestPkiCPF);
    EXPECT_EQ(SSL.DadosCertificado().CertificadoDERBase64, DerBase64DoPem("person.pem"));

    // Rejected input gives false and no exception, and the record of the certificate read before
    // is emptied too.
    EXPECT_FALSE(SSL.CarregarCertificadoPublico("bm90IGEgY2VydGlmaWNhdGU="));
    EXPECT_FALSE(SSL.CarregarCertificadoPublico("#not Base64#"));
    EXPECT_EQ(SSL.DadosCertificado().NumeroSerie, "");
}

TEST_F(OpenSSLTest, CalcHashGivesTheDigestOfTheWholeStream) {
    // 70000 is 2 x 32768 + 4464, so the last block is a short one and a loop that dropped it would
    // give another digest.
    const std::string Grande(70000, 'x');  // more than two blocks of 32768
    struct Caso {
        TSSLDgst Resumo;
        std::string Dados;
        std::string Hex;
    };
    // The first case shows that an empty stream is no error: it has a digest of its own.
    const Caso Casos[] = {
        {dgstSHA1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {dgstSHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {dgstMD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {dgstSHA256, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {dgstSHA512, "abc",
         "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
         "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
        {dgstSHA1, Grande, "C470329CC624DC097102EB4FC87A0ECFDF013186"},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Hex);
        std::istringstream Fluxo(C.Dados);
        Fluxo.seekg(0, std::ios::end);  // read from position 0 whatever the stream's position
        // CalcHash returns raw bytes, so they are turned into hex for the comparison.
        EXPECT_EQ(TextoParaHex(SSL.SSLCryptClass().CalcHash(Fluxo, C.Resumo, false)), C.Hex);
    }
    // A plain digest needs no key, so none of the cases may have triggered a load.
    EXPECT_FALSE(SSL.CertificadoLido());
}

TEST_F(OpenSSLTest, CalcHashSignsWithTheKeyLoadingItFirst) {
    SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
    const std::string Dados = "<infEvento Id=\"ID1\">conteudo</infEvento>";
    std::istringstream Fluxo(Dados);

    // Nothing has been loaded at this point; asking for a signature is what brings the key in.
    const AnsiString Assinatura = SSL.SSLCryptClass().CalcHash(Fluxo, dgstSHA256, true);

    ASSERT_TRUE(SSL.CertificadoLido());
    // 256 bytes are 2048 bits, the length of a signature made with an RSA key of that size.
    ASSERT_EQ(Assinatura.size(), 256u);
    // Borrowed from the certificate: it must not be freed and is valid only while the certificate
    // stays loaded.
    EVP_PKEY* Publica = X509_get0_pubkey(Cripto().Certificate());
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> Ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The verifier hashes the data itself, so it is given the text and not a digest. A result of 1
    // means a match; a mismatch gives 0 and other errors a negative value, so testing for non-zero
    // would not do.
    ASSERT_EQ(EVP_DigestVerifyInit(Ctx.get(), nullptr, EVP_sha256(), nullptr, Publica), 1);
    EXPECT_EQ(EVP_DigestVerify(Ctx.get(), reinterpret_cast<const unsigned char*>(Assinatura.data()),
                               Assinatura.size(), reinterpret_cast<const unsigned char*>(Dados.data()),
                               Dados.size()),
              1);
}

TEST_F(OpenSSLTest, CalcHashFailsForADigestTheLibraryLacks) {
    std::istringstream Fluxo("abc");
    // Default OpenSSL builds leave MD2 out. The failure has to surface as the component's own
    // exception and not as an empty digest.
    EXPECT_THROW(SSL.SSLCryptClass().CalcHash(Fluxo, dgstMD2, false), EVornDFeException);
}

}  // namespace
