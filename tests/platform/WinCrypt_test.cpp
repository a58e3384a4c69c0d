/*
 * Exercises CryptoAPI-style calls over test certificates: names as text, decoded extensions, and
 * stores opened by name. What a store holds depends on the process-wide sources set beforehand,
 * which may point to NSS databases or a PKCS#11 module, so the store tests save those sources
 * first and put them back at the end. The last test drives the text prompt for choosing a
 * certificate through string streams.
 */
#include "platform/WinCrypt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/pem.h>

#include "platform/Capicom.h"
#include "platform/CryptUI.h"
#include "platform/Text.h"
#include "support/CertificateStores.h"
#include "support/TestPki.h"

namespace {

using namespace wincrypt;
using testsupport::TestPkiFile;

// Turns a PEM test file into a certificate context by way of its DER bytes. i2d_X509 allocates the
// output itself because Der starts out null, which is why OPENSSL_free has to release it.
CertContextPtr ContextoDoPem(const std::string& Nome) {
    std::unique_ptr<FILE, decltype(&std::fclose)> Arquivo(std::fopen(TestPkiFile(Nome).c_str(), "r"),
                                                          std::fclose);
    X509* Certificado = PEM_read_X509(Arquivo.get(), nullptr, nullptr, nullptr);
    unsigned char* Der = nullptr;
    const int n = i2d_X509(Certificado, &Der);
    CertContextPtr Contexto(CertCreateCertificateContext(X509_ASN_ENCODING, Der, static_cast<DWORD>(n)));
    OPENSSL_free(Der);
    X509_free(Certificado);
    return Contexto;
}

// Tamanho is the buffer size with the terminating zero included. A result of 0 characters becomes
// "?", which matches none of the expected names.
std::string Nome(PCCERT_CONTEXT Contexto, NameOf Qual, DWORD Tamanho = 1024) {
    std::vector<char> Texto(Tamanho);
    return CertNameToStrA(0, Contexto, Qual, CERT_X500_NAME_STR, Texto.data(), Tamanho) ? Texto.data() : "?";
}

TEST(CertNameToStr, MostSpecificFirstInTheCodePageAndCutToTheBuffer) {
    const auto Empresa = ContextoDoPem("company.pem");
    EXPECT_EQ(Nome(Empresa.get(), NameOf::Subject),
              "CN=EMPRESA DE TESTE LTDA:48730561000172, OU=Test Clients, O=Tarvix Test, C=BR");
    EXPECT_EQ(Nome(ContextoDoPem("company-san.pem").get(), NameOf::Subject),
              A("CN=INDÚSTRIA SEM CNPJ NO NOME LTDA, OU=Test Clients, O=Tarvix Test, C=BR"));
    // Nine bytes leave room for eight characters and the terminator, so the issuer's name is cut
    // to "CN=Tarvi".
    EXPECT_EQ(Nome(Empresa.get(), NameOf::Issuer, 9), "CN=Tarvi");
    // With no buffer the call answers the size needed, terminator included, hence the + 1.
    EXPECT_EQ(CertNameToStrA(0, Empresa.get(), NameOf::Issuer, CERT_X500_NAME_STR, nullptr, 0),
              Nome(Empresa.get(), NameOf::Issuer).size() + 1);
}

TEST(CryptDecodeObject, OtherNamesOfTheAlternativeNameInTheCallersBuffer) {
    const auto Empresa = ContextoDoPem("company-san.pem");
    const CERT_EXTENSION* San = CertFindExtension(szOID_SUBJECT_ALT_NAME2, Empresa.get());
    ASSERT_NE(San, nullptr);
    // The usual two calls: a null buffer asks for the size, and a second call fills a buffer of
    // that size. Between them, a buffer that is too short must fail with ERROR_MORE_DATA.
    DWORD Tamanho = 0;
    ASSERT_TRUE(CryptDecodeObject(X509_ASN_ENCODING, X509_ALTERNATE_NAME, San->Value.pbData,
                                  San->Value.cbData, 0, nullptr, &Tamanho));
    std::vector<std::max_align_t> Curto(1);
    DWORD Pouco = sizeof(std::max_align_t);
    EXPECT_FALSE(CryptDecodeObject(X509_ASN_ENCODING, X509_ALTERNATE_NAME, San->Value.pbData,
                                   San->Value.cbData, 0, Curto.data(), &Pouco));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);

    // Elements of the strictest alignment make the buffer fit to be read as a structure below. The
    // division rounds down, so one more element covers the remainder: with 32-byte elements, 100
    // bytes give 3 + 1 = 4, or 128 bytes.
    std::vector<std::max_align_t> Buffer(Tamanho / sizeof(std::max_align_t) + 1);
    ASSERT_TRUE(CryptDecodeObject(X509_ASN_ENCODING, X509_ALTERNATE_NAME, San->Value.pbData,
                                  San->Value.cbData, 0, Buffer.data(), &Tamanho));
    const auto& Info = *reinterpret_cast<const CERT_ALT_NAME_INFO*>(Buffer.data());
    ASSERT_GE(Info.cAltEntry, 1u);
    const CERT_OTHER_NAME* Outro = Info.rgAltEntry[0].pOtherName;
    ASSERT_NE(Outro, nullptr);
    EXPECT_STREQ(Outro->pszObjId, "2.16.76.1.3.3");
    const std::string Valor(reinterpret_cast<const char*>(Outro->Value.pbData), Outro->Value.cbData);
    // The value is still DER: 04 is the tag of an octet string and 0e its length, 14, the number
    // of digits that follow.
    EXPECT_EQ(Valor, std::string("\x04\x0e") + std::string(testsupport::kTestPkiCNPJ));

    // CAPICOM's formatted text shows the same bytes in hexadecimal.
    capicom::Certificate Capicom{capicom::ContextRef(CertDuplicateCertificateContext(Empresa.get()))};
    // The collection counts from 1, so the loop runs up to Count() inclusive.
    const auto Extensoes = Capicom.Extensions();
    std::string Formatado;
    for (int i = 1; i <= Extensoes.Count(); ++i) {
        if (Extensoes.Item(i).OID() == szOID_SUBJECT_ALT_NAME2) {
            Formatado = Extensoes.Item(i).EncodedData().Format(true);
        }
    }
    EXPECT_EQ(Formatado,
              "Other Name:\r\n     2.16.76.1.3.3=04 0e 34 38 37 33 30 35 36 31 30 30 30 31 37 32\r\n");
}

TEST(CertOpenStore, SourcesOfTheSystemStores) {
    // The sources are shared by the whole process; they are kept here so that the last line can
    // restore them for the tests that follow.
    const StoreSources Antes = GetStoreSources();
    testsupport::NssDatabase Banco({TestPkiFile("company.p12")});

    // The local machine's database: absent, then given.
    SetStoreSources({"", "/nonexistent/nssdb", "/nonexistent/module.so"});
    EXPECT_EQ(CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "My"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    SetStoreSources({"", Banco.Folder().string(), ""});
    CertStorePtr Maquina(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "My"));
    ASSERT_NE(Maquina, nullptr);
    PCCERT_CONTEXT Primeiro = CertEnumCertificatesInStore(Maquina.get(), nullptr);
    ASSERT_NE(Primeiro, nullptr);
    // The serial number's bytes come lowest first, so 0A001F reads 1F 00 0A. The length is given
    // because the zero in the middle would otherwise end the string.
    EXPECT_EQ(CertSerialNumberBlob(Primeiro), std::string("\x1F\x00\x0A", 3));
    // The intermediate authority travels with the certificate for TLS.
    ASSERT_NE(ChainOf(Primeiro), nullptr);
    EXPECT_EQ(sk_X509_num(ChainOf(Primeiro)), 1);
    // The enumeration releases the context it is given, so Primeiro must not be used after this
    // call. The null answer shows that the store held one certificate.
    EXPECT_EQ(CertEnumCertificatesInStore(Maquina.get(), Primeiro), nullptr);
    CertStorePtr Raizes(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root"));
    ASSERT_NE(Raizes, nullptr);
    int Quantas = 0;
    // Each step hands the previous context back, and the last one ends on null, so nothing is left
    // to free after the loop.
    for (auto c = CertEnumCertificatesInStore(Raizes.get(), nullptr); c;
         c = CertEnumCertificatesInStore(Raizes.get(), c)) {
        ++Quantas;
    }
    EXPECT_EQ(Quantas, 1);
    Maquina.reset();
    Raizes.reset();

    // A quote in the folder would reach NSS's arguments: refused.
    SetStoreSources({"/tmp/a' flags=readWrite '", "", "/nonexistent/module.so"});
    EXPECT_EQ(CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "My"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetStoreSources(Antes);
}

TEST(CertOpenStore, TokensRegisteredWithP11KitWhenNoModuleIsGiven) {
    const StoreSources Antes = GetStoreSources();
    auto& Hsm = testsupport::SoftHsm::Instance();
    Hsm.AddToken("Registrado", "4321", TestPkiFile("company-san.pem"), TestPkiFile("company-san.key"));
    // The user's database path does not exist and no module is named, so the certificate found
    // below has to come from the registered token.
    SetStoreSources({"/nonexistent/nssdb", "", ""});
    CertStorePtr Store(CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "My"));
    ASSERT_NE(Store, nullptr);
    PCCERT_CONTEXT Token = CertEnumCertificatesInStore(Store.get(), nullptr);
    ASSERT_NE(Token, nullptr);
    EXPECT_EQ(CertSerialNumberBlob(Token), "\x21");
    capicom::Certificate Capicom{capicom::ContextRef(Token)};
    EXPECT_TRUE(Capicom.PrivateKey().IsHardwareDevice());
    // Hidden until the PIN is given.
    EXPECT_EQ(PrivateKeyOf(Token), nullptr);
    SetStoreSources(Antes);
}

TEST(TextPromptFace, ReadsANumberUntilValidAndCancelsOnAnEmptyLine) {
    cryptui::SelectionRequest Pedido{"Título",
                                     "Escolha:",
                                     {{"CN=A", "CN=AC", "01/01/2026", "01/01/2027", "0A", false},
                                      {"CN=B", "CN=AC", "01/01/2026", "01/01/2027", "0B", true}},
                                     cryptui::CRYPTUI_SELECT_ISSUEDBY_COLUMN};
    // Escolha is an index from 0, while the prompt numbers the entries from 1: "2" gives 1. In the
    // second case "x" is no number and 9 is beyond the two entries, so both are passed over and
    // "1" gives 0. An empty line and the end of the input both cancel.
    struct Caso {
        const char* Entrada;
        std::optional<std::size_t> Escolha;
    };
    for (const Caso& C :
         {Caso{"2\n", 1}, Caso{"x\n9\n1\n", 0}, Caso{"\n", std::nullopt}, Caso{"", std::nullopt}}) {
        SCOPED_TRACE(C.Entrada);
        std::istringstream Entrada(C.Entrada);
        std::ostringstream Saida;
        cryptui::TextPromptFace Face(Entrada, Saida);
        EXPECT_EQ(Face.Choose(Pedido), C.Escolha);
        EXPECT_NE(Saida.str().find("2) CN=B"), std::string::npos);
        EXPECT_EQ(Saida.str().find("CN=AC"), std::string::npos);  // the issuer column was hidden
    }
    // An empty store is said as such; nothing is asked for.
    Pedido.Entries.clear();
    // An answer is waiting in the input, so a result without a choice shows that it was not taken
    // for one.
    std::istringstream Entrada("1\n");
    std::ostringstream Saida;
    EXPECT_EQ(cryptui::TextPromptFace(Entrada, Saida).Choose(Pedido), std::nullopt);
    EXPECT_NE(Saida.str().find("Nenhum certificado"), std::string::npos) << Saida.str();
    EXPECT_EQ(Saida.str().find("Escolha de 1 a"), std::string::npos) << Saida.str();
}

}  // namespace
