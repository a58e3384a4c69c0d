/*
 * Checks event batches and download requests against XSD files in a folder beside the source tree.
 * A fixture finds that folder, or skips the test when it is absent, and hands each text to a
 * schema validator. Event batches first get a made-up signature in every event, because the schema
 * refuses an unsigned batch. Download requests go to the validator as written, so the writer's own
 * verdict can be compared with the schema's.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxGerador.h"
#include "documents/dcxSignature.h"
#include "support/EventosDeTeste.h"
#include "support/SchemaValidation.h"

// The requests we write are checked against the authority's own schema files, when they are at hand.

using namespace documentos_teste;

namespace {

namespace fs = std::filesystem;

class EsquemasOficiais : public ::testing::Test {
protected:
    void SetUp() override {
        pasta_ = fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "schemas";
        // GTEST_SKIP in SetUp also keeps the test body from running, so no test tries to open a
        // schema that is absent.
        if (!fs::is_directory(pasta_))
            GTEST_SKIP() << "the authority's schema files are not at " << pasta_;
    }

    testsupport::SchemaVerdict Validar(const char* esquema, const AnsiString& xml) const {
        return testsupport::SchemaValidator(pasta_ / esquema).Validate(U(xml));
    }

    fs::path pasta_;
};

// The signature the security layer adds later, in its place inside every event (values are not a real
// signature, only well-formed Base64).
AnsiString ComAssinaturas(const AnsiString& lote) {
    // TSignature writes into the generator it is given, so the element is read from
    // gerador.ArquivoFormatoXML once GerarXML has run.
    TGerador gerador;
    TSignature assinatura(gerador);
    assinatura.URI = "1";
    assinatura.DigestValue = "q83+Bf1PtTvtyiZbV2sxq4ySIac=";
    assinatura.SignatureValue = "c2lnbmF0dXJlIHZhbHVl";
    assinatura.X509Certificate = "TUlJQ2VydGlmaWNhdGU=";
    assinatura.GerarXML();

    AnsiString resultado = lote;
    const AnsiString fim = "</evento>";
    // Inserting at p pushes the end tag found there to p plus the signature's length, so the next
    // search starts after that length and the tag's own 9 characters. Searching from p again would
    // find the same tag for ever.
    for (std::size_t p = resultado.find(fim); p != AnsiString::npos;
         p = resultado.find(fim, p + gerador.ArquivoFormatoXML.size() + fim.size()))
        resultado.insert(p, gerador.ArquivoFormatoXML);
    return resultado;
}

TEST_F(EsquemasOficiais, ManifestBatchOfSeveralEventsIsValid) {
    FusoHorarioFixo fuso;
    TEventoNFe lote;
    lote.Versao = "1.00";
    lote.idLote = 987654321;
    NovoEvento(lote, teManifDestConfirmacao).SetcOrgao(91);
    NovoEvento(lote, teManifDestCiencia, kChave65).SetcOrgao(91);
    TInfEvento& naoRealizada = NovoEvento(lote, teManifDestOperNaoRealizada);
    naoRealizada.SetcOrgao(91);
    naoRealizada.detEvento.xJust = "Mercadoria nao recebida";
    ASSERT_TRUE(lote.MontarXML());

    const AnsiString xml = ComAssinaturas(lote.Gerador().ArquivoFormatoXML);
    for (const char* esquema : {"envConfRecebto_v1.00.xsd", "envEvento_v1.00.xsd"}) {
        const auto veredito = Validar(esquema, xml);
        EXPECT_TRUE(veredito.Valid) << esquema << "\n" << veredito.Errors;
    }
}

TEST_F(EsquemasOficiais, EveryEventShapeIsAValidBatch) {
    FusoHorarioFixo fuso;
    for (const char* fixture : {"envEvento-confirmacao.xml", "envEvento-cce.xml",
                                "envEvento-cancelamento.xml", "envEvento-epec55.xml", "envEvento-epec65.xml",
                                "envEvento-pedprorrog.xml", "envEvento-canpedprorrog.xml"}) {
        const auto veredito = Validar("envEvento_v1.00.xsd", ComAssinaturas(Fixture(fixture)));
        EXPECT_TRUE(veredito.Valid) << fixture << "\n" << veredito.Errors;
    }
}

// The golden texts above are what the writer produces, so checking them checks the writer; this
// guards against the schema accepting anything.
TEST_F(EsquemasOficiais, UnsignedBatchIsRefused) {
    // Same batch text as in the test above, but without ComAssinaturas, so the signature is the
    // only difference from a text that passes.
    EXPECT_FALSE(Validar("envEvento_v1.00.xsd", Fixture("envEvento-confirmacao.xml")).Valid);
}

TEST_F(EsquemasOficiais, DownloadRequestIsValidUpToTenKeys) {
    struct Caso {
        int chaves;
        bool valido;
    };
    // One and ten are the accepted ends, zero and eleven the first counts outside them. The same
    // key is added each time, so only the count varies.
    for (const Caso caso : {Caso{1, true}, Caso{10, true}, Caso{11, false}, Caso{0, false}}) {
        TDownloadNFe pedido;
        pedido.tpAmb = taHomologacao;
        pedido.CNPJ = kCNPJ;
        pedido.Versao = "1.00";
        for (int i = 0; i < caso.chaves; ++i)
            pedido.Chaves().Add().chNFe = kChave55;
        EXPECT_EQ(pedido.MontarXML(), caso.valido);

        // The generator is read even when MontarXML returned false, and the schema must refuse
        // that text too.
        const auto veredito = Validar("downloadNFe_v1.00.xsd", pedido.Gerador().ArquivoFormatoXML);
        EXPECT_EQ(veredito.Valid, caso.valido) << caso.chaves << " keys\n" << veredito.Errors;
    }
}

}  // namespace
