#include <gtest/gtest.h>

#include <string>

#include "documents/VornDFeException.h"
#include "security/VornDFeSSL.h"
#include "support/CertificateStores.h"
#include "support/TestPki.h"

// A token that locks its PIN: in a process of its own, because the module stays loaded once used.
namespace {

using testsupport::TestPkiFile;

TEST(LockedPin, TheDevicesLockoutBecomesTheSmartCardMessage) {
    testsupport::SoftHsm::Instance().AddToken("Token Bloqueio", "4321", TestPkiFile("expired.pem"),
                                              TestPkiFile("expired.key"));
    const std::string Errado = A("O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    const std::string Bloqueado = A(
        "O cartão não pode ser acessado porque o número máximo de tentativas de entrada de PIN foi atingido");
    // Two wrong PINs, then the card refuses even the right one.
    for (const auto& [Pin, Esperada] : std::vector<std::pair<std::string, std::string>>{
             {"0000", Errado}, {"1111", Errado}, {"2222", Bloqueado}, {"4321", Bloqueado}}) {
        SCOPED_TRACE(Pin);
        TDFeSSL SSL;
        SSL.SetNSSDatabase("/nonexistent");
        SSL.SetPKCS11Module(VORN_PKCS11_LOCKOUT);
        SSL.SetSSLCryptLib(cryWinCrypt);
        SSL.SetNumeroSerie("23");
        SSL.SetSenha(Pin);
        try {
            SSL.CarregarCertificadoSeNecessario();
            ADD_FAILURE() << "the token accepted the PIN";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(std::string(E.what()), Esperada);
        }
        EXPECT_EQ(SSL.Senha(), "");
        EXPECT_FALSE(SSL.CertificadoLido());
    }
}

}  // namespace
