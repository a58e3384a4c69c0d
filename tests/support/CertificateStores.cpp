/*
 * Builds throwaway certificate stores for tests by running command-line tools and calling libp11.
 * An NSS database is created by certutil and filled by one pk12util run per PKCS#12 file; a
 * SoftHSM token is initialised by softhsm2-util and then receives its key and certificate through
 * the PKCS#11 module. Both owners keep a temporary folder that their destructor deletes. The
 * SoftHSM constructor sets SOFTHSM2_CONF, so the instance has to exist before the tool or the
 * module runs.
 */
#include "support/CertificateStores.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <libp11.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "support/TestPki.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

fs::path PastaTemporaria(const std::string& Prefixo) {
    // mkdtemp overwrites the six X in place, so the template must end in them and be writable;
    // afterwards Modelo holds the real folder name.
    std::string Modelo = (fs::temp_directory_path() / (Prefixo + ".XXXXXX")).string();
    if (!mkdtemp(Modelo.data())) {
        throw std::runtime_error("cannot create a temporary folder for " + Prefixo);
    }
    return Modelo;
}

// The paths are ours (temporary folders and the test PKI), quoted against blanks.
void Executar(const std::string& Comando) {
    // A tool that is not installed also lands here, because the shell then returns 127. The output
    // is discarded, so the exception carries only the command.
    if (std::system((Comando + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + Comando);
    }
}

std::string Citado(const fs::path& Caminho) {
    return "'" + Caminho.string() + "'";
}

// The module is unloaded first because the unload still works on the context that the free
// releases.
struct CtxFree {
    void operator()(PKCS11_CTX* Ctx) const {
        PKCS11_CTX_unload(Ctx);
        PKCS11_CTX_free(Ctx);
    }
};
struct PKeyFree {
    void operator()(EVP_PKEY* Chave) const { EVP_PKEY_free(Chave); }
};
struct X509Free {
    void operator()(X509* Certificado) const { X509_free(Certificado); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

NssDatabase::NssDatabase(const std::vector<fs::path>& Pkcs12) : FPasta(PastaTemporaria("vorn-nssdb")) {
    // The destructor does not run for an object whose constructor throws, so a failed tool would
    // otherwise leave the folder behind.
    try {
        Executar("certutil -N --empty-password -d sql:" + Citado(FPasta));
        for (const auto& Arquivo : Pkcs12) {
            Import(Arquivo);
        }
    } catch (...) {
        std::error_code Erro;
        fs::remove_all(FPasta, Erro);
        throw;
    }
}

NssDatabase::~NssDatabase() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code Erro;
    fs::remove_all(FPasta, Erro);
}

void NssDatabase::Import(const fs::path& Pkcs12) const {
    Executar("pk12util -i " + Citado(Pkcs12) + " -d sql:" + Citado(FPasta) + " -W " +
             std::string(kTestPkiPassword));
}

SoftHsm& SoftHsm::Instance() {
    static SoftHsm Unico;
    return Unico;
}

const std::string& SoftHsm::ModulePath() {
    static const std::string Caminho = "/usr/lib/softhsm/libsofthsm2.so";
    return Caminho;
}

SoftHsm::SoftHsm() : FPasta(PastaTemporaria("vorn-softhsm")) {
    fs::create_directory(FPasta / "tokens");
    std::ofstream(FPasta / "softhsm2.conf") << "directories.tokendir = " << (FPasta / "tokens").string()
                                            << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    // The final 1 replaces a value inherited from the caller's shell, which could point at real
    // tokens.
    setenv("SOFTHSM2_CONF", (FPasta / "softhsm2.conf").c_str(), 1);
}

SoftHsm::~SoftHsm() {
    std::error_code Erro;
    fs::remove_all(FPasta, Erro);
}

void SoftHsm::AddToken(const std::string& Label, const std::string& Pin, const fs::path& CertificadoPem,
                       const fs::path& ChavePem) {
    // --free takes the first uninitialised slot, so the caller needs no slot number; the label is
    // what finds the token again below.
    Executar("softhsm2-util --init-token --free --label '" + Label + "' --pin '" + Pin +
             "' --so-pin 12345678");

    const std::unique_ptr<FILE, FileClose> ArquivoChave(std::fopen(ChavePem.c_str(), "r"));
    const std::unique_ptr<FILE, FileClose> ArquivoCert(std::fopen(CertificadoPem.c_str(), "r"));
    // A file that cannot be opened skips the parser and gives null, so missing files and bad PEM
    // end in the same exception.
    const std::unique_ptr<EVP_PKEY, PKeyFree> Chave(
        ArquivoChave ? PEM_read_PrivateKey(ArquivoChave.get(), nullptr, nullptr, nullptr) : nullptr);
    const std::unique_ptr<X509, X509Free> Certificado(
        ArquivoCert ? PEM_read_X509(ArquivoCert.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!Chave || !Certificado) {
        throw std::runtime_error("cannot read " + ChavePem.string() + " or " + CertificadoPem.string());
    }

    // Written through PKCS#11 as a token's own tools would, then the module is let go again.
    const std::unique_ptr<PKCS11_CTX, CtxFree> Ctx(PKCS11_CTX_new());
    if (PKCS11_CTX_load(Ctx.get(), ModulePath().c_str()) != 0) {
        throw std::runtime_error("cannot load " + ModulePath());
    }
    PKCS11_SLOT* Slots = nullptr;
    unsigned int NSlots = 0;
    if (PKCS11_enumerate_slots(Ctx.get(), &Slots, &NSlots) != 0) {
        throw std::runtime_error("no slots in " + ModulePath());
    }
    bool Gravado = false;
    for (unsigned int i = 0; i < NSlots && !Gravado; ++i) {
        PKCS11_TOKEN* Token = Slots[i].token;
        // Slots without a token, or with one not yet initialised, are passed over before labels
        // are compared.
        if (!Token || !Token->initialized || Label != Token->label) {
            continue;
        }
        // Key and certificate share this id, which is how PKCS#11 programs pair them. It is the
        // same in every token, so tokens differ by label, not by id.
        unsigned char Id[] = {0x01, 0x02, 0x03, 0x04};
        std::string Rotulo = Label;
        // The order matters: a read-write session (1), then the user login (0), then the two
        // writes. The first failure skips the rest and leaves Gravado false.
        Gravado =
            PKCS11_open_session(&Slots[i], 1) == 0 && PKCS11_login(&Slots[i], 0, Pin.c_str()) == 0 &&
            PKCS11_store_private_key(Token, Chave.get(), Rotulo.data(), Id, sizeof(Id)) == 0 &&
            PKCS11_store_certificate(Token, Certificado.get(), Rotulo.data(), Id, sizeof(Id), nullptr) == 0;
        PKCS11_logout(&Slots[i]);
    }
    // Slots are released while the context still lives, and before the check below, so that both
    // outcomes pass through here.
    PKCS11_release_all_slots(Ctx.get(), Slots, NSlots);
    // Keeps errors left in this thread's OpenSSL queue from being blamed on a later call.
    ERR_clear_error();
    if (!Gravado) {
        throw std::runtime_error("cannot write the key and certificate to token " + Label);
    }
}

}  // namespace testsupport
