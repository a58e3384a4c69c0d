#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// HTTPS servers on 127.0.0.1 for the transport tests.
namespace testsupport {

// What the server saw of the last request.
struct TPedido {
    std::string Caminho;
    bool ComWsdl = false;
    httplib::Headers Cabecalhos;
    std::string Corpo;
    std::string SujeitoCliente;
};

// A TLS server on 127.0.0.1 and a free port, running until the object is destroyed. "/servico"
// answers 200, "/falha" 500 with a SOAP fault, "/vazio" 200 without body; "/lento" waits until
// released or 10 s, so that the client's time-out ends the call first.
class TServidor {
public:
    explicit TServidor(std::unique_ptr<httplib::SSLServer> AServidor);
    ~TServidor();
    TServidor(const TServidor&) = delete;
    TServidor& operator=(const TServidor&) = delete;

    std::string URL(const std::string& Host, const std::string& Caminho) const;
    int Pedidos();
    TPedido Ultimo();

private:
    std::unique_ptr<httplib::SSLServer> FServidor;
    std::thread FLinha;
    int FPorta = 0;
    std::mutex FTrava;
    std::condition_variable FLiberar;
    bool FParando = false;
    int FPedidos = 0;
    TPedido FUltimo;

    void Registrar(const httplib::Request& Req);
};

// The test PKI's server certificate for localhost and 127.0.0.1, requiring a client certificate
// from the PKI's bundle.
std::unique_ptr<httplib::SSLServer> ServidorDaPki();

using TChaveTeste = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCertificadoTeste = std::unique_ptr<X509, decltype(&X509_free)>;

// An authority and a server certificate it issues, made in memory; only the authority's certificate
// goes to a file, as the client's bundle. Every instance writes a new authority to the same path, so
// a client that kept an earlier bundle's store would fail the signature check instead.
struct TServidorProprio {
    TChaveTeste ChaveCA{EVP_RSA_gen(2048), EVP_PKEY_free};
    TChaveTeste Chave{EVP_RSA_gen(2048), EVP_PKEY_free};
    TCertificadoTeste CA{nullptr, X509_free};
    TCertificadoTeste Certificado{nullptr, X509_free};
    std::filesystem::path Bundle;

    TServidorProprio(const char* NomeAlternativo, long SegundosAteInicio, long SegundosAteFim);
    ~TServidorProprio();
};

}  // namespace testsupport
