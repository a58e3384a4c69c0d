/*
 * Compares what each cryptographic back-end says it can do with what it does. A table of expected
 * abilities supplies one test case for each library kind, and a second table pairs an ability with
 * an attempt at using it. Each attempt runs on a new facade, and its outcome must agree with the
 * claim. A shared NSS database, made before the tests and released after them, provides the
 * certificate that the serial number and dialog attempts look for.
 */
#include "security/VornDFeSSL.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "documents/VornDFeException.h"
#include "platform/CryptUI.h"
#include "support/CertificateStores.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

using testsupport::TestPkiFile;

// The company's PKCS#12 imported into an NSS database, serial 0A001F.
class Loja : public ::testing::Environment {
public:
    void SetUp() override {
        // No token: the stores hold the database's certificate alone.
        testsupport::SoftHsm::Instance();
        Nss = std::make_unique<testsupport::NssDatabase>(
            std::vector<std::filesystem::path>{TestPkiFile("company.p12")});
    }
    // Releases the database when the test run ends, instead of leaving it to the destruction of
    // static objects.
    void TearDown() override { Nss.reset(); }
    static inline std::unique_ptr<testsupport::NssDatabase> Nss;
};
// Registered while static objects are initialised, before the tests start. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
const auto* const kLoja = ::testing::AddGlobalTestEnvironment(new Loja);

// A selection dialog that picks the database's certificate.
class EscolheOPrimeiro {
public:
    EscolheOPrimeiro() {
        auto Face = std::make_unique<cryptui::ScriptedFace>();
        // Picks by serial number, not by position, so other entries in the store do not matter;
        // without a match it cancels as a user would.
        Face->Add([](const cryptui::SelectionRequest& Pedido) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < Pedido.Entries.size(); ++i) {
                if (Pedido.Entries[i].SerialNumber == "0A001F") {
                    return i;
                }
            }
            return std::nullopt;
        });
        // Setting a face returns the one it replaces. The destructor puts that one back, so the
        // scripted choice lasts as long as this object.
        FAnterior = cryptui::SetSelectionFace(std::move(Face));
    }
    ~EscolheOPrimeiro() { cryptui::SetSelectionFace(std::move(FAnterior)); }
    EscolheOPrimeiro(const EscolheOPrimeiro&) = delete;
    EscolheOPrimeiro& operator=(const EscolheOPrimeiro&) = delete;

private:
    std::unique_ptr<cryptui::SelectionFace> FAnterior;
};

// Being marked as read is not enough: the certificate's data must also carry a serial number.
bool CertificadoCarregado(TDFeSSL& SSL) {
    SSL.CarregarCertificadoSeNecessario();
    return SSL.CertificadoLido() && !SSL.DadosCertificado().NumeroSerie.empty();
}

// One ability and an attempt at what it promises; true when the attempt succeeded.
struct Tentativa {
    const char* Nome;
    // A pointer to the field lets one loop look up the matching claim in whatever abilities the
    // back-end reports.
    bool CertificateAbilities::*Habilidade;
    std::function<bool(TDFeSSL&)> Tentar;
};

// ExportsKey has no attempt here; it is compared only with the expected table below.
const Tentativa kTentativas[] = {
    {"LoadsPkcs12File", &CertificateAbilities::LoadsPkcs12File,
     [](TDFeSSL& SSL) {
         SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
         return CertificadoCarregado(SSL);
     }},
    {"LoadsPkcs12Data", &CertificateAbilities::LoadsPkcs12Data,
     [](TDFeSSL& SSL) {
         SSL.SetDadosPFX(testsupport::LerArquivo(TestPkiFile("company.p12")));
         return CertificadoCarregado(SSL);
     }},
    {"LoadsBySerialNumber", &CertificateAbilities::LoadsBySerialNumber,
     [](TDFeSSL& SSL) {
         SSL.SetNumeroSerie("0A001F");
         return CertificadoCarregado(SSL);
     }},
    {"SelectsCertificate", &CertificateAbilities::SelectsCertificate,
     [](TDFeSSL& SSL) {
         // Has to outlive the selection in the next line; leaving the lambda restores the previous
         // dialog.
         const EscolheOPrimeiro Dialogo;
         return !SSL.SelecionarCertificado().empty() && SSL.CertificadoLido();
     }},
    {"ListsStore", &CertificateAbilities::ListsStore,
     [](TDFeSSL& SSL) {
         SSL.SSLCryptClass().LerCertificadosStore();
         return SSL.SSLCryptClass().ListaCertificados().Count() > 0;
     }},
};

struct Caso {
    TSSLCryptLib Lib;
    const char* Nome;
    // Abilities not named in an initialiser keep their default, so each entry spells out just what
    // its back-end claims.
    CertificateAbilities Esperadas;
};

class Abilities : public ::testing::TestWithParam<Caso> {};

INSTANTIATE_TEST_SUITE_P(
    EachKind, Abilities,
    ::testing::Values(
        Caso{cryNone, "None", {}},
        Caso{cryOpenSSL, "OpenSSL", {.LoadsPkcs12File = true, .LoadsPkcs12Data = true, .ExportsKey = true}},
        Caso{cryWinCrypt,
             "WinCrypt",
             {.LoadsPkcs12File = true,
              .LoadsPkcs12Data = true,
              .LoadsBySerialNumber = true,
              .SelectsCertificate = true,
              .ListsStore = true,
              .ExportsKey = true}},
        Caso{cryCapicom,
             "Capicom",
             {.LoadsPkcs12File = true,
              .LoadsBySerialNumber = true,
              .SelectsCertificate = true,
              .ListsStore = true,
              .ExportsKey = true}}),
    [](const auto& Info) { return std::string(Info.param.Nome); });

TEST_P(Abilities, FacadeReportsTheChosenBackEnds) {
    TDFeSSL SSL;
    SSL.SetSSLCryptLib(GetParam().Lib);
    EXPECT_EQ(SSL.CryptAbilities(), GetParam().Esperadas);
}

// Callers trust the answer both ways: what is claimed works, what is denied is refused or loads nothing.
TEST_P(Abilities, WhatIsClaimedWorksAndWhatIsDeniedDoesNot) {
    for (const Tentativa& T : kTentativas) {
        SCOPED_TRACE(T.Nome);
        // A new facade each time, so that a certificate loaded by one attempt cannot make the next
        // one look successful.
        TDFeSSL SSL;
        SSL.SetNSSDatabase(Loja::Nss->Folder().string());
        SSL.SetPKCS11Module(testsupport::SoftHsm::ModulePath());
        SSL.SetSSLCryptLib(GetParam().Lib);
        SSL.SetSenha(std::string(testsupport::kTestPkiPassword));
        bool Funcionou = false;
        try {
            Funcionou = T.Tentar(SSL);
        } catch (const EVornDFeException& E) {
            SCOPED_TRACE(E.what());
            // A refusal is right only for an ability that is denied. The continue skips the
            // comparison below, which is for attempts that returned: OpenSSL denies
            // LoadsBySerialNumber, so there either an exception or a false result passes.
            EXPECT_FALSE(SSL.CryptAbilities().*T.Habilidade) << "claimed, but refused";
            continue;
        }
        EXPECT_EQ(Funcionou, SSL.CryptAbilities().*T.Habilidade);
    }
}

// A back-end put in place by hand answers for itself, whatever the library setting says.
TEST(Abilities, FacadeAsksTheBackEndInPlaceNotItsKind) {
    // Claims the one ability shown, which the OpenSSL back-end chosen below lacks. An answer taken
    // from the library setting would therefore differ from the expected one.
    class TSoSeleciona : public TDFeSSLCryptClass {
    public:
        using TDFeSSLCryptClass::TDFeSSLCryptClass;
        CertificateAbilities Abilities() const override { return {.SelectsCertificate = true}; }
    };
    TDFeSSL SSL;
    SSL.SetSSLCryptLib(cryOpenSSL);
    SSL.SetSSLCryptClass(std::make_unique<TSoSeleciona>(SSL));
    EXPECT_EQ(SSL.CryptAbilities(), CertificateAbilities{.SelectsCertificate = true});
}

}  // namespace
