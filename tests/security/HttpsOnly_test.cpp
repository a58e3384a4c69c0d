// No transport sends a request in clear: the refusal comes before the certificate, the PIN or a
// connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "documents/VornDFeException.h"
#include "security/VornDFeSSL.h"
#include "support/TestPki.h"

namespace {

// A loopback listener that only tells whether anybody knocked.
class Listener {
public:
    // The port stays 0 in the zeroed address, so the system picks a free one, and getsockname then
    // reads it back into the same structure. Nothing ever accepts: the system itself completes
    // connections and queues them.
    Listener() : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof Address;
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&Address), Size) != 0 ||
            ::listen(FSocket, 4) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&Address), &Size) != 0)
            throw std::runtime_error("listener socket");
        FPort = ntohs(Address.sin_port);
    }
    ~Listener() { ::close(FSocket); }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return FPort; }
    // A queued connection makes a listening socket readable, so poll returns 1 without any accept.
    // With none it waits the full 200 ms and returns 0.
    bool Knocked() const {
        pollfd Wait{FSocket, POLLIN, 0};
        return ::poll(&Wait, 1, 200) == 1;
    }

private:
    int FSocket;
    int FPort = 0;
};

// The parameter is the transport under test, so the same refusal is demanded of each one listed at
// the end.
class HttpsOnly : public ::testing::TestWithParam<TSSLHttpLib> {};

TEST_P(HttpsOnly, AnAddressInClearIsRefusedNamingItAndNothingConnects) {
    Listener Servidor;
    const std::string Porta = std::to_string(Servidor.Port());
    // All five point at the live listener, so a transport that did connect would be noticed. The
    // last two nearly pass for https: one has a leading space, the other a single slash. Neither
    // may be trimmed or repaired into an accepted address.
    const std::string Enderecos[] = {
        "http://127.0.0.1:" + Porta + "/ws/NFeRecepcaoEvento4.asmx",
        "HTTP://127.0.0.1:" + Porta + "/ws",
        "127.0.0.1:" + Porta + "/ws",
        " https://127.0.0.1:" + Porta + "/ws",
        "https:/127.0.0.1:" + Porta + "/ws",
    };
    for (const std::string& Endereco : Enderecos) {
        SCOPED_TRACE(Endereco);
        TDFeSSL SSL;
        SSL.SetSSLCryptLib(cryOpenSSL);
        // Certificate, password and CA bundle are all usable, so a refusal cannot come from a
        // missing setting.
        SSL.SetArquivoPFX(testsupport::TestPkiFile("company.p12").string());
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        SSL.SetCABundleFile(testsupport::TestPkiFile("ca-bundle.pem").string());
        SSL.SetTimeOut(1000);
        SSL.SetSSLHttpLib(GetParam());
        // Through the facade and straight to the transport, as a caller of either may.
        for (const bool Direto : {false, true}) {
            try {
                if (Direto) {
                    SSL.SSLHttpClass().Enviar("<envelope/>", Endereco, "urn:acao", "text/xml");
                } else {
                    SSL.Enviar("<envelope/>", Endereco, "urn:acao");
                }
                // Reached only if the call returned without throwing. The failure is recorded and
                // the remaining routes and addresses still run.
                ADD_FAILURE() << "sent";
            } catch (const EVornDFeException& E) {
                // Position 0 means the message starts with this text; the address is quoted as it
                // was given, leading space included.
                EXPECT_EQ(std::string(E.what()).find(A("Endereço de serviço recusado: \"") + Endereco + "\""),
                          0u)
                    << E.what();
            }
            EXPECT_FALSE(SSL.CertificadoLido()) << "the certificate was loaded for a refused address";
        }
    }
    // One look at the end covers all addresses and both routes, because a connection made earlier
    // would still be waiting in the queue.
    EXPECT_FALSE(Servidor.Knocked());
}

INSTANTIATE_TEST_SUITE_P(Transportes, HttpsOnly,
                         ::testing::Values(httpWinINet, httpWinHttp, httpOpenSSL, httpIndy),
                         [](const auto& Info) {
                             // The names replace the numeric suffixes in the test listing. They
                             // must be unique and alphanumeric, so a transport added to the values
                             // needs its own case here and must not fall into the default.
                             switch (Info.param) {
                                 case httpWinINet:
                                     return "WinINet";
                                 case httpWinHttp:
                                     return "WinHttp";
                                 case httpOpenSSL:
                                     return "OpenSSL";
                                 default:
                                     return "Indy";
                             }
                         });

}  // namespace
