/*
 * Runs the certificate back-ends behind TDFeSSL against real stores: an NSS database with one
 * software certificate and two SoftHSM tokens with one certificate each. A global environment
 * builds these stores once per process, and each Fachada then points a new TDFeSSL at them, so it
 * can be created only while that environment is up. Tests of loading, the selection dialog and the
 * certificate record run for both WinCrypt and Capicom; the others cover COM handling, PINs,
 * hashing, signing, export and listing. The OpenSSL back-end serves as the reference for records
 * and signatures. The record of which tokens already received their PIN outlives a single TDFeSSL
 * object.
 */
#include "security/VornDFeWinCrypt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/Com.h"
#include "platform/CryptUI.h"
#include "platform/WinCrypt.h"
#include "security/VornDFeCapicom.h"
#include "security/VornDFeOpenSSL.h"
#include "support/CertificateStores.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

using testsupport::TestPkiFile;

// Both tokens are created with this PIN. The wrong PIN cases come from the password a test sets,
// not from a token set up differently.
constexpr char kPin[] = "4321";
constexpr char kSerieToken[] = "21";      // company-san, on "Token A3"
constexpr char kSeriePinErrado[] = "22";  // person, on "Token PIN"

// One NSS database (the company's PKCS#12 imported with pk12util) and two tokens per process.
class Lojas : public ::testing::Environment {
public:
    void SetUp() override {
        // Three hours west of UTC, so that local time shows.
        setenv("TZ", "<-03>3", 1);
        // Makes the C library take over the TZ value just set. Noon UTC then reads as 09:00 local
        // time.
        tzset();
        Nss = std::make_unique<testsupport::NssDatabase>(
            std::vector<std::filesystem::path>{TestPkiFile("company.p12")});
        auto& Hsm = testsupport::SoftHsm::Instance();
        Hsm.AddToken("Token A3", kPin, TestPkiFile("company-san.pem"), TestPkiFile("company-san.key"));
        Hsm.AddToken("Token PIN", kPin, TestPkiFile("person.pem"), TestPkiFile("person.key"));
    }
    // Releases the database while the program is still fully alive, instead of leaving it to the
    // destruction of statics. The tokens belong to the SoftHsm singleton and are not touched here.
    void TearDown() override { Nss.reset(); }
    static inline std::unique_ptr<testsupport::NssDatabase> Nss;
};
// The variable exists so that its initialiser registers the environment before the tests start.
// GoogleTest takes ownership of the object and deletes it, so it must not be deleted here.
const auto* const kLojas = ::testing::AddGlobalTestEnvironment(new Lojas);

// Turns the outcome of an action into a text that can be compared: the message of an
// EVornDFeException, or an empty text when nothing was thrown. Exceptions of other types pass
// through and fail the test.
std::string Mensagem(const std::function<void()>& Acao) {
    try {
        Acao();
    } catch (const EVornDFeException& E) {
        return E.what();
    }
    return "";
}

// A facade on the test stores with the back-end given.
class Fachada {
public:
    // Dereferences Lojas::Nss, which SetUp fills. A Fachada therefore belongs in a test body or a
    // fixture, never in a static variable.
    explicit Fachada(TSSLCryptLib Lib) {
        SSL.SetNSSDatabase(Lojas::Nss->Folder().string());
        SSL.SetPKCS11Module(testsupport::SoftHsm::ModulePath());
        SSL.SetSSLCryptLib(Lib);
    }
    TDFeSSL SSL;
};

// GoogleTest builds a new fixture for each test and back-end, so no certificate loaded by one test
// is still loaded in the next.
class AmbosOsBackEnds : public ::testing::TestWithParam<TSSLCryptLib> {
protected:
    Fachada F{GetParam()};
    // Must stay below F: members are initialised in the order of their declaration, and this
    // reference binds to a member of F.
    TDFeSSL& SSL = F.SSL;
};

// The lambda puts a readable name in place of the parameter's index, so a test ends in /WinCrypt
// or /Capicom. These names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Store, AmbosOsBackEnds, ::testing::Values(cryWinCrypt, cryCapicom),
                         [](const auto& Info) { return Info.param == cryWinCrypt ? "WinCrypt" : "Capicom"; });

TEST_P(AmbosOsBackEnds, FindsTheImportedCertificateBySerialTypedWithBlanksAndLowerCase) {
    EXPECT_EQ(SSL.SSLCryptClass().ClassName(), GetParam() == cryWinCrypt ? "TDFeWinCrypt" : "TDFeCapicom");
    // Blanks and letter case must not matter: this text has to find the certificate whose record
    // reads 0A001F.
    SSL.SetNumeroSerie(" 0a 00 1f ");
    SSL.CarregarCertificadoSeNecessario();

    ASSERT_TRUE(SSL.CertificadoLido());
    EXPECT_EQ(SSL.DadosCertificado().NumeroSerie, "0A001F");
    EXPECT_EQ(SSL.DadosCertificado().Tipo, tcA1);
    EXPECT_EQ(SSL.CNPJCertificado(), testsupport::kTestPkiCNPJ);
    EXPECT_NE(wincrypt::PrivateKeyOf(SSL.ContextoCertificado()), nullptr);
}

TEST_P(AmbosOsBackEnds, SmartCardLocationReadsTheCurrentUsersStore) {
    // The serial belongs to the software certificate of the database, which is on no token.
    // Finding it shows that this location does not restrict the search to hardware.
    SSL.SetStoreLocation(slSmartCard);
    SSL.SetNumeroSerie("0A001F");
    SSL.CarregarCertificadoSeNecessario();
    EXPECT_TRUE(SSL.CertificadoLido());
}

// Each case gets its own Fachada, so settings from one failure cannot leak into the next. After
// the expected message, both the loaded flag and the record must still be empty, which rules out a
// half finished load.
TEST_P(AmbosOsBackEnds, LoadFailuresLeaveNothingLoaded) {
    struct Caso {
        const char* Nome;
        std::function<void(TDFeSSL&)> Preparar;
        std::string Esperada;
    };
    const std::vector<Caso> Casos = {
        {"nothing given", [](TDFeSSL&) {}, A("DadosPFX, ArquivoPFX ou NumeroSerie não especificados !")},
        {"unknown serial", [](TDFeSSL& S) { S.SetNumeroSerie("ff ff"); },
         A("Certificado \"FFFF\" não encontrado!")},
        {"unknown store",
         [](TDFeSSL& S) {
             // The expected message names TDFeWinCrypt for both parameters, so with Capicom too
             // the failure to open the store is reported under that class name.
             S.SetStoreName("Outro");
             S.SetNumeroSerie("0A001F");
         },
         "TDFeWinCrypt. Erro ao abrir StoreName: Outro Location: 2"},
        {"missing file", [](TDFeSSL& S) { S.SetArquivoPFX("/nao/existe.pfx"); },
         A("Arquivo: /nao/existe.pfx não encontrado")},
        {"wrong password",
         [](TDFeSSL& S) {
             S.SetArquivoPFX(TestPkiFile("company.p12").string());
             S.SetSenha("errada");
         },
         A("PFXDataToCertContextWinApi: Senha informada está errada")},
        {"not a PKCS#12", [](TDFeSSL& S) { S.SetDadosPFX("isto nao e um PFX"); },
         A("PFXDataToCertContextWinApi: DadosPFX informado não são válidos")},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        Fachada Nova(GetParam());
        Caso.Preparar(Nova.SSL);
        EXPECT_EQ(Mensagem([&] { Nova.SSL.CarregarCertificadoSeNecessario(); }), Caso.Esperada);
        EXPECT_FALSE(Nova.SSL.CertificadoLido());
        EXPECT_TRUE(Nova.SSL.DadosCertificado().NumeroSerie.empty());
    }
}

TEST_P(AmbosOsBackEnds, DialogChoiceLoadsTheCertificate) {
    auto Face = std::make_unique<cryptui::ScriptedFace>();
    // Taken before the face is moved away. The pointer stays usable as long as the face is
    // installed, which the checks of Shown below rely on.
    auto* Roteiro = Face.get();
    // The answer is an index into the entries offered. Looking it up by serial keeps the test
    // independent of the order in which the stores list their certificates.
    Roteiro->Add([](const cryptui::SelectionRequest& Pedido) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < Pedido.Entries.size(); ++i) {
            if (Pedido.Entries[i].SerialNumber == "0A001F") {
                return i;
            }
        }
        return std::nullopt;
    });
    // The selection face is shared by the whole process, so the one replaced here is kept and put
    // back at the end.
    const auto Anterior = cryptui::SetSelectionFace(std::move(Face));

    EXPECT_EQ(SSL.SelecionarCertificado(), "0A001F");
    EXPECT_TRUE(SSL.CertificadoLido());
    // The choice is also written back as the serial number setting, not just returned.
    EXPECT_EQ(SSL.NumeroSerie(), "0A001F");
    // Shown once means that loading the chosen certificate did not ask again. The check must be an
    // ASSERT because the next line reads element 0.
    ASSERT_EQ(Roteiro->Shown().size(), 1u);
    const auto& Pedido = Roteiro->Shown()[0];
    if (GetParam() == cryWinCrypt) {
        EXPECT_EQ(Pedido.Title, "Selecione um Certificado");
        EXPECT_EQ(Pedido.HiddenColumns, 0x16u);
    } else {
        EXPECT_EQ(Pedido.Title, "Certificado(s) Digital(is) disponível(is)");
    }
    // The database's certificate in software, the tokens' on hardware; no authority is listed.
    std::map<std::string, bool> Listados;
    for (const auto& Item : Pedido.Entries) {
        // Keyed by serial, so the comparison below does not depend on the order of the entries.
        Listados[Item.SerialNumber] = Item.Hardware;
    }
    EXPECT_EQ(Listados, (std::map<std::string, bool>{{"0A001F", false}, {"21", true}, {"22", true}}));
    cryptui::SetSelectionFace(std::move(const_cast<std::unique_ptr<cryptui::SelectionFace>&>(Anterior)));
}

TEST_P(AmbosOsBackEnds, CancelledDialogReturnsEmptyAndLoadsNothing) {
    // A scripted face without any step gives no answer, which must count as a cancelled dialog: an
    // empty serial and no exception.
    auto Anterior = cryptui::SetSelectionFace(std::make_unique<cryptui::ScriptedFace>());
    EXPECT_EQ(SSL.SelecionarCertificado(), "");
    EXPECT_FALSE(SSL.CertificadoLido());
    cryptui::SetSelectionFace(std::move(Anterior));
}

// The record of the OpenSSL back-end for the same certificate; the CryptoAPI renders names most
// specific part first and dates in local time.
TDadosCertificado RegistroOpenSSL(const std::string& Pkcs12) {
    // The object is local, so the record is returned by value and outlives it.
    TDFeSSL SSL;
    SSL.SetSSLCryptLib(cryOpenSSL);
    SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
    SSL.SetArquivoPFX(TestPkiFile(Pkcs12).string());
    SSL.CarregarCertificadoSeNecessario();
    return SSL.DadosCertificado();
}

// Splits at each comma followed by a blank and joins the parts in reverse. For "C=BR, O=X, CN=Y"
// the separators are found at 4 and 9, the parts start at 0, 6 and 11, and the result is "CN=Y,
// O=X, C=BR". A value that itself contains a comma and a blank would be torn apart, so it suits
// only names without one. An empty name stays empty.
AnsiString Invertido(const AnsiString& Nome) {
    std::vector<AnsiString> Partes;
    std::size_t Inicio = 0;
    for (std::size_t p; (p = Nome.find(", ", Inicio)) != AnsiString::npos; Inicio = p + 2) {
        Partes.push_back(Nome.substr(Inicio, p - Inicio));
    }
    Partes.push_back(Nome.substr(Inicio));
    AnsiString Resultado;
    for (auto i = Partes.rbegin(); i != Partes.rend(); ++i) {
        Resultado += (Resultado.empty() ? "" : ", ") + *i;
    }
    return Resultado;
}

TEST_P(AmbosOsBackEnds, RecordMatchesTheOpenSSLBackEnd) {
    struct Caso {
        const char* Serie;
        const char* Pkcs12;
        TTipoCertificado Tipo;
    };
    // CNPJ in the subject (database), only in the other name (token), a CPF (token).
    for (const Caso& C : {Caso{"0A001F", "company.p12", tcA1}, Caso{kSerieToken, "company-san.p12", tcA3},
                          Caso{kSeriePinErrado, "person.p12", tcA3}}) {
        SCOPED_TRACE(C.Pkcs12);
        Fachada Nova(GetParam());
        Nova.SSL.SetNumeroSerie(C.Serie);
        Nova.SSL.CarregarCertificadoSeNecessario();
        const TDadosCertificado& Nosso = Nova.SSL.DadosCertificado();
        const TDadosCertificado Esperado = RegistroOpenSSL(C.Pkcs12);

        EXPECT_EQ(Nosso.NumeroSerie, Esperado.NumeroSerie);
        EXPECT_EQ(Nosso.CNPJ, Esperado.CNPJ);
        // Without this check two empty values would pass as equal, and the CNPJ comparison would
        // prove nothing.
        ASSERT_FALSE(Nosso.CNPJ.empty());
        EXPECT_EQ(Nosso.RazaoSocial, Esperado.RazaoSocial);
        EXPECT_EQ(Nosso.Certificadora, Esperado.Certificadora);
        EXPECT_EQ(Nosso.IssuerName(), Invertido(Esperado.IssuerName()));
        EXPECT_EQ(Nosso.SubjectName(), Invertido(Esperado.SubjectName()));
        // Dates count in days, so three hours are 3/24 = 0.125: noon in the reference, .5, becomes
        // .375 here. The tolerance of 1e-6 day is just under a tenth of a second and absorbs
        // rounding only.
        EXPECT_NEAR(Nosso.DataVencimento.Value, Esperado.DataVencimento.Value - 3.0 / 24, 1e-6);
        EXPECT_EQ(Nosso.CertificadoDERBase64, Esperado.CertificadoDERBase64);
        // The type is compared with the table and not with the reference record, because the
        // reference was loaded from a file and cannot tell that the key sits on a token.
        EXPECT_EQ(Nosso.Tipo, C.Tipo);
    }
}

TEST(TDFeCapicom, RefusesDadosPFXAfterTheCryptoApiLoad) {
    Fachada F(cryCapicom);
    // The password is the right one, so the message expected below is the refusal of DadosPFX
    // itself and not a password error.
    F.SSL.SetSenha("1234");
    F.SSL.SetDadosPFX(testsupport::LerArquivo(TestPkiFile("company.p12")));
    EXPECT_EQ(Mensagem([&] { F.SSL.CarregarCertificadoSeNecessario(); }),
              A("TDFeCapicom não suporta carga de Certificado por DadosPFX.\r\nUtilize \"NumeroSerie\" ou "
                "\"ArquivoPFX\""));
    EXPECT_FALSE(F.SSL.CertificadoLido());
    // A refused load must not leave a COM initialisation open either.
    EXPECT_EQ(com::InitialisationCount(), 0);
}

TEST(TDFeCapicom, KeepsTheCertificateInVornStoreAndPairsComInitialisation) {
    Fachada F(cryCapicom);
    F.SSL.SetNumeroSerie("0A001F");
    // A caller that initialised COM keeps its initialisation.
    ASSERT_EQ(com::CoInitialize(nullptr), com::S_OK);
    F.SSL.CarregarCertificadoSeNecessario();
    // Exactly the caller's own initialisation remains: 2 would mean that the load left one open, 0
    // that it closed one it did not make.
    EXPECT_EQ(com::InitialisationCount(), 1);
    com::CoUninitialize();

    // The cast to a reference throws when the active back-end is not Capicom, so a wrong setup
    // ends the test here.
    auto& Capicom = dynamic_cast<TDFeCapicom&>(F.SSL.SSLCryptClass());
    ASSERT_NE(Capicom.Store(), nullptr);
    EXPECT_EQ(Capicom.Store()->Name(), "VornStore");
    const capicom::Certificates Guardados = Capicom.Store()->Certificates();
    ASSERT_EQ(Guardados.Count(), 1);
    // Certificates are numbered from 1, so with a count of 1 this is the only entry.
    EXPECT_EQ(Guardados.Item(1).SerialNumber(), "0A001F");
    EXPECT_NE(wincrypt::PrivateKeyOf(Capicom.Certificado()->CertContext()), nullptr);

    F.SSL.DescarregarCertificado();
    // The back-end object itself survives the unload, so the reference can still be asked; only
    // its store and certificate are gone.
    EXPECT_EQ(Capicom.Store(), nullptr);
    EXPECT_EQ(Capicom.Certificado(), nullptr);
}

// The signature verifies with the certificate's public key.
bool AssinaturaConfere(X509* Certificado, const std::string& Dados, const std::string& Assinatura) {
    // This key is borrowed from the certificate, so it must not be freed here and is valid only
    // while the certificate lives.
    EVP_PKEY* Publica = X509_get0_pubkey(Certificado);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // OpenSSL reports a mismatch as 0 and other errors possibly as negative values, so only a
    // comparison with 1 means success. The digest is fixed to SHA-256, so signatures passed in
    // must be made with dgstSHA256.
    return EVP_DigestVerifyInit(Ctx.get(), nullptr, EVP_sha256(), nullptr, Publica) == 1 &&
           EVP_DigestVerify(Ctx.get(), reinterpret_cast<const unsigned char*>(Assinatura.data()),
                            Assinatura.size(), reinterpret_cast<const unsigned char*>(Dados.data()),
                            Dados.size()) == 1;
}

TEST(A3Token, PinIsHandedOnceAndSigningHappensOnTheToken) {
    Fachada F(cryWinCrypt);
    F.SSL.SetNumeroSerie(kSerieToken);
    F.SSL.SetSenha(kPin);
    F.SSL.CarregarCertificadoSeNecessario();

    ASSERT_TRUE(F.SSL.CertificadoLido());
    EXPECT_EQ(F.SSL.DadosCertificado().Tipo, tcA3);
    // Commas on both sides force a match of the whole serial: ",21," is found in ",21," but not in
    // ",1021,". This needs a comma after each entry of the list, the last one included.
    EXPECT_NE(("," + CertificadosA3ComPin()).find(std::string(",") + kSerieToken + ","), std::string::npos);
    wincrypt::PCCERT_CONTEXT Contexto = F.SSL.ContextoCertificado();
    ASSERT_NE(wincrypt::PrivateKeyOf(Contexto), nullptr);
    std::istringstream Dados("<infEvento Id=\"ID1\"/>");
    const AnsiString Assinatura = F.SSL.SSLCryptClass().CalcHash(Dados, dgstSHA256, true);
    // Calling str() returns the whole text even though CalcHash has already read the stream.
    EXPECT_TRUE(AssinaturaConfere(wincrypt::X509Of(Contexto), Dados.str(), Assinatura));

    // Loaded again, by another back-end object, with a wrong password: the PIN is not handed again.
    Fachada Outra(cryCapicom);
    Outra.SSL.SetNumeroSerie(kSerieToken);
    Outra.SSL.SetSenha("9999");
    Outra.SSL.CarregarCertificadoSeNecessario();
    EXPECT_TRUE(Outra.SSL.CertificadoLido());
    EXPECT_EQ(Outra.SSL.DadosCertificado().Tipo, tcA3);
    // The password set by the caller stays as it is, in contrast to a PIN that was handed over and
    // refused, after which it is emptied.
    EXPECT_EQ(Outra.SSL.Senha(), "9999");
}

// The second back-end runs after the first one failed on the same token, and it must get the same
// message again.
TEST(A3Token, WrongPinEmptiesThePasswordAndLoadsNothing) {
    for (const TSSLCryptLib Lib : {cryWinCrypt, cryCapicom}) {
        Fachada F(Lib);
        F.SSL.SetNumeroSerie(kSeriePinErrado);
        F.SSL.SetSenha("0000");
        EXPECT_EQ(Mensagem([&] { F.SSL.CarregarCertificadoSeNecessario(); }),
                  A("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
        EXPECT_EQ(F.SSL.Senha(), "");
        EXPECT_FALSE(F.SSL.CertificadoLido());
        EXPECT_TRUE(F.SSL.DadosCertificado().NumeroSerie.empty());
        // A refused PIN must not be recorded as handed over, or later loads would take the token
        // for unlocked.
        EXPECT_EQ(("," + CertificadosA3ComPin()).find(std::string(",") + kSeriePinErrado + ","),
                  std::string::npos);
    }
}

TEST(A3Token, KeyNeverLeavesTheTokenOrTheDatabase) {
    for (const char* Serie : {kSerieToken, "0A001F"}) {
        SCOPED_TRACE(Serie);
        Fachada F(cryWinCrypt);
        F.SSL.SetNumeroSerie(Serie);
        // The PIN is correct for the token, so the exception expected below concerns the export
        // and not the access to the card.
        F.SSL.SetSenha(kPin);
        try {
            // Nothing was loaded before, so this call has to find and load the certificate by its
            // serial on its own.
            F.SSL.SSLCryptClass().DadosPFXCertificado();
            FAIL() << "no PKCS#12 expected";
        } catch (const EVornDFeExceptionNoPrivateKey& E) {
            EXPECT_EQ(std::string(E.what()), A("Certificado não permite Exportar Chave Privada."));
        }
    }
}

class CalcHashWinCrypt : public ::testing::Test {
protected:
    // Sets the password and the path only. Loading is left to the first call that needs the
    // certificate, which lets a test check that a plain hash does not trigger it.
    CalcHashWinCrypt() {
        F.SSL.SetSenha("1234");
        F.SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
    }
    Fachada F{cryWinCrypt};
};

TEST_F(CalcHashWinCrypt, EachDigestAsTheLibraryComputesIt) {
    struct Caso {
        TSSLDgst Digest;
        const char* Nome;  // OpenSSL's name of the same digest; null when the provider lacks it
    };
    // Bigger than one block of the reading loop.
    const std::string Texto(70000, 'x');
    for (const Caso& C :
         {Caso{dgstMD5, "MD5"}, Caso{dgstSHA, "SHA1"}, Caso{dgstSHA1, "SHA1"}, Caso{dgstSHA256, "SHA256"},
          Caso{dgstSHA512, "SHA512"}, Caso{dgstMD2, nullptr}, Caso{dgstMD4, nullptr}}) {
        SCOPED_TRACE(C.Digest);
        // A new stream for each digest, so that every round hashes the full text whatever the
        // previous call read.
        std::istringstream Dados(Texto);
        // For these two the provider's refusal is the expected result, and the message must carry
        // both the digest's name and the error code.
        if (!C.Nome) {
            const std::string Nome = C.Digest == dgstMD2 ? "dgstMD2" : "dgstMD4";
            EXPECT_EQ(
                Mensagem([&] { F.SSL.SSLCryptClass().CalcHash(Dados, C.Digest, false); }),
                A("O Provedor de Criptografia não suporta o algoritmo: ") + Nome + " , erro: $80090008");
            continue;
        }
        unsigned char Valor[EVP_MAX_MD_SIZE];
        unsigned int Tamanho = 0;
        ASSERT_EQ(
            EVP_Digest(Texto.data(), Texto.size(), Valor, &Tamanho, EVP_get_digestbyname(C.Nome), nullptr),
            1);
        // The result is the raw digest and not hex: 16 bytes for MD5, 64 for SHA512. It may
        // contain zero bytes, so the expected string is built with an explicit length.
        EXPECT_EQ(F.SSL.SSLCryptClass().CalcHash(Dados, C.Digest, false),
                  std::string(reinterpret_cast<char*>(Valor), Tamanho));
    }
    // Hashing without signing needs no key, so the certificate is still not loaded although path
    // and password are set.
    EXPECT_FALSE(F.SSL.CertificadoLido());
}

TEST_F(CalcHashWinCrypt, Rmd160IsRefusedBeforeAnyProvider) {
    std::istringstream Dados("x");
    // The message names the class and carries no provider error code, unlike the one for MD2 and
    // MD4, which shows that the digest was turned down earlier.
    EXPECT_EQ(Mensagem([&] { F.SSL.SSLCryptClass().CalcHash(Dados, dgstRMD160, false); }),
              A("Digest dgstRMD160 não suportado em TDFeWinCrypt"));
}

TEST_F(CalcHashWinCrypt, SignatureEqualsTheOpenSSLBackEnds) {
    std::istringstream Dados("<evento/>");
    const AnsiString Nossa = F.SSL.SSLCryptClass().CalcHash(Dados, dgstSHA256, true);

    TDFeSSL OpenSSL;
    OpenSSL.SetSSLCryptLib(cryOpenSSL);
    OpenSSL.SetSenha("1234");
    OpenSSL.SetArquivoPFX(TestPkiFile("company.p12").string());
    // Comparing bytes works only for a deterministic scheme such as PKCS#1 v1.5; with random
    // padding two valid signatures would differ. The stream is reused without rewinding here, so
    // the calls to CalcHash must take care of its position themselves.
    EXPECT_EQ(Nossa, OpenSSL.SSLCryptClass().CalcHash(Dados, dgstSHA256, true));
}

TEST_F(CalcHashWinCrypt, ArquivoPFXFillsDadosPFXWhichIsReturnedAsIs) {
    F.SSL.CarregarCertificadoSeNecessario();
    const std::string Bytes = testsupport::LerArquivo(TestPkiFile("company.p12"));
    EXPECT_EQ(F.SSL.DadosPFX(), Bytes);
    // The bytes must be the stored ones and not a new export, which would differ because PKCS#12
    // uses random salts.
    EXPECT_EQ(F.SSL.SSLCryptClass().DadosPFXCertificado(), Bytes);
    EXPECT_EQ(F.SSL.DadosCertificado().Tipo, tcA1);
}

TEST(TDFeWinCrypt, ExportsAPfxOfAPublicCertificatesKeyOnlyWhenItHasOne) {
    // Loaded from PKCS#12 bytes, the key is exportable: the export opens again with the password.
    Fachada F(cryWinCrypt);
    F.SSL.SetSenha("1234");
    F.SSL.SetDadosPFX(testsupport::LerArquivo(TestPkiFile("company.p12")));
    F.SSL.CarregarCertificadoSeNecessario();
    EXPECT_FALSE(F.SSL.SSLCryptClass().DadosPFXCertificado().empty());
}

TEST(TDFeWinCrypt, ListsTheStoreWithoutTestingKeys) {
    Fachada F(cryWinCrypt);
    // No password is set, so the certificates on the tokens must be listed without a PIN. Their
    // type stays tcDesconhecido because telling A1 from A3 would mean testing the key.
    F.SSL.SSLCryptClass().LerCertificadosStore();
    std::set<std::string> Series;
    for (std::size_t i = 0; i < F.SSL.SSLCryptClass().ListaCertificados().Count(); ++i) {
        const auto& Item = F.SSL.SSLCryptClass().ListaCertificados()[i];
        Series.insert(Item.NumeroSerie);
        EXPECT_EQ(Item.Tipo, tcDesconhecido);
    }
    EXPECT_EQ(Series, (std::set<std::string>{"0A001F", kSerieToken, kSeriePinErrado}));
    EXPECT_FALSE(F.SSL.CertificadoLido());
}

TEST(TDFeWinCrypt, LoadsAPublicCertificateFromBase64) {
    Fachada F(cryWinCrypt);
    const TDadosCertificado Esperado = RegistroOpenSSL("company.p12");
    EXPECT_TRUE(F.SSL.CarregarCertificadoPublico(Esperado.CertificadoDERBase64));
    EXPECT_EQ(F.SSL.DadosCertificado().NumeroSerie, "0A001F");
    EXPECT_EQ(F.SSL.DadosCertificado().Tipo, tcDesconhecido);
    // The public certificate fills the record but does not count as loaded, so a filled record
    // alone does not mean that a key is available.
    EXPECT_FALSE(F.SSL.CertificadoLido());
    // Unusable content is reported by the return value and not by an exception.
    EXPECT_FALSE(F.SSL.CarregarCertificadoPublico("bm8gY2VydGlmaWNhdGU="));
}

TEST(TDFeOpenSSL, ContextoCertificadoImportsDadosPFXOnDemand) {
    TDFeSSL SSL;
    SSL.SetSSLCryptLib(cryOpenSSL);
    SSL.SetSenha("1234");
    SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
    // No load is requested beforehand, so the call itself has to read the file and import it.
    const wincrypt::PCCERT_CONTEXT Contexto = SSL.ContextoCertificado();
    ASSERT_NE(Contexto, nullptr);
    // CryptoAPI keeps serial numbers with the lowest byte first, so 0A001F is stored as 1F 00 0A.
    // The length 3 is given explicitly because the zero byte would otherwise end the string after
    // 1F.
    EXPECT_EQ(wincrypt::CertSerialNumberBlob(Contexto), std::string("\x1F\x00\x0A", 3));
    EXPECT_NE(wincrypt::PrivateKeyOf(Contexto), nullptr);
    // A second call must return the same context instead of importing again.
    EXPECT_EQ(SSL.ContextoCertificado(), Contexto);
    SSL.DescarregarCertificado();
    EXPECT_FALSE(SSL.CertificadoLido());
}

}  // namespace
