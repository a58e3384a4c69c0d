/*
 * Lists the certificates of PKCS#11 modules through libp11 and pairs them with keys that stay on
 * the token. ReadModule gets a shared Module from Carregar, walks its initialised tokens and hands
 * out TokenKey objects; each holds the Module, so its slots stay valid as long as the key object
 * lives. The private key is looked up on demand and again after Login, which also pins the module
 * until the process ends. The loaded and pinned modules are process-wide state.
 */
#include "platform/Pkcs11Token.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include <dlfcn.h>
#include <libp11.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <p11-kit/p11-kit.h>

namespace pkcs11 {

namespace {

// libp11 queues the module's return value as the reason of its error.
unsigned long UltimoErro() {
    // The queue is emptied so that a later failure does not report this error again. An empty
    // queue gives CKR_GENERAL_ERROR, because 0 would read as CKR_OK.
    const unsigned long Erro = ERR_peek_last_error();
    ERR_clear_error();
    return Erro == 0 ? CKR_GENERAL_ERROR : static_cast<unsigned long>(ERR_GET_REASON(Erro));
}

// One loaded module with its slots. A module is initialised once per process, so one object serves
// every user of the same library file.
class Module {
public:
    Module(PKCS11_CTX* Ctx, PKCS11_SLOT* Slots, unsigned int NSlots, std::string InitArgs)
        : FCtx(Ctx), FSlots(Slots), FNSlots(NSlots), FInitArgs(std::move(InitArgs)) {}
    // Slots go first and the context last, since the first two calls still need it.
    ~Module() {
        PKCS11_release_all_slots(FCtx, FSlots, FNSlots);
        PKCS11_CTX_unload(FCtx);
        PKCS11_CTX_free(FCtx);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Points into the array this object releases; i must be below SlotCount().
    PKCS11_SLOT* Slot(unsigned int i) const { return &FSlots[i]; }
    unsigned int SlotCount() const { return FNSlots; }
    const std::string& InitArgs() const { return FInitArgs; }

private:
    PKCS11_CTX* FCtx;
    PKCS11_SLOT* FSlots;
    unsigned int FNSlots;
    std::string FInitArgs;
};

// Keyed by canonical path. The weak pointers do not keep a module loaded; Carregar replaces an
// expired entry.
std::map<std::string, std::weak_ptr<Module>>& ModulosCarregados() {
    static std::map<std::string, std::weak_ptr<Module>> Modulos;
    return Modulos;
}

// A token that was logged in stays loaded (and logged in) until the process ends, as a smart card's
// PIN does with its provider. Reachable on purpose: never freed.
void ManterCarregado(const std::shared_ptr<Module>& Modulo) {
    static auto* Mantidos = new std::vector<std::shared_ptr<Module>>;
    // Repeated logins, or several keys of one module, add it just once.
    for (const auto& m : *Mantidos) {
        if (m == Modulo) {
            return;
        }
    }
    Mantidos->push_back(Modulo);
}

std::shared_ptr<Module> Carregar(const ModuleSource& Fonte, unsigned long& Erro) {
    std::error_code Falha;
    // Resolves symbolic links, so two paths to one library share a single Module. A path that does
    // not exist fails here.
    const auto Canonico = std::filesystem::canonical(Fonte.Path, Falha);
    if (Falha) {
        Erro = CKR_GENERAL_ERROR;
        return nullptr;
    }
    auto& Modulos = ModulosCarregados();
    // For a new path operator[] inserts an empty entry, whose lock() is null just like an expired
    // one.
    if (auto Existente = Modulos[Canonico.string()].lock()) {
        // Init arguments take effect only when the module is initialised. While NSS's module is
        // open on one folder, a request for another gets CKR_CRYPTOKI_ALREADY_INITIALIZED instead
        // of the first folder's certificates.
        if (Existente->InitArgs() != Fonte.InitArgs) {
            Erro = CKR_CRYPTOKI_ALREADY_INITIALIZED;
            return nullptr;
        }
        return Existente;
    }
    PKCS11_CTX* Ctx = PKCS11_CTX_new();
    if (!Ctx) {
        Erro = CKR_GENERAL_ERROR;
        return nullptr;
    }
    if (!Fonte.InitArgs.empty()) {
        PKCS11_CTX_init_args(Ctx, Fonte.InitArgs.c_str());
    }
    if (PKCS11_CTX_load(Ctx, Canonico.c_str()) != 0) {
        Erro = UltimoErro();
        PKCS11_CTX_free(Ctx);
        return nullptr;
    }
    // A module's code stays mapped after it is finalised and let go: it is likely to be loaded again,
    // and what it leaves allocated keeps a name the leak checker can report against.
    dlopen(Canonico.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    PKCS11_SLOT* Slots = nullptr;
    unsigned int NSlots = 0;
    if (PKCS11_enumerate_slots(Ctx, &Slots, &NSlots) != 0) {
        Erro = UltimoErro();
        PKCS11_CTX_unload(Ctx);
        PKCS11_CTX_free(Ctx);
        return nullptr;
    }
    // From here Module owns the context and slots; the failure paths above had to release the
    // context by hand.
    auto Novo = std::make_shared<Module>(Ctx, Slots, NSlots, Fonte.InitArgs);
    Modulos[Canonico.string()] = Novo;
    return Novo;
}

// Empty ids do not match, so a certificate without an id is not paired with a key that lacks one
// too.
bool MesmoId(const unsigned char* a, std::size_t na, const unsigned char* b, std::size_t nb) {
    return na == nb && na > 0 && std::memcmp(a, b, na) == 0;
}

// A private key on a token, found by the id it shares with its certificate.
class TokenKey : public KeySource {
public:
    TokenKey(std::shared_ptr<Module> Modulo, PKCS11_SLOT* Slot, const PKCS11_CERT& Certificado, bool Hardware)
        : FModulo(std::move(Modulo)),
          FSlot(Slot),
          FId(Certificado.id, Certificado.id + Certificado.id_len),
          FHardware(Hardware) {}

    bool Hardware() const override { return FHardware; }
    bool Exportable() const override { return false; }

    // Only a key that was found is cached. After a null result the next call searches again, so it
    // can succeed once the slot has been logged in through another TokenKey.
    EVP_PKEY* Key() override {
        if (!FChave) {
            FChave.reset(Procurar());
        }
        return FChave.get();
    }

    unsigned long Login(const std::string& Pin) override {
        int Logado = 0;
        // The login belongs to the slot, so if another key has already logged in, the PIN is not
        // used or checked.
        if (PKCS11_is_logged_in(FSlot, 0, &Logado) == 0 && Logado) {
            return CKR_OK;
        }
        if (PKCS11_login(FSlot, 0, Pin.c_str()) != 0) {
            const unsigned long Erro = UltimoErro();
            // The module may report an existing login that the test above did not show; that
            // counts as success.
            if (Erro != CKR_USER_ALREADY_LOGGED_IN) {
                return Erro;
            }
        }
        ManterCarregado(FModulo);
        // Drops any key found before the login, so that the next Key() searches with the private
        // objects visible.
        FChave.reset();
        return CKR_OK;
    }

    bool TemChave() { return Key() != nullptr; }

private:
    std::shared_ptr<Module> FModulo;
    PKCS11_SLOT* FSlot;
    std::vector<unsigned char> FId;
    bool FHardware;
    // Must stay declared after FModulo: members are destroyed in reverse order, so the key is
    // freed before the module can be unloaded.
    PKeyPtr FChave;

    EVP_PKEY* Procurar() {
        PKCS11_KEY* Chaves = nullptr;
        unsigned int NChaves = 0;
        if (FId.empty() || PKCS11_enumerate_keys(FSlot->token, &Chaves, &NChaves) != 0) {
            ERR_clear_error();
            return nullptr;
        }
        for (unsigned int i = 0; i < NChaves; ++i) {
            if (Chaves[i].isPrivate && MesmoId(Chaves[i].id, Chaves[i].id_len, FId.data(), FId.size())) {
                // Ownership of the returned key passes to FChave through Key().
                EVP_PKEY* Chave = PKCS11_get_private_key(&Chaves[i]);
                ERR_clear_error();
                return Chave;
            }
        }
        return nullptr;
    }
};

}  // namespace

// Appends to Certificados without clearing it. Only a module that cannot be loaded makes it fail;
// a token whose certificates cannot be listed is skipped.
bool ReadModule(const ModuleSource& Fonte, std::vector<TokenCertificate>& Certificados, unsigned long& Erro) {
    const auto Modulo = Carregar(Fonte, Erro);
    if (!Modulo) {
        return false;
    }
    for (unsigned int s = 0; s < Modulo->SlotCount(); ++s) {
        PKCS11_SLOT* Slot = Modulo->Slot(s);
        // An uninitialised token has nothing to read (and libp11 waits forever for its sessions).
        if (!Slot->token || !Slot->token->initialized) {
            continue;
        }
        PKCS11_CERT* Lista = nullptr;
        unsigned int NLista = 0;
        if (PKCS11_enumerate_certs(Slot->token, &Lista, &NLista) != 0) {
            ERR_clear_error();
            continue;
        }
        for (unsigned int c = 0; c < NLista; ++c) {
            if (!Lista[c].x509) {
                continue;
            }
            TokenCertificate Item;
            // A copy, so the certificate does not depend on libp11's list.
            Item.Certificate.reset(X509_dup(Lista[c].x509));
            if (!Item.Certificate) {
                continue;
            }
            auto Chave = std::make_shared<TokenKey>(Modulo, Slot, Lista[c], Fonte.Hardware);
            const bool Autoridade = X509_check_ca(Item.Certificate.get()) != 0;
            // A hardware token hides its keys before login, so a certificate that is not a CA's
            // gets its key object unchecked. On a software module the key must be found now,
            // otherwise Key stays empty.
            if (Fonte.Hardware ? !Autoridade : Chave->TemChave()) {
                Item.Key = std::move(Chave);
            }
            Certificados.push_back(std::move(Item));
        }
    }
    ERR_clear_error();
    return true;
}

// The "sql:" prefix selects NSS's SQLite database format; folder "/tmp/db" gives
// configdir='sql:/tmp/db'.
std::string NssInitArgs(const std::string& Pasta) {
    return "configdir='sql:" + Pasta + "' certPrefix='' keyPrefix='' secmod='secmod.db' flags=readOnly";
}

const std::string& NssSoftokenPath() {
    static const std::string Caminho = "/usr/lib/x86_64-linux-gnu/libsoftokn3.so";
    return Caminho;
}

std::vector<std::string> RegisteredModules() {
    std::vector<std::string> Caminhos;
    // This loads the modules without initialising them; only their flags and paths are read. A
    // failure gives an empty list, the same as no registered modules.
    CK_FUNCTION_LIST** Modulos = p11_kit_modules_load(nullptr, P11_KIT_MODULE_UNMANAGED);
    if (!Modulos) {
        return Caminhos;
    }
    for (CK_FUNCTION_LIST** m = Modulos; *m; ++m) {
        if (p11_kit_module_get_flags(*m) & P11_KIT_MODULE_TRUSTED) {
            continue;
        }
        // p11-kit allocates the name for the caller, so it is copied and freed.
        if (char* Arquivo = p11_kit_module_get_filename(*m)) {
            Caminhos.emplace_back(Arquivo);
            free(Arquivo);
        }
    }
    p11_kit_modules_release(Modulos);
    return Caminhos;
}

}  // namespace pkcs11
