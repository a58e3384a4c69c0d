/*
 * Checks that the web service objects work on the component's own event and download documents, by
 * comparing their addresses.
 */
#include "webservices/VornNFeWebServices.h"

#include <gtest/gtest.h>

#include "nfe/VornNFe.h"

namespace {

TEST(WebServicesTest, ServicesWorkOnTheComponentsDocuments) {
    TVornNFe Owner;
    TWebServices& WS = Owner.WebServices();
    EXPECT_EQ(&WS.NFeEnvEvento().LoteEvento, &Owner.EventoNFe());
    EXPECT_EQ(&WS.NFeDownloadNFe().PedidoDownload, &Owner.DownloadNFe().Download());
}

}  // namespace
