/*
 * Reads a PKCS#12 certificate and its private key through OpenSSL, describes the certificate in
 * FpDadosCertificado, and hashes or signs streams. A load takes its bytes from the facade's
 * ArquivoPFX or DadosPFX, opens them in LerPFX and fills the data in LerInformacoesCertificado;
 * the public-certificate path ends in the same place but has no key. CalcHash loads by itself when
 * a signature needs a missing key. The platform context is a second import of the same bytes, kept
 * until the unload, which releases key, certificate, context and store together.
 */
#include "security/VornDFeOpenSSL.h"

#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include "documents/VornCompactacao.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"

namespace {

// Releases the BIO on each way out of a function, early returns and exceptions included.
struct BioDeleter {
    void operator()(BIO* Bio) const { BIO_free(Bio); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* Ctx) const { EVP_MD_CTX_free(Ctx); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

constexpr std::size_t kTamanhoBloco = 32768;

// The OpenSSL names of the digests, in the order of TSSLDgst.
constexpr std::array<const char*, 8> kNomesResumo = {"md2", "md4",  "md5",    "rmd160",
                                                     "sha", "sha1", "sha256", "sha512"};

// The end of OID 2.16.76.1.3.3 (company CNPJ) and 2.16.76.1.3.1 (person data), each followed by the
// explicit tag of an otherName value.
constexpr std::string_view kMarcaCNPJ("\x01\x03\x03\xA0", 4);
constexpr std::string_view kMarcaPessoaFisica("\x01\x03\x01\xA0", 4);

// The BIO reads straight from the caller's memory without copying it, so Dados must outlive the
// BIO. The length parameter is an int, hence null for anything larger than INT_MAX.
BioPtr BioDeMemoria(std::string_view Dados) {
    if (Dados.size() > INT_MAX) {
        return nullptr;
    }
    return BioPtr(BIO_new_mem_buf(Dados.data(), static_cast<int>(Dados.size())));
}

// A view into memory owned by the ASN.1 string: it is valid only as long as the certificate. The
// explicit length matters because DER data may contain zero bytes.
std::string_view Bytes(const ASN1_STRING* Texto) {
    return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(Texto)),
            static_cast<std::size_t>(ASN1_STRING_length(Texto))};
}

// Short attribute names, ", " between names, " + " inside multi-valued ones, values unescaped.
AnsiString NomeImpresso(const X509_NAME* Nome) {
    const BioPtr Bio(BIO_new(BIO_s_mem()));
    if (!Bio || X509_NAME_print_ex(Bio.get(), Nome, 0, XN_FLAG_SEP_CPLUS_SPC) < 0) {
        return "";
    }
    AnsiString Resultado;
    std::array<char, 1024> Pedaco;
    int Lidos;
    // A drained memory BIO answers with -1 or 0, which ends the loop; names longer than the buffer
    // arrive in several pieces.
    while ((Lidos = BIO_read(Bio.get(), Pedaco.data(), static_cast<int>(Pedaco.size()))) > 0) {
        Resultado.append(Pedaco.data(), static_cast<std::size_t>(Lidos));
    }
    return Resultado;
}

// The trimmed otherName value after the marker, from the first extension that holds the marker.
AnsiString ValorOutroNome(const X509* Certificado, std::string_view Marca) {
    // X509_get_ext gives null past the last extension, which ends the loop.
    for (int i = 0; X509_EXTENSION* Extensao = X509_get_ext(Certificado, i); ++i) {
        const std::string_view Der = Bytes(X509_EXTENSION_get_data(Extensao));
        auto p = Der.find(Marca);
        if (p == std::string_view::npos) {
            continue;
        }
        p += Marca.size();
        // The marker may be the extension's last bytes. Stopping here keeps Der[p] in range, and p
        // + 1 is then at most the size, which substr still accepts.
        if (p >= Der.size()) {
            return "";
        }
        const auto Tamanho = static_cast<unsigned char>(Der[p]);
        std::string_view Valor = Der.substr(p + 1, Tamanho);
        // An OCTET STRING (tag 04) carries its own tag and length, dropped here. With 10 04 0E and
        // 14 digits after the marker, the outer length 10 hex selects 16 bytes, and the inner 0E
        // then selects the 14 digits. substr shortens a length that runs past the end.
        if (Valor.size() >= 2 && Valor[0] == '\x04') {
            Valor = Valor.substr(2, static_cast<unsigned char>(Valor[1]));
        }
        return Trim(Valor);
    }
    return "";
}

// The company's CNPJ has precedence; the person's CPF is used only without one. From
// "0101198012345678909" the result is "12345678909". Person data of 8 characters or fewer gives an
// empty text, which also keeps substr within range.
AnsiString DocumentoDasExtensoes(const X509* Certificado) {
    const AnsiString CNPJ = ValorOutroNome(Certificado, kMarcaCNPJ);
    if (!CNPJ.empty()) {
        return CNPJ.substr(0, 14);
    }
    // Birth date (8 characters), then the CPF.
    const AnsiString DadosPessoa = ValorOutroNome(Certificado, kMarcaPessoaFisica);
    return DadosPessoa.size() > 8 ? DadosPessoa.substr(8, 11) : AnsiString();
}

// The time as written (UTC); a two-digit year belongs to the current century.
TDateTime DataDoCertificado(const ASN1_TIME* Tempo) {
    if (!Tempo) {
        return TDateTime();
    }
    AnsiString Digitos = SoDigitos(AnsiString(Bytes(Tempo)));
    // UTCTime has a two-digit year, GeneralizedTime four. "250131235959Z" becomes "20250131235959"
    // when the current year starts with 20, so both kinds can be cut at the same positions.
    if (ASN1_STRING_type(Tempo) == V_ASN1_UTCTIME) {
        Digitos = std::to_string(YearOf(Now())).substr(0, 2) + Digitos;
    }
    // All fourteen digits must be there before the cuts below; a shorter text gives the blank
    // date, as does an impossible one such as month 13.
    if (Digitos.size() < 14) {
        return TDateTime();
    }
    const auto Numero = [&Digitos](std::size_t Inicio, std::size_t Tamanho) {
        return std::stoi(Digitos.substr(Inicio, Tamanho));
    };
    TDateTime Data;
    TDateTime Hora;
    if (!TryEncodeDate(Numero(0, 4), Numero(4, 2), Numero(6, 2), Data) ||
        !TryEncodeTime(Numero(8, 2), Numero(10, 2), Numero(12, 2), 0, Hora)) {
        return TDateTime();
    }
    return TDateTime(Data.Value + Hora.Value);
}

// Encodes in two passes: the first, without a buffer, only measures. The second moves the pointer
// it is given past the written bytes, so it gets Destino and not the string's own pointer.
AnsiString DerBase64(X509* Certificado) {
    const int Tamanho = i2d_X509(Certificado, nullptr);
    if (Tamanho <= 0) {
        return "";
    }
    std::string Der(static_cast<std::size_t>(Tamanho), '\0');
    auto* Destino = reinterpret_cast<unsigned char*>(Der.data());
    i2d_X509(Certificado, &Destino);
    return CodificarBase64(Der);
}

// An unreadable file reads as empty, which the caller reports.
AnsiString ConteudoDoArquivo(const std::filesystem::path& Arquivo) {
    std::ifstream Entrada(Arquivo, std::ios::binary);
    return AnsiString(std::istreambuf_iterator<char>(Entrada), std::istreambuf_iterator<char>());
}

// Empties OpenSSL's error queue before throwing, so that a later OpenSSL call is not blamed for
// this failure.
[[noreturn]] void FalhaResumo(const AnsiString& Motivo) {
    ERR_clear_error();
    throw EVornDFeException(Motivo);
}

}  // namespace

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL& ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) {
    LimparDadosCertificado();
}

// A virtual call inside a destructor stays in this class, so this runs the unload below and not
// one of a derived class.
TDFeOpenSSL::~TDFeOpenSSL() {
    DescarregarCertificado();
}

// Abilities not set here stay false: loading by serial number, picking and listing the store.
CertificateAbilities TDFeOpenSSL::Abilities() const {
    CertificateAbilities Pode;
    Pode.LoadsPkcs12File = true;
    Pode.LoadsPkcs12Data = true;
    Pode.ExportsKey = true;
    return Pode;
}

// The load comes first because reading ArquivoPFX is what fills DadosPFX, the source of the
// import. The returned pointer belongs to the back-end and ends with the next unload.
wincrypt::PCCERT_CONTEXT TDFeOpenSSL::ContextoCertificado() {
    CarregarCertificadoSeNecessario();
    if (!FContexto) {
        TPFXImportado Importado = PFXDataToCertContextWinApi(FpDFeSSL.DadosPFX(), FpDFeSSL);
        FStoreContexto = std::move(Importado.Store);
        FContexto = std::move(Importado.Contexto);
    }
    return FContexto.get();
}

void TDFeOpenSSL::CarregarCertificado() {
    DescarregarCertificado();

    const AnsiString& Arquivo = FpDFeSSL.ArquivoPFX();
    // A serial number alone gets its own message, since this back-end cannot use one.
    if (Arquivo.empty() && FpDFeSSL.DadosPFX().empty()) {
        if (FpDFeSSL.NumeroSerie().empty()) {
            throw EVornDFeException(
                A("Certificado não informado.\r\nUtilize \"ArquivoPFX\" ou \"DadosPFX\""));
        }
        throw EVornDFeException(
            A("TDFeOpenSSL não suporta carga de Certificado pelo número de série.\r\n"
              "Utilize \"ArquivoPFX\" ou \"DadosPFX\""));
    }

    std::error_code Erro;
    // With the error_code overload a path that cannot be examined counts as unusable instead of
    // throwing. That is an error only if no bytes are held either.
    const bool ArquivoUsavel =
        !Arquivo.empty() && std::filesystem::is_regular_file(platform::ToSystemPath(Arquivo), Erro);
    if (!ArquivoUsavel && FpDFeSSL.DadosPFX().empty()) {
        throw EVornDFeException("Arquivo: " + Arquivo + A(" não encontrado, e DadosPFX não informado"));
    }
    // A usable file wins over bytes already held.
    if (ArquivoUsavel) {
        FpDFeSSL.SetDadosPFX(ConteudoDoArquivo(platform::ToSystemPath(Arquivo)));
    }
    if (FpDFeSSL.DadosPFX().empty()) {
        throw EVornDFeException("Erro ao Carregar Certificado");
    }
    if (!LerPFX(FpDFeSSL.DadosPFX())) {
        throw EVornDFeException(
            A("Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada"));
    }
    // Set only after a complete read; each failure above leaves by exception before reaching it.
    FpCertificadoLido = true;
}

bool TDFeOpenSSL::LerPFX(const AnsiString& DadosPFX) {
    FChavePrivada.reset();
    FCertificado.reset();

    std::optional<Pkcs12Contents> Conteudo = ReadPkcs12(DadosPFX, Pkcs12Password(FpDFeSSL));
    if (Conteudo) {
        FChavePrivada = std::move(Conteudo->Key);
        FCertificado = std::move(Conteudo->Certificate);
    }
    // The optional still counts as filled after its members were moved out, so the certificate is
    // tested in its new place.
    const bool Lido = Conteudo && FCertificado;
    // A wrong password leaves errors queued that would confuse the next OpenSSL user (e.g. TLS).
    ERR_clear_error();
    // Drops a key that came without a certificate, so a failed read leaves neither behind.
    if (!Lido) {
        FChavePrivada.reset();
        FCertificado.reset();
        return false;
    }
    LerInformacoesCertificado(FCertificado.get());
    return true;
}

void TDFeOpenSSL::LerInformacoesCertificado(X509* Certificado) {
    FpDadosCertificado.Clear();
    FpDadosCertificado.NumeroSerie = TextoParaHex(AnsiString(Bytes(X509_get0_serialNumber(Certificado))));
    FpDadosCertificado.SetSubjectName(NomeImpresso(X509_get_subject_name(Certificado)));
    // Setting the subject name may already have derived the CNPJ; the extensions are searched only
    // if it did not. Clear must therefore run first, or a previous certificate's CNPJ would block
    // the search.
    if (FpDadosCertificado.CNPJ.empty()) {
        FpDadosCertificado.CNPJ = DocumentoDasExtensoes(Certificado);
    }
    FpDadosCertificado.DataVencimento = DataDoCertificado(X509_get0_notAfter(Certificado));
    FpDadosCertificado.SetIssuerName(NomeImpresso(X509_get_issuer_name(Certificado)));
    FpDadosCertificado.CertificadoDERBase64 = DerBase64(Certificado);
}

// Replaces whatever was loaded, even when the new text turns out to be unusable. Bad Base64 and
// bad DER both return false instead of throwing. FpCertificadoLido is not set here, and the
// private key stays null.
bool TDFeOpenSSL::CarregarCertificadoPublico(const AnsiString& DadosX509) {
    DescarregarCertificado();
    std::string Der;
    try {
        Der = DecodificarBase64(DadosX509);
    } catch (const ECompactacao&) {
        return false;
    }
    // Der must stay alive until d2i_X509_bio has parsed it; the resulting certificate holds its
    // own data.
    const BioPtr Bio = BioDeMemoria(Der);
    FCertificado.reset(Bio ? d2i_X509_bio(Bio.get(), nullptr) : nullptr);
    ERR_clear_error();
    if (!FCertificado) {
        return false;
    }
    LerInformacoesCertificado(FCertificado.get());
    return true;
}

AnsiString TDFeOpenSSL::CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) {
    // at() throws std::out_of_range for a value outside the table. The digest is looked up before
    // any certificate is loaded, so an unavailable one fails early.
    const char* Nome = kNomesResumo.at(Digest);
    const EVP_MD* Resumo = EVP_get_digestbyname(Nome);
    if (!Resumo) {
        FalhaResumo(A("Algoritmo de resumo não disponível na biblioteca OpenSSL: ") + Nome);
    }
    if (Assina && !FChavePrivada) {
        CarregarCertificado();
    }

    const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> Ctx(EVP_MD_CTX_new());
    if (!Ctx || EVP_DigestInit(Ctx.get(), Resumo) != 1) {
        FalhaResumo(A("Algoritmo de resumo não disponível na biblioteca OpenSSL: ") + Nome);
    }
    // A stream already read to its end has its fail bit set, and seekg would then do nothing.
    AStream.clear();
    AStream.seekg(0);
    std::vector<char> Bloco(kTamanhoBloco);
    // The last, partial read fails but still delivers bytes, so gcount keeps the loop going. 70000
    // bytes are hashed as 32768, 32768 and 4464.
    while (AStream.read(Bloco.data(), static_cast<std::streamsize>(Bloco.size())) || AStream.gcount() > 0) {
        if (EVP_DigestUpdate(Ctx.get(), Bloco.data(), static_cast<std::size_t>(AStream.gcount())) != 1) {
            FalhaResumo("Falha ao calcular o resumo com " + AnsiString(Nome));
        }
    }
    AStream.clear();

    unsigned int Tamanho = 0;
    if (Assina) {
        // The key's size is the upper limit of a signature, 256 bytes for RSA 2048; Tamanho then
        // holds the length really written, to which the text is cut.
        AnsiString Assinatura(static_cast<std::size_t>(EVP_PKEY_get_size(FChavePrivada.get())), '\0');
        if (EVP_SignFinal(Ctx.get(), reinterpret_cast<unsigned char*>(Assinatura.data()), &Tamanho,
                          FChavePrivada.get()) != 1) {
            FalhaResumo(A("Falha ao assinar com a Chave Privada do Certificado"));
        }
        Assinatura.resize(Tamanho);
        return Assinatura;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> Valor;
    if (EVP_DigestFinal(Ctx.get(), Valor.data(), &Tamanho) != 1) {
        FalhaResumo("Falha ao calcular o resumo com " + AnsiString(Nome));
    }
    return AnsiString(reinterpret_cast<const char*>(Valor.data()), Tamanho);
}

// The context is released before the store it was imported with. Clearing it also makes
// ContextoCertificado import again for the next certificate.
void TDFeOpenSSL::DescarregarCertificado() {
    FChavePrivada.reset();
    FCertificado.reset();
    FContexto.reset();
    FStoreContexto.reset();
    TDFeSSLCryptClass::DescarregarCertificado();
}
