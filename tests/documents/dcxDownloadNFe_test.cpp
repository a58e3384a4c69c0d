/*
 * Builds download requests from a CNPJ and a list of access keys and compares the XML with stored
 * fixtures. MontarXML returns false when there are alerts, yet the text is still written, so the
 * tests check the result, the text and the alert list separately. Alerts are compared by their
 * endings, which leaves the start of each message free.
 */
#include "documents/dcxDownloadNFe.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/dcxGerador.h"

using namespace documentos_teste;
using ::testing::ElementsAre;
using ::testing::EndsWith;

namespace {

// 44 characters ending in the two-digit number; keys are written as given, not validated.
AnsiString ChaveNumero(int numero) {
    // Keeps the first 42 characters and pads the number to two digits: 3 gives "03", 11 gives
    // "11". From 100 on the key would grow to 45 characters.
    return kChave55.substr(0, 42) + (numero < 10 ? "0" : "") + std::to_string(numero);
}

TEST(DownloadNFe, OneKeyGivesTheExactRequest) {
    TDownloadNFe pedido;
    pedido.tpAmb = taHomologacao;
    pedido.CNPJ = "12.345.678/0001-95";
    pedido.Versao = "1.00";
    pedido.Chaves().Add().chNFe = kChave55;

    EXPECT_TRUE(pedido.MontarXML());
    EXPECT_EQ(pedido.Gerador().ArquivoFormatoXML, Fixture("downloadNFe-1.xml"));
}

TEST(DownloadNFe, KeyCountOutsideOneToTenIsAnAlertButEveryKeyIsWritten) {
    struct Caso {
        int chaves;
        const char* fixture;
        AnsiString alerta;
    };
    const std::vector<Caso> casos = {
        {11, "downloadNFe-11.xml",
         A("ID:JP06/chNFe(Numero do item) - Número de ocorrências maior que o máximo permitido - Máximo "
           "10.")},
        {0, "downloadNFe-0.xml",
         A("ID:JP06/chNFe(Numero do item) - Número de ocorrências menor que o mínimo permitido - Mínimo 1.")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.chaves);
        TDownloadNFe pedido;
        pedido.CNPJ = kCNPJ;
        pedido.Versao = "1.00";
        // With 0 keys the loop does not run and the request is built with an empty list.
        for (int i = 1; i <= caso.chaves; ++i)
            pedido.Chaves().Add().chNFe = ChaveNumero(i);

        EXPECT_FALSE(pedido.MontarXML());
        EXPECT_EQ(pedido.Gerador().ArquivoFormatoXML, Fixture(caso.fixture));
        EXPECT_THAT(pedido.Gerador().ListaDeAlertas, ElementsAre(EndsWith(caso.alerta)));
    }
}

TEST(DownloadNFe, InvalidCNPJIsAnAlert) {
    struct Caso {
        AnsiString cnpj;
        std::vector<AnsiString> alertas;
    };
    // The first CNPJ has 14 digits but wrong check digits. The empty one raises two alerts,
    // missing value first and invalid content second, and the order is checked.
    const std::vector<Caso> casos = {
        {"12345678000100", {A("ID:JP05/CNPJ(CNPJ(MF)) - Conteúdo inválido.")}},
        {"",
         {A("ID:JP05/CNPJ(CNPJ(MF)) - Nenhum valor informado."),
          A("ID:JP05/CNPJ(CNPJ(MF)) - Conteúdo inválido.")}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.cnpj);
        TDownloadNFe pedido;
        pedido.CNPJ = caso.cnpj;
        pedido.Versao = "1.00";
        pedido.Chaves().Add().chNFe = kChave55;

        EXPECT_FALSE(pedido.MontarXML());
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(pedido.Gerador().ListaDeAlertas.size(), caso.alertas.size());
        for (std::size_t i = 0; i < caso.alertas.size(); ++i)
            EXPECT_THAT(pedido.Gerador().ListaDeAlertas[i], EndsWith(caso.alertas[i]));
    }
}

}  // namespace
