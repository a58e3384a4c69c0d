#include "webservices/VornNFeWebServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dfe/VornDFeException.h"
#include "dfe/VornNFe.h"
#include "support/RecordingHttp.h"

namespace {

// Until a service has steps of its own, running it stops after its address, naming its own class.
TEST(WebServicesTest, ServicesWithoutStepsRunAsTheNFeCallUnderTheirOwnName) {
    TVornNFe Owner;
    TRecordingHttp& Http = TRecordingHttp::Instalar(Owner.SSL());
    std::vector<AnsiString> Log;
    Owner.OnGerarLog = [&](const AnsiString& Linha, bool&) { Log.push_back(Linha); };
    TWebServices& WS = Owner.WebServices();

    struct Caso {
        AnsiString Classe;
        std::function<TDFeWebService&()> Servico;
    };
    const Caso Casos[] = {
        {"TNFeStatusServico", [&]() -> TDFeWebService& { return WS.NFeStatusServico(); }},
        {"TNFeRecepcao", [&]() -> TDFeWebService& { return WS.NFeRecepcao(); }},
        {"TNFeRetRecepcao", [&]() -> TDFeWebService& { return WS.NFeRetRecepcao(); }},
        {"TNFeRecibo", [&]() -> TDFeWebService& { return WS.NFeRecibo(); }},
        {"TNFeConsulta", [&]() -> TDFeWebService& { return WS.NFeConsulta(); }},
        {"TNFeInutilizacao", [&]() -> TDFeWebService& { return WS.NFeInutilizacao(); }},
        {"TNFeConsultaCadastro", [&]() -> TDFeWebService& { return WS.NFeConsultaCadastro(); }},
        {"TNFeConsNFeDest", [&]() -> TDFeWebService& { return WS.NFeConsNFeDest(); }},
        {"TAdministrarCSCNFCe", [&]() -> TDFeWebService& { return WS.AdministrarCSC(); }},
        {"TDistribuicaoDFe", [&]() -> TDFeWebService& { return WS.DistribuicaoDFe(); }},
        {"TNFeEnvioWebService", [&]() -> TDFeWebService& { return WS.NFeEnvioWebService(); }},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Classe);
        Log.clear();
        const AnsiString Mensagem = A("DefinirServicoEAction não implementado para: ") + C.Classe;
        try {
            C.Servico().Executar();
            ADD_FAILURE() << "a service without steps must not run";
        } catch (const EVornDFeException& E) {
            EXPECT_EQ(AnsiString(E.what()), Mensagem);
        }
        EXPECT_EQ(Log, (std::vector<AnsiString>{"Inicio " + C.Classe, "ERRO: " + Mensagem}));
    }
    EXPECT_TRUE(Http.Posts.empty());
}

TEST(WebServicesTest, ServicesWorkOnTheComponentsDocuments) {
    TVornNFe Owner;
    TWebServices& WS = Owner.WebServices();
    EXPECT_EQ(&WS.NFeEnvEvento().LoteEvento, &Owner.EventoNFe());
    EXPECT_EQ(&WS.NFeDownloadNFe().PedidoDownload, &Owner.DownloadNFe().Download());
}

}  // namespace
