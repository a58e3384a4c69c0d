/*
 * Runs an HTTPS server on a thread of its own and keeps the last request for the test to inspect,
 * and also makes short-lived certificates for servers that need other names or validity periods.
 * Handlers run on the server's threads while the test reads from its own, so FTrava guards the
 * counter, the last request and the stop flag. Destruction releases waiting handlers, stops the
 * server and joins the thread, in that order.
 */
#include "support/TlsTestServer.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>

#include "support/TestPki.h"

namespace testsupport {

TServidor::TServidor(std::unique_ptr<httplib::SSLServer> AServidor) : FServidor(std::move(AServidor)) {
    EXPECT_TRUE(FServidor->is_valid());
    // The clients keep their connection: stopping waits until the server drops an idle one, so it drops
    // them soon. Answers leave whole instead of waiting for the client's delayed acknowledgement.
    FServidor->set_keep_alive_timeout(1);
    FServidor->set_tcp_nodelay(true);
    FServidor->Post("/servico", [this](const httplib::Request& Req, httplib::Response& Res) {
        Registrar(Req);
        Res.set_content("<resposta>ok</resposta>", "application/soap+xml; charset=utf-8");
    });
    FServidor->Post("/falha", [this](const httplib::Request& Req, httplib::Response& Res) {
        Registrar(Req);
        Res.status = 500;
        Res.set_content("<soap:Fault>erro</soap:Fault>", "application/soap+xml");
    });
    FServidor->Post("/vazio", [this](const httplib::Request& Req, httplib::Response&) { Registrar(Req); });
    FServidor->Post("/lento", [this](const httplib::Request& Req, httplib::Response& Res) {
        Registrar(Req);
        // Locked only after Registrar has returned, because that takes the same non-recursive
        // mutex. The wait gives the mutex up, so Pedidos and Ultimo still work while this call
        // hangs.
        std::unique_lock Trava(FTrava);
        FLiberar.wait_for(Trava, std::chrono::seconds(10), [this] { return FParando; });
        Res.set_content("<resposta>tarde</resposta>", "text/xml");
    });
    // Bound before the thread starts, so the port that URL needs is known by the time the
    // constructor ends.
    FPorta = FServidor->bind_to_any_port("127.0.0.1");
    FLinha = std::thread([this] { FServidor->listen_after_bind(); });
    // A stop before the accept loop runs would be lost. A client that connects earlier waits in the
    // backlog.
    while (!FServidor->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TServidor::~TServidor() {
    {
        // The flag changes under the mutex so that a handler which has just tested it, but is not
        // yet asleep, cannot miss the notification.
        std::lock_guard Trava(FTrava);
        FParando = true;
    }
    FLiberar.notify_all();
    // Comes after the release above: a handler still waiting in "/lento" would otherwise hold up
    // the shutdown for as long as 10 s.
    FServidor->stop();
    FLinha.join();
}

std::string TServidor::URL(const std::string& Host, const std::string& Caminho) const {
    return "https://" + Host + ":" + std::to_string(FPorta) + Caminho;
}

int TServidor::Pedidos() {
    std::lock_guard Trava(FTrava);
    return FPedidos;
}

TPedido TServidor::Ultimo() {
    std::lock_guard Trava(FTrava);
    // Returns a copy made under the lock, so a later request cannot change what the test is
    // looking at.
    return FUltimo;
}

void TServidor::Registrar(const httplib::Request& Req) {
    std::lock_guard Trava(FTrava);
    ++FPedidos;
    // Replaces the whole record, which also clears the client subject of an earlier request. For
    // "/servico?wsdl" the path is "/servico" and ComWsdl is true.
    FUltimo = {Req.path, Req.has_param("wsdl"), Req.headers, Req.body, {}};
    // Null when the client sent no certificate, which leaves the subject empty. The call hands out
    // a reference of its own, hence the X509_free.
    if (X509* Par = SSL_get_peer_certificate(Req.ssl)) {
        std::array<char, 512> Nome{};
        X509_NAME_oneline(X509_get_subject_name(Par), Nome.data(), Nome.size());
        FUltimo.SujeitoCliente = Nome.data();
        X509_free(Par);
    }
}

std::unique_ptr<httplib::SSLServer> ServidorDaPki() {
    // The third file, the authorities for clients, is what makes the handshake demand a client
    // certificate.
    return std::make_unique<httplib::SSLServer>(TestPkiFile("server-chain.pem").c_str(),
                                                TestPkiFile("server.key").c_str(),
                                                TestPkiFile("ca-bundle.pem").c_str());
}

namespace {

// Builds a certificate without issuer or signature; the caller adds both, signing last because the
// signature covers all the other fields. The times are offsets from now in seconds: -3600 and 3600
// give a validity from an hour ago to an hour ahead, and two negative values an expired
// certificate.
TCertificadoTeste NovoCertificado(const char* Nome, EVP_PKEY* Chave, long SegundosAteInicio,
                                  long SegundosAteFim, const char* Extensao, int NidExtensao) {
    TCertificadoTeste Certificado(X509_new(), X509_free);
    X509* C = Certificado.get();
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(C, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(C), 7);
    X509_gmtime_adj(X509_getm_notBefore(C), SegundosAteInicio);
    X509_gmtime_adj(X509_getm_notAfter(C), SegundosAteFim);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(C), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(Nome), -1, -1, 0);
    X509_set_pubkey(C, Chave);
    X509_EXTENSION* Ext = X509V3_EXT_conf_nid(nullptr, nullptr, NidExtensao, const_cast<char*>(Extensao));
    X509_add_ext(C, Ext, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(Ext);
    return Certificado;
}

}  // namespace

namespace {

int& Proprios() {
    static int Count = 0;
    return Count;
}

}  // namespace

TServidorProprio::TServidorProprio(const char* NomeAlternativo, long SegundosAteInicio, long SegundosAteFim)
    // A name of this object's own: suites run side by side in processes of their own.
    : Bundle(std::filesystem::path(testing::TempDir()) /
             ("own-ca-" + std::to_string(::getpid()) + "-" + std::to_string(++Proprios()) + ".pem")) {
    CA =
        NovoCertificado("CA de teste", ChaveCA.get(), -3600, 3600, "critical,CA:TRUE", NID_basic_constraints);
    // Issuer and subject are the same and the key is its own: a self-signed root.
    X509_set_issuer_name(CA.get(), X509_get_subject_name(CA.get()));
    X509_sign(CA.get(), ChaveCA.get(), EVP_sha256());
    Certificado = NovoCertificado("servidor", Chave.get(), SegundosAteInicio, SegundosAteFim, NomeAlternativo,
                                  NID_subject_alt_name);
    X509_set_issuer_name(Certificado.get(), X509_get_subject_name(CA.get()));
    // Signed with the authority's key, while the certificate carries the public half of Chave; a
    // client that trusts Bundle can therefore verify it.
    X509_sign(Certificado.get(), ChaveCA.get(), EVP_sha256());
    // Bio closes the file when the constructor ends, so the bundle is complete before a client can
    // open it.
    std::unique_ptr<BIO, decltype(&BIO_free)> Bio(BIO_new_file(Bundle.c_str(), "w"), BIO_free);
    EXPECT_TRUE(Bio && PEM_write_bio_X509(Bio.get(), CA.get()));
}

TServidorProprio::~TServidorProprio() {
    std::filesystem::remove(Bundle);
}

}  // namespace testsupport
