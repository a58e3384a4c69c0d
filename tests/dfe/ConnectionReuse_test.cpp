// The manifest and the download of one key, and the calls of the next key, go over one connection to
// the local server, also after the certificate setting names another file of the same certificate.
// (A different certificate, trust or TLS setting opening a new one: security/VornDFeHttpOpenSSL_test.)
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "security/VornDFeHttpOpenSSL.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;

TEST(ConnectionReuse, ManifestAndDownloadShareOneConnection) {
    const std::string CNPJ(testsupport::kTestPkiCNPJ);
    testsupport::PastaDeTeste Pasta("reuse");
    const std::vector<std::string> Chaves =
        testsupport::MakeTestInvoices(Pasta.Caminho() / "invoices", "11222333000181", CNPJ, 2);
    testsupport::LocalNfeServer Servidor(Pasta.Caminho() / "invoices", {});
    TVornNFe Nfe;
    testsupport::ApontarParaServidor(Nfe, Servidor, Pasta.Caminho());

    const auto Chamadas = [&](const std::string& Chave) {
        Nfe.EventoNFe().Evento().Clear();
        TInfEvento& Evento = Nfe.EventoNFe().Evento().Add().InfEvento;
        Evento.SetcOrgao(91);
        Evento.CNPJ = CNPJ;
        Evento.chNFe = Chave;
        Evento.dhEvento = Now();
        Evento.tpEvento = teManifDestConfirmacao;
        EXPECT_TRUE(Nfe.EnviarEvento(1));
        TDownloadNFe& Pedido = Nfe.DownloadNFe().Download();
        Pedido.CNPJ = CNPJ;
        Pedido.Chaves().Clear();
        Pedido.Chaves().Add().chNFe = Chave;
        EXPECT_TRUE(Nfe.Download());
        EXPECT_TRUE(fs::exists(Pasta.Caminho() / "XMLS" / (Chave + "-nfe.xml")));
    };
    Chamadas(Chaves[0]);
    const auto& Transporte = dynamic_cast<const TDFeHttpOpenSSL&>(Nfe.SSL().SSLHttpClass());
    EXPECT_EQ(Transporte.ConnectionsOpened(), 1);

    // The same company certificate read again from another file: same identity, same connection.
    const fs::path Copia = Pasta.Caminho() / "company-copy.p12";
    fs::copy_file(testsupport::TestPkiFile("company.p12"), Copia);
    Nfe.Configuracoes().Certificados().SetArquivoPFX(Copia.string());
    Chamadas(Chaves[1]);
    EXPECT_EQ(Transporte.ConnectionsOpened(), 1);
}

}  // namespace
