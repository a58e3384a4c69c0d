/*
 * Loads a certificate from PFX data, a PFX file or a system store, reads its details, and hashes
 * or signs streams through the CryptoAPI. CarregarCertificado drops the previous state, fills
 * FpStore and FpCertContext, reads the record through LerInformacoesCertificado and finally hands
 * a hardware device its PIN. Access to the context, to the PFX data and to signing loads the
 * certificate on demand. The store, the context and the cached PFX data are released together in
 * DescarregarCertificado, whereas the list of serial numbers whose PIN was given belongs to the
 * whole process.
 */
#include "security/VornDFeWinCrypt.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include <openssl/crypto.h>

#include "documents/VornCompactacao.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/CryptUI.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"
#include "security/Pkcs12.h"

using namespace wincrypt;

namespace {

// CalcHash reads the stream in pieces of this size, so its memory use does not grow with the
// document.
constexpr std::size_t kTamanhoBloco = 32768;

// Indexed by the TSSLDgst value, so the order of the names must follow that enumeration.
constexpr std::array<const char*, 8> kNomesDigest = {"dgstMD2", "dgstMD4",  "dgstMD5",    "dgstRMD160",
                                                     "dgstSHA", "dgstSHA1", "dgstSHA256", "dgstSHA512"};

AnsiString Hex8(DWORD Codigo) {
    // Eight digits and the terminator fit, and smaller codes are padded with zeros: 5 becomes
    // "00000005".
    char Texto[12];
    std::snprintf(Texto, sizeof(Texto), "%08X", Codigo);
    return Texto;
}

// The provider messages for the last error.
AnsiString MensagemProvedor(DWORD Codigo) {
    switch (Codigo) {
        case NTE_KEYSET_NOT_DEF:
            return A("Provedor de Criptografia não encontrado. Verifique a configuração do Certificado");
        case NTE_BAD_KEYSET:
            return A("O recipiente da chave não pôde ser aberto");
        case NTE_KEYSET_ENTRY_BAD:
            return A("Estrutura de Chave obtida no Provedor de Criptografia está corrompida");
        default:
            return "Falha em obter Provedor de Criptografia do Certificado. Erro: " + Hex8(Codigo);
    }
}

// A provider of the certificate's private key, released with it.
class ProvedorChave {
public:
    // With the cache flag the handle may belong to the certificate context, in which case FLiberar
    // comes back false. The context must therefore outlive this object.
    explicit ProvedorChave(PCCERT_CONTEXT Contexto) {
        if (!CryptAcquireCertificatePrivateKey(Contexto, CRYPT_ACQUIRE_CACHE_FLAG, nullptr, &FProv, &FEspec,
                                               &FLiberar)) {
            throw EVornDFeException(MensagemProvedor(GetLastError()));
        }
    }
    ~ProvedorChave() {
        // Releasing a cached handle would take it away from the certificate context that still
        // owns it.
        if (FLiberar) {
            CryptReleaseContext(FProv, 0);
        }
    }
    ProvedorChave(const ProvedorChave&) = delete;
    ProvedorChave& operator=(const ProvedorChave&) = delete;

    HCRYPTPROV Handle() const { return FProv; }
    DWORD EspecChave() const { return FEspec; }
    bool Hardware() const {
        DWORD Tipo = 0;
        DWORD Tamanho = sizeof(Tipo);
        if (!CryptGetProvParam(FProv, PP_IMPTYPE, reinterpret_cast<BYTE*>(&Tipo), &Tamanho, 0)) {
            throw EVornDFeException("GetCSPProviderParamDWord. Erro:" + Hex8(GetLastError()));
        }
        // The type is a set of bits, so a provider that mixes hardware and software counts as
        // hardware too. A failed query raises an exception and is not taken as "software".
        return (Tipo & CRYPT_IMPL_HARDWARE) != 0;
    }

private:
    HCRYPTPROV FProv = 0;
    DWORD FEspec = 0;
    bool FLiberar = false;
};

// The CryptoAPI keeps the serial number least significant byte first. Reversing it gives the usual
// reading order: the bytes 39 0A become 0A39. CarregarDoStoreOuPFX compares this text with the
// configured number, so both must have the same form.
AnsiString NumeroSerieTexto(PCCERT_CONTEXT Contexto) {
    const std::string Blob = CertSerialNumberBlob(Contexto);
    return Trim(TextoParaHex(AnsiString(Blob.rbegin(), Blob.rend())));
}

// Onde goes into the error text, to tell whether the subject or the issuer name failed.
AnsiString NomeDoCertificado(PCCERT_CONTEXT Contexto, NameOf Qual, const char* Onde) {
    std::array<char, 1024> Texto{};
    if (CertNameToStrA(X509_ASN_ENCODING, Contexto, Qual, CERT_X500_NAME_STR, Texto.data(),
                       static_cast<DWORD>(Texto.size())) == 0) {
        throw EVornDFeException(AnsiString("Falha ao executar \"CertNameToStr\" em \"") + Onde +
                                "\". Erro:" + Hex8(GetLastError()));
    }
    return Texto.data();
}

// The value of the first other name with this OID in the subject alternative name, header of an
// OCTET STRING dropped, trimmed.
AnsiString ValorOutroNome(const CERT_ALT_NAME_INFO& Info, std::string_view Oid) {
    for (DWORD i = 0; i < Info.cAltEntry; ++i) {
        const auto& Item = Info.rgAltEntry[i];
        if (Item.dwAltNameChoice != CERT_ALT_NAME_OTHER_NAME || Oid != Item.pOtherName->pszObjId) {
            continue;
        }
        std::string_view Valor(reinterpret_cast<const char*>(Item.pOtherName->Value.pbData),
                               Item.pOtherName->Value.cbData);
        // The header is a tag byte of 4 and one length byte: 04 0E followed by 14 digits gives
        // those 14 digits. A length beyond the data is cut at its end by substr. A value without
        // this header is used whole.
        if (Valor.size() >= 2 && Valor[0] == '\x04') {
            Valor = Valor.substr(2, static_cast<unsigned char>(Valor[1]));
        }
        return Trim(Valor);
    }
    return "";
}

// Used when the subject name gave no CNPJ. It looks for a company number first and then for a
// person's CPF; a certificate without the extension gives an empty text.
AnsiString DocumentoDoNomeAlternativo(PCCERT_CONTEXT Contexto) {
    const CERT_EXTENSION* Extensao = CertFindExtension(szOID_SUBJECT_ALT_NAME2, Contexto);
    if (!Extensao) {
        return "";
    }
    DWORD Tamanho = 0;
    // The first call, without a buffer, obtains the size; the second one decodes into the buffer.
    if (!CryptDecodeObject(X509_ASN_ENCODING, X509_ALTERNATE_NAME, Extensao->Value.pbData,
                           Extensao->Value.cbData, 0, nullptr, &Tamanho)) {
        throw EVornDFeException(
            A("GetCertExtensionName: Falha ao obter BufferSize com \"CryptDecodeObject\". Erro:") +
            Hex8(GetLastError()));
    }
    // The decoded structure holds pointers and needs suitable alignment, which a byte vector would
    // not promise. The added unit covers the rounded-off remainder: with 32-byte units, 100 bytes
    // give 3 + 1 units, or 128 bytes.
    std::vector<std::max_align_t> Buffer(Tamanho / sizeof(std::max_align_t) + 1);
    if (!CryptDecodeObject(X509_ASN_ENCODING, X509_ALTERNATE_NAME, Extensao->Value.pbData,
                           Extensao->Value.cbData, 0, Buffer.data(), &Tamanho)) {
        throw EVornDFeException(A("GetCertExtensionName: Falha ao executar \"CryptDecodeObject\". Erro:") +
                                Hex8(GetLastError()));
    }
    const auto& Info = *reinterpret_cast<const CERT_ALT_NAME_INFO*>(Buffer.data());
    const AnsiString CNPJ = ValorOutroNome(Info, "2.16.76.1.3.3");
    if (!CNPJ.empty()) {
        return CNPJ.substr(0, 14);
    }
    // Birth date (8 characters), then the CPF.
    const AnsiString DadosPessoa = ValorOutroNome(Info, "2.16.76.1.3.1");
    // From "0102198012345678909" the 8 date characters are skipped and the next 11 give
    // "12345678909". A text of 8 characters or fewer holds no CPF.
    return DadosPessoa.size() > 8 ? DadosPessoa.substr(8, 11) : AnsiString();
}

// A date that cannot be converted becomes the default TDateTime, so reading the other details goes
// on.
TDateTime DataLocal(PCCERT_CONTEXT Contexto) {
    TDateTime Local;
    return CertNotAfterLocal(Contexto, Local) ? Local : TDateTime();
}

// Builds a PFX from a loaded context. The certificate goes into a temporary memory store, a first
// export call tests whether the key may leave, the chain is added, and then the export is sized
// and written. Senha protects the result, so the same password is needed to open it.
AnsiString ExportCertStoreToPFXData(PCCERT_CONTEXT Contexto, const TDFeSSL& DFeSSL) {
    const CertStorePtr Store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!Store) {
        throw EVornDFeException("ExportCertStoreToPFXData: Falha Criando Store. Erro: " +
                                Hex8(GetLastError()));
    }
    if (!CertAddCertificateContextToStore(Store.get(), Contexto, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        throw EVornDFeException("ExportCertStoreToPFXData: Falha Importanto Certificado na Store. Erro: " +
                                Hex8(GetLastError()));
    }
    const Pkcs12Password Senha(DFeSSL);
    // The report flag makes the export fail when the private key cannot be taken along; without it
    // a PFX lacking the key could result.
    const DWORD Flags = EXPORT_PRIVATE_KEYS | REPORT_NOT_ABLE_TO_EXPORT_PRIVATE_KEY;
    CRYPT_DATA_BLOB Pfx;
    // Pfx has no buffer yet, so this call writes no PFX data. It is made before the chain is added
    // so that a key that cannot be exported gets its own exception type.
    if (!PFXExportCertStoreEx(Store.get(), &Pfx, Senha.Utf8(), nullptr, Flags)) {
        throw EVornDFeExceptionNoPrivateKey(A("Certificado não permite Exportar Chave Privada."));
    }
    PCCERT_CHAIN_CONTEXT Cadeia = nullptr;
    if (!CertGetCertificateChain(nullptr, Contexto, nullptr, nullptr, nullptr, 0, nullptr, &Cadeia)) {
        throw EVornDFeException("ExportCertStoreToPFXData: Falha obtendo a cadeia de Certificados. Erro: " +
                                Hex8(GetLastError()));
    }
    // Takes ownership right after the check, so the chain is freed on the exceptions further down
    // as well.
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, void (*)(PCCERT_CHAIN_CONTEXT)> CadeiaPtr(
        Cadeia, CertFreeCertificateChain);
    // The results of these additions are not checked: a chain certificate that cannot be added is
    // left out and the export continues.
    if (Cadeia->cChain > 0) {
        const CERT_SIMPLE_CHAIN* Simples = Cadeia->rgpChain[0];
        for (DWORD i = 0; i < Simples->cElement; ++i) {
            CertAddCertificateContextToStore(Store.get(), Simples->rgpElement[i]->pCertContext,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        }
    }
    // The chain starts with the certificate itself, and that copy has just replaced the entry made
    // from Contexto. Adding Contexto once more puts back the original, through which the private
    // key is found.
    CertAddCertificateContextToStore(Store.get(), Contexto, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);

    // The size obtained earlier did not include the chain, so it is dropped and asked for again.
    Pfx = CRYPT_DATA_BLOB{};
    if (!PFXExportCertStoreEx(Store.get(), &Pfx, Senha.Utf8(), nullptr, Flags)) {
        throw EVornDFeException("ExportCertStoreToPFXData: Falha em calcular tamanho do buffer. Erro: " +
                                Hex8(GetLastError()));
    }
    AnsiString Resultado(Pfx.cbData, '\0');
    Pfx.pbData = reinterpret_cast<BYTE*>(Resultado.data());
    if (!PFXExportCertStoreEx(Store.get(), &Pfx, Senha.Utf8(), nullptr, Flags)) {
        throw EVornDFeException("ExportCertStoreToPFXData: Falha em \"PFXExportCertStoreEx\" Erro: " +
                                Hex8(GetLastError()));
    }
    // The first size may be an upper estimate; the length reported by the actual export counts.
    Resultado.resize(Pfx.cbData);
    return Resultado;
}

// Hands the PIN to the certificate's device; the device's answers become the smart-card messages.
void DefinirPIN(PCCERT_CONTEXT Contexto, const AnsiString& Pin) {
    const ProvedorChave Provedor(Contexto);
    // A software key has no device PIN, so there is nothing to hand over.
    if (!Provedor.Hardware()) {
        return;
    }
    std::string Texto = platform::Cp1252ToUtf8(Pin);
    const auto Definir = [&](DWORD Param) -> DWORD {
        const bool Ok =
            CryptSetProvParam(Provedor.Handle(), Param, reinterpret_cast<const BYTE*>(Texto.c_str()), 0);
        // The error code is taken directly after the failing call, before another one can change
        // it.
        return Ok ? ERROR_SUCCESS : GetLastError();
    };
    const DWORD TrocaDeChaves = Definir(PP_KEYEXCHANGE_PIN);
    // After a refusal the PIN is not presented a second time, since cards count wrong attempts and
    // block at a limit.
    const DWORD Assinatura = TrocaDeChaves == ERROR_SUCCESS ? Definir(PP_SIGNATURE_PIN) : ERROR_SUCCESS;
    // The converted PIN is wiped before the codes are examined, because the checks below may
    // throw.
    OPENSSL_cleanse(Texto.data(), Texto.size());
    for (const DWORD Codigo : {TrocaDeChaves, Assinatura}) {
        if (Codigo == SCARD_W_WRONG_CHV) {
            throw EVornDFeException(A("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
        }
        if (Codigo == SCARD_W_CHV_BLOCKED) {
            throw EVornDFeException(
                A("O cartão não pode ser acessado porque o número máximo de tentativas de entrada de PIN foi "
                  "atingido"));
        }
    }
    if (TrocaDeChaves != ERROR_SUCCESS && TrocaDeChaves != SCARD_E_NO_SMARTCARD) {
        throw EVornDFeException("Falha ao Definir PIN do Certificado. Erro: " + Hex8(TrocaDeChaves));
    }
}

// The whole file, opened for shared reading.
AnsiString ConteudoDoArquivo(const std::filesystem::path& Arquivo) {
    // A file that cannot be opened yields an empty text. CarregarDoStoreOuPFX then finds no PFX
    // data and reports that no certificate was found.
    std::ifstream Entrada(Arquivo, std::ios::binary);
    return AnsiString(std::istreambuf_iterator<char>(Entrada), std::istreambuf_iterator<char>());
}

}  // namespace

// Serial numbers, each followed by a comma, of the devices that already took their PIN. The list
// is one static object returned by reference, so the instances of TDFeWinCrypt in the process
// share it and an entry outlives the instance that added it.
AnsiString& CertificadosA3ComPin() {
    static AnsiString Lista;
    return Lista;
}

TDFeWinCrypt::TDFeWinCrypt(TDFeSSL& ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) {
    LimparDadosCertificado();
}

TDFeWinCrypt::~TDFeWinCrypt() {
    // The class is named because a virtual call in a destructor would not reach a derived class;
    // it also shows that this version, which wipes the PFX copy, is the one meant.
    TDFeWinCrypt::DescarregarCertificado();
}

CertificateAbilities TDFeWinCrypt::Abilities() const {
    CertificateAbilities Pode;
    Pode.LoadsPkcs12File = true;
    Pode.LoadsPkcs12Data = true;
    Pode.LoadsBySerialNumber = true;
    Pode.SelectsCertificate = true;
    Pode.ListsStore = true;
    Pode.ExportsKey = true;
    return Pode;
}

// The system stores read the facade's database folder and token module.
void TDFeWinCrypt::DefinirFontesDoStore() const {
    SetStoreSources({FpDFeSSL.NSSDatabase(), "", FpDFeSSL.PKCS11Module()});
}

void TDFeWinCrypt::AbrirStore() {
    // An open store is kept even if the configured name or location has changed since, so
    // unloading must come first for such a change to take effect.
    if (FpStore) {
        return;
    }
    DefinirFontesDoStore();
    const DWORD Local = FpDFeSSL.StoreLocation() == slLocalMachine ? CERT_SYSTEM_STORE_LOCAL_MACHINE
                                                                   : CERT_SYSTEM_STORE_CURRENT_USER;
    // Opened read-only, since the certificates are just looked up and listed here.
    FpStore.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, Local | CERT_STORE_READONLY_FLAG,
                                FpDFeSSL.StoreName().c_str()));
    if (!FpStore) {
        throw EVornDFeException("TDFeWinCrypt. Erro ao abrir StoreName: " + FpDFeSSL.StoreName() +
                                " Location: " + std::to_string(static_cast<int>(FpDFeSSL.StoreLocation())));
    }
}

void TDFeWinCrypt::CarregarCertificado() {
    // The previous certificate goes first; otherwise AbrirStore would keep its store, and an old
    // context could pass for the newly found one.
    DescarregarCertificado();
    LimparDadosCertificado();
    // A failed load leaves nothing loaded.
    try {
        CarregarDoStoreOuPFX();
    } catch (...) {
        DescarregarCertificado();
        throw;
    }
    // Done after the load because it needs the context, the device kind and the serial number. It
    // stands outside the try block, as a refused PIN has its own handling in EntregarPIN.
    EntregarPIN();
}

// The sources have a fixed priority: PFX data already held, then the PFX file, then the serial
// number in the store. File content is stored in the facade, so it follows the same import path as
// data supplied directly and a later load need not read the file again while that data stays
// there.
void TDFeWinCrypt::CarregarDoStoreOuPFX() {
    const AnsiString& Arquivo = FpDFeSSL.ArquivoPFX();
    if (FpDFeSSL.DadosPFX().empty()) {
        if (Arquivo.empty()) {
            if (FpDFeSSL.NumeroSerie().empty()) {
                throw EVornDFeException(A("DadosPFX, ArquivoPFX ou NumeroSerie não especificados !"));
            }
            AbrirStore();
            // The enumeration frees the context passed back to it. On a match the loop ends
            // without passing c back, so FpCertContext can take it over.
            for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(FpStore.get(), nullptr); c;
                 c = CertEnumCertificatesInStore(FpStore.get(), c)) {
                if (NumeroSerieTexto(c) == FpDFeSSL.NumeroSerie()) {
                    FpCertContext.reset(c);
                    break;
                }
            }
            if (!FpCertContext) {
                throw EVornDFeException(A("Certificado \"") + FpDFeSSL.NumeroSerie() +
                                        A("\" não encontrado!"));
            }
        } else {
            std::error_code Erro;
            // The error_code form turns a file system error into false, so an unreachable path
            // gets the same message as a missing file.
            if (!std::filesystem::is_regular_file(platform::ToSystemPath(Arquivo), Erro)) {
                throw EVornDFeException("Arquivo: " + Arquivo + A(" não encontrado"));
            }
            FpDFeSSL.SetDadosPFX(ConteudoDoArquivo(platform::ToSystemPath(Arquivo)));
        }
    }
    if (!FpDFeSSL.DadosPFX().empty()) {
        TPFXImportado Importado = PFXDataToCertContextWinApi(FpDFeSSL.DadosPFX(), FpDFeSSL);
        // Store and context are taken over together, as the context was imported into that store.
        FpStore = std::move(Importado.Store);
        FpCertContext = std::move(Importado.Contexto);
    }
    if (!FpCertContext) {
        throw EVornDFeException(A("Certificado Digital não encontrado!"));
    }

    LerInformacoesCertificado(FpCertContext.get(), true);
    // Set last, after the details were read, so a failure before this point does not count as
    // loaded.
    FpCertificadoLido = true;
}

// An A3 device gets the password as its PIN once per process; a refused PIN empties the password,
// which unloads the certificate.
void TDFeWinCrypt::EntregarPIN() {
    // Whole entries are compared, so that one serial number ending another does not count as given.
    AnsiString& ComPin = CertificadosA3ComPin();
    // With "0A12,0B34," in the list, serial "12" is searched as ",12," and not found, while "0B34"
    // is. Certificates whose kind is tcA1 or undetermined leave here too.
    if (FpDadosCertificado.Tipo != tcA3 ||
        ("," + ComPin).find("," + FpDadosCertificado.NumeroSerie + ",") != AnsiString::npos) {
        return;
    }
    AnsiString Senha = FpDFeSSL.Senha();
    if (Senha.empty()) {
        return;
    }
    try {
        DefinirPIN(FpCertContext.get(), Senha);
    } catch (const EVornDFeException&) {
        // The local copy of the password is wiped on both the failure and the success path.
        OPENSSL_cleanse(Senha.data(), Senha.size());
        FpDFeSSL.SetSenha("");
        throw;
    }
    OPENSSL_cleanse(Senha.data(), Senha.size());
    // Recorded after DefinirPIN returned without an exception, so a refused PIN can be replaced
    // and tried again.
    ComPin += FpDadosCertificado.NumeroSerie + ",";
}

// Fills the current record from a context. TestarChave is false for listings and public
// certificates, which avoids opening a key provider for them and leaves Tipo at its default.
void TDFeWinCrypt::LerInformacoesCertificado(PCCERT_CONTEXT Contexto, bool TestarChave) {
    FpDadosCertificado.Clear();
    if (TestarChave) {
        // A key that cannot be reached leaves the kind undetermined.
        try {
            const ProvedorChave Provedor(Contexto);
            FpDadosCertificado.Tipo = Provedor.Hardware() ? tcA3 : tcA1;
        } catch (const EVornDFeException&) {
        }
    }
    FpDadosCertificado.NumeroSerie = NumeroSerieTexto(Contexto);
    FpDadosCertificado.SetSubjectName(NomeDoCertificado(Contexto, NameOf::Subject, "GetSubjectName"));
    // Must follow SetSubjectName, which overwrites the CNPJ. The alternative name may supply an
    // 11-digit CPF, so this field can hold either kind of number.
    if (FpDadosCertificado.CNPJ.empty()) {
        FpDadosCertificado.CNPJ = DocumentoDoNomeAlternativo(Contexto);
    }
    FpDadosCertificado.DataVencimento = DataLocal(Contexto);
    FpDadosCertificado.SetIssuerName(NomeDoCertificado(Contexto, NameOf::Issuer, "GetIssuerName"));
    FpDadosCertificado.CertificadoDERBase64 = CodificarBase64(
        std::string_view(reinterpret_cast<const char*>(Contexto->pbCertEncoded), Contexto->cbCertEncoded));
}

// Lets the user pick from the system store and loads the choice by its serial number. Cancelling
// returns an empty text and leaves no certificate loaded, not even the previous one.
AnsiString TDFeWinCrypt::SelecionarCertificado() {
    DescarregarCertificado();
    AbrirStore();
    AnsiString NumeroSerie;
    const CertContextPtr Escolhido(cryptui::CryptUIDlgSelectCertificateFromStore(
        FpStore.get(), nullptr, "Selecione um Certificado",
        "Selecione o Certificado que deseja utilizar:", 0x16, 0, nullptr));
    if (Escolhido) {
        NumeroSerie = NumeroSerieTexto(Escolhido.get());
    }
    // Closes the store opened for the dialog, which also matters when nothing was chosen.
    DescarregarCertificado();
    if (!NumeroSerie.empty()) {
        FpDFeSSL.SetNumeroSerie(NumeroSerie);
        CarregarCertificado();
    }
    return NumeroSerie;
}

void TDFeWinCrypt::LerCertificadosStore() {
    FpListaCertificados.Clear();
    // Remembered so that a store opened just for the listing is closed again, after an exception
    // as well, while one in use by the loaded certificate stays open.
    const bool EstavaAberto = static_cast<bool>(FpStore);
    try {
        AbrirStore();
        for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(FpStore.get(), nullptr); c;
             c = CertEnumCertificatesInStore(FpStore.get(), c)) {
            const CertContextPtr Atual(CertDuplicateCertificateContext(c));
            TDadosCertificado& Dados = FpListaCertificados.Novo();
            // LerInformacoesCertificado writes to FpDadosCertificado, so the new list entry is
            // exchanged with it for the reading. The second exchange puts the result into the list
            // and restores the loaded certificate's record.
            std::swap(Dados, FpDadosCertificado);
            try {
                LerInformacoesCertificado(c, false);
            } catch (...) {
                // Restores the current record before the exception leaves, otherwise the loaded
                // certificate would be left with the details of another one.
                std::swap(Dados, FpDadosCertificado);
                throw;
            }
            std::swap(Dados, FpDadosCertificado);
        }
    } catch (...) {
        if (!EstavaAberto) {
            FpStore.reset();
        }
        throw;
    }
    if (!EstavaAberto) {
        FpStore.reset();
    }
}

void TDFeWinCrypt::DescarregarCertificado() {
    FpCertContext.reset();
    FpStore.reset();
    // The cached PFX holds the private key, so its bytes are overwritten before the text is
    // cleared.
    OPENSSL_cleanse(FpDadosPFX.data(), FpDadosPFX.size());
    FpDadosPFX.clear();
    TDFeSSLCryptClass::DescarregarCertificado();
}

PCCERT_CONTEXT TDFeWinCrypt::ContextoCertificado() {
    CarregarCertificadoSeNecessario();
    return FpCertContext.get();
}

AnsiString TDFeWinCrypt::DadosPFXCertificado() {
    // The result is cached until the certificate is unloaded. Loading comes before the assignment
    // because CarregarCertificado itself empties this cache.
    if (FpDadosPFX.empty()) {
        CarregarCertificadoSeNecessario();
        FpDadosPFX = !FpDFeSSL.DadosPFX().empty() ? FpDFeSSL.DadosPFX()
                                                  : ExportCertStoreToPFXData(FpCertContext.get(), FpDFeSSL);
    }
    return FpDadosPFX;
}

// Reads a certificate given as Base64 text, without a private key. Bad Base64, data that is not a
// certificate and an empty subject give false, while failures in opening the store or reading
// names raise exceptions. FpCertificadoLido stays false, so a later ContextoCertificado loads the
// configured certificate in its place.
bool TDFeWinCrypt::CarregarCertificadoPublico(const AnsiString& DadosX509) {
    DescarregarCertificado();
    std::string Der;
    try {
        Der = DecodificarBase64(DadosX509);
    } catch (const ECompactacao&) {
        return false;
    }
    AbrirStore();
    FpCertContext.reset(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(Der.data()),
                                                     static_cast<DWORD>(Der.size())));
    if (!FpCertContext) {
        return false;
    }
    LerInformacoesCertificado(FpCertContext.get(), false);
    return !FpDadosCertificado.SubjectName().empty();
}

namespace {

// A failed CryptoAPI step: its text, then the platform's error code.
class EPassoCrypt {
public:
    // The code is captured on construction, since the handles released while the exception travels
    // may change the last error. CalcHash turns this type into EVornDFeException before it reaches
    // the caller.
    explicit EPassoCrypt(AnsiString Passo) : Texto(std::move(Passo)), Codigo(GetLastError()) {}
    AnsiString Texto;
    DWORD Codigo;
};

void Exigir(bool Ok, const char* Passo) {
    if (!Ok) {
        throw EPassoCrypt(Passo);
    }
}

// This and the two structs below release their handle on leaving the scope; 0 means that nothing
// was acquired.
struct ContextoVerificacao {
    HCRYPTPROV Handle = 0;
    ~ContextoVerificacao() {
        if (Handle) {
            CryptReleaseContext(Handle, 0);
        }
    }
};
struct ChaveCrypt {
    HCRYPTKEY Handle = 0;
    ~ChaveCrypt() {
        if (Handle) {
            CryptDestroyKey(Handle);
        }
    }
};
struct HashCrypt {
    HCRYPTHASH Handle = 0;
    ~HashCrypt() {
        if (Handle) {
            CryptDestroyHash(Handle);
        }
    }
};

// Gives 0 for a digest without a CryptoAPI algorithm, here RIPEMD-160, and CalcHash rejects it
// before touching a provider or the certificate.
ALG_ID AlgoritmoDe(TSSLDgst Digest) {
    switch (Digest) {
        case dgstMD2:
            return CALG_MD2;
        case dgstMD4:
            return CALG_MD4;
        case dgstMD5:
            return CALG_MD5;
        case dgstSHA:
        case dgstSHA1:
            return CALG_SHA1;
        case dgstSHA256:
            return CALG_SHA_256;
        case dgstSHA512:
            return CALG_SHA_512;
        case dgstRMD160:
            break;
    }
    return 0;
}

// Moves a software key into the verification context, so that the hash is made there; false when the
// key cannot leave its provider.
bool ImportarChave(const ProvedorChave& Provedor, HCRYPTPROV Verificacao, ChaveCrypt& Importada) {
    ChaveCrypt Usuario;
    if (!CryptGetUserKey(Provedor.Handle(), Provedor.EspecChave(), &Usuario.Handle)) {
        return false;
    }
    DWORD Tamanho = 0;
    // A key marked as not exportable fails here. The false result sends CalcHash back to the key's
    // own provider.
    if (!CryptExportKey(Usuario.Handle, 0, PRIVATEKEYBLOB, 0, nullptr, &Tamanho)) {
        return false;
    }
    std::vector<BYTE> Blob(Tamanho);
    const bool Ok = CryptExportKey(Usuario.Handle, 0, PRIVATEKEYBLOB, 0, Blob.data(), &Tamanho) &&
                    CryptImportKey(Verificacao, Blob.data(), Tamanho, 0, 0, &Importada.Handle);
    // The blob holds the private key in the clear, so it is wiped whether or not the import
    // worked.
    OPENSSL_cleanse(Blob.data(), Blob.size());
    return Ok;
}

}  // namespace

// Returns the raw digest or, with Assina, the signature over it. The provider is chosen first,
// because a hash object can be signed just with a key of the provider that created it; then the
// stream is read in blocks and the result fetched. Failed steps leave as EVornDFeException with
// the error code added.
AnsiString TDFeWinCrypt::CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) {
    const ALG_ID Algoritmo = AlgoritmoDe(Digest);
    if (Algoritmo == 0) {
        throw EVornDFeException(AnsiString("Digest ") + kNomesDigest.at(Digest) + A(" não suportado em ") +
                                ClassName());
    }
    try {
        ContextoVerificacao Verificacao;
        // The verification context has no stored key container, so a plain digest needs no
        // certificate. Its provider type offers SHA-256 and SHA-512, which the provider holding
        // the key may lack.
        if (!CryptAcquireContextA(&Verificacao.Handle, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
            throw EPassoCrypt("CryptAcquireContext: " + MensagemProvedor(GetLastError()));
        }
        // Declared before Hash, so that on leaving the hash is destroyed first, then the imported
        // key, then the providers they depend on.
        std::unique_ptr<ProvedorChave> Provedor;
        ChaveCrypt Importada;
        HCRYPTPROV ProvedorHash = Verificacao.Handle;
        if (Assina) {
            CarregarCertificadoSeNecessario();
            if (!FpCertContext) {
                throw EVornDFeException(A("Certificado não pode ser carregado po MS CryptoAPI"));
            }
            Provedor = std::make_unique<ProvedorChave>(FpCertContext.get());
            // A hardware key cannot leave its device, so no export is tried and the hash is made
            // in the device's provider. The same provider serves a software key that refuses to be
            // exported.
            if (Provedor->Hardware() || !ImportarChave(*Provedor, Verificacao.Handle, Importada)) {
                ProvedorHash = Provedor->Handle();
            }
        }
        HashCrypt Hash;
        if (!CryptCreateHash(ProvedorHash, Algoritmo, 0, 0, &Hash.Handle)) {
            // Can occur when the hash has to be made by the key's own provider, so the message
            // names the digest.
            if (GetLastError() == NTE_BAD_ALGID) {
                throw EVornDFeException(A("O Provedor de Criptografia não suporta o algoritmo: ") +
                                        kNomesDigest.at(Digest));
            }
            throw EPassoCrypt("CryptCreateHash");
        }
        // The flags are cleared first because a stream already read to its end would refuse the
        // seek. Hashing therefore starts at the beginning, wherever the caller left the stream.
        AStream.clear();
        AStream.seekg(0);
        std::vector<char> Bloco(kTamanhoBloco);
        // The last, partial block makes read fail but still has a count: 70000 bytes arrive as
        // 32768, 32768 and 4464. An empty stream skips the loop and gives the digest of no data.
        while (AStream.read(Bloco.data(), static_cast<std::streamsize>(Bloco.size())) ||
               AStream.gcount() > 0) {
            Exigir(CryptHashData(Hash.Handle, reinterpret_cast<const BYTE*>(Bloco.data()),
                                 static_cast<DWORD>(AStream.gcount()), 0),
                   "CryptHashData");
        }
        // Reaching the end set the failure flags; clearing them leaves the stream usable for the
        // caller.
        AStream.clear();

        DWORD Tamanho = 0;
        if (Assina) {
            const DWORD Espec = Provedor->EspecChave();
            // Called without a buffer to learn the signature's length, then again to obtain it.
            // Espec selects which key of the provider signs.
            Exigir(CryptSignHashA(Hash.Handle, Espec, nullptr, 0, nullptr, &Tamanho), "CryptSignHash");
            AnsiString Assinatura(Tamanho, '\0');
            Exigir(CryptSignHashA(Hash.Handle, Espec, nullptr, 0, reinterpret_cast<BYTE*>(Assinatura.data()),
                                  &Tamanho),
                   "CryptSignHash");
            // Cut to the reported length before the reversal, or unused zero bytes at the end
            // would move to the front of the signature.
            Assinatura.resize(Tamanho);
            // The platform gives the signature least significant byte first.
            return AnsiString(Assinatura.rbegin(), Assinatura.rend());
        }
        Exigir(CryptGetHashParam(Hash.Handle, HP_HASHVAL, nullptr, &Tamanho, 0), "CryptGetHashParam");
        AnsiString Valor(Tamanho, '\0');
        Exigir(CryptGetHashParam(Hash.Handle, HP_HASHVAL, reinterpret_cast<BYTE*>(Valor.data()), &Tamanho, 0),
               "CryptGetHashParam");
        // Unlike a signature, the digest is returned in the byte order in which the platform
        // delivers it.
        Valor.resize(Tamanho);
        return Valor;
    } catch (const EPassoCrypt& Falha) {
        throw EVornDFeException(Falha.Texto + " , erro: $" + Hex8(Falha.Codigo));
    } catch (const EVornDFeException& Falha) {
        throw EVornDFeException(AnsiString(Falha.what()) + " , erro: $" + Hex8(GetLastError()));
    }
}
