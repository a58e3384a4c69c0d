/*
 * Loads a digital certificate through CAPICOM on top of the base class's CryptoAPI load. The
 * source is the system store when the facade has a serial number, otherwise the PKCS#12 file. The
 * certificate's details go into FpDadosCertificado, and a memory store receives the certificate
 * itself. Choosing one in the selection dialog writes its serial number to the facade and then
 * runs the same load. Unloading runs after a failed CAPICOM step and on destruction, and covers
 * both layers.
 */
#include "security/VornDFeCapicom.h"

#include <openssl/crypto.h>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/Com.h"
#include "platform/StrUtils.h"

namespace {

// COM for the duration of a step, given back only when this step initialised it.
class ComInicializado {
public:
    ComInicializado() {
        const com::HRESULT Resultado = com::CoInitialize(nullptr);
        // S_FALSE means COM was already initialised on this thread, so it counts as success. Any
        // other result throws, and as the constructor has then not finished, the destructor does
        // not run.
        if (Resultado != com::S_OK && Resultado != com::S_FALSE) {
            throw EVornDFeException("Erro ao inicializar biblioteca COM");
        }
        FInicializou = Resultado == com::S_OK;
    }
    ~ComInicializado() {
        if (FInicializou) {
            com::CoUninitialize();
        }
    }
    ComInicializado(const ComInicializado&) = delete;
    ComInicializado& operator=(const ComInicializado&) = delete;

private:
    bool FInicializou = false;
};

// The CNPJ from the other name 2.16.76.1.3.3 as the extensions' formatted text shows it (hexadecimal
// bytes after "=").
AnsiString CNPJDasExtensoes(const capicom::Certificate& Certificado) {
    const capicom::Extensions Extensoes = Certificado.Extensions();
    AnsiString Resultado;
    for (int i = 1; Resultado.empty() && i <= Extensoes.Count(); ++i) {
        // Format(true) asks for multi-line text, which is why the value is looked for line by line
        // below.
        const AnsiString Texto = Extensoes.Item(i).EncodedData().Format(true);
        if (Texto.find("2.16.76.1.3.3") == AnsiString::npos) {
            continue;
        }
        std::size_t Inicio = 0;
        while (Inicio < Texto.size()) {
            std::size_t Fim = Texto.find('\n', Inicio);
            if (Fim == AnsiString::npos) {
                Fim = Texto.size();
            }
            const AnsiString Linha = Texto.substr(Inicio, Fim - Inicio);
            if (Linha.find("2.16.76.1.3.3") != AnsiString::npos) {
                const auto Igual = Linha.find('=');
                AnsiString Hex = Igual == AnsiString::npos ? AnsiString() : Linha.substr(Igual + 1);
                std::erase(Hex, ' ');
                // A line ending in "=31 32 33" gives Hex "313233", which decodes to "123". Trim
                // drops a carriage return left by cutting at the line feed. If the result is
                // empty, the outer loop goes on to the next extension.
                Resultado = SoDigitos(HexParaTexto(Trim(Hex)));
                break;
            }
            Inicio = Fim + 1;
        }
    }
    return Resultado;
}

}  // namespace

TDFeCapicom::TDFeCapicom(TDFeSSL& ADFeSSL) : TDFeWinCrypt(ADFeSSL) {}

// The CAPICOM certificate is loaded from the store or a file, never from bytes.
CertificateAbilities TDFeCapicom::Abilities() const {
    CertificateAbilities Pode = TDFeWinCrypt::Abilities();
    Pode.LoadsPkcs12Data = false;
    return Pode;
}

TDFeCapicom::~TDFeCapicom() {
    // The qualified name states what happens in a destructor anyway: an override in a further
    // derived class is no longer reached.
    TDFeCapicom::DescarregarCertificado();
}

void TDFeCapicom::CarregarCertificado() {
    TDFeWinCrypt::CarregarCertificado();
    // The flag is cleared again after the base load, because the certificate counts as read only
    // once the CAPICOM part has succeeded too.
    FpCertificadoLido = false;
    // A failed load leaves nothing loaded.
    try {
        CarregarCertificadoCapicom();
    } catch (...) {
        DescarregarCertificado();
        throw;
    }
    FpCertificadoLido = true;
}

void TDFeCapicom::CarregarCertificadoCapicom() {
    const ComInicializado Com;
    // The serial number takes precedence over the file, and the file over bytes: DadosPFX is
    // refused only when neither of the others is given.
    if (!FpDFeSSL.NumeroSerie().empty()) {
        DefinirFontesDoStore();
        capicom::Store Sistema;
        Sistema.Open(static_cast<capicom::CAPICOM_STORE_LOCATION>(FpDFeSSL.StoreLocation()),
                     FpDFeSSL.StoreName(), capicom::CAPICOM_STORE_OPEN_READ_ONLY);
        const capicom::Certificates Lista = Sistema.Certificates();
        // CAPICOM collections count from 1, so the loop runs up to and including Count().
        for (int i = 1; i <= Lista.Count(); ++i) {
            if (Lista.Item(i).SerialNumber() == FpDFeSSL.NumeroSerie()) {
                FCertificado = std::make_unique<capicom::Certificate>(Lista.Item(i));
                break;
            }
        }
    } else if (FpDFeSSL.ArquivoPFX().empty() && !FpDFeSSL.DadosPFX().empty()) {
        throw EVornDFeException(
            A("TDFeCapicom não suporta carga de Certificado por DadosPFX.\r\nUtilize \"NumeroSerie\" ou "
              "\"ArquivoPFX\""));
    } else {
        auto Carregado = std::make_unique<capicom::Certificate>();
        AnsiString Senha = FpDFeSSL.Senha();
        try {
            Carregado->Load(FpDFeSSL.ArquivoPFX(), Senha, capicom::CAPICOM_KEY_STORAGE_DEFAULT,
                            FpDFeSSL.StoreLocation() == slLocalMachine ? capicom::CAPICOM_LOCAL_MACHINE_KEY
                                                                       : capicom::CAPICOM_CURRENT_USER_KEY);
        } catch (...) {
            // The local copy of the password is wiped on both ways out, when Load throws and when
            // it returns. FCertificado is assigned only after a successful Load.
            OPENSSL_cleanse(Senha.data(), Senha.size());
            throw;
        }
        OPENSSL_cleanse(Senha.data(), Senha.size());
        FCertificado = std::move(Carregado);
    }
    if (!FCertificado) {
        throw EVornDFeException(A("Certificado Digital não encontrado!"));
    }

    FpDadosCertificado.NumeroSerie = FCertificado->SerialNumber();
    FpDadosCertificado.SetSubjectName(FCertificado->SubjectName());
    // The extensions are searched only when no CNPJ is known once the subject name has been set,
    // so this test has to follow SetSubjectName.
    if (FpDadosCertificado.CNPJ.empty()) {
        FpDadosCertificado.CNPJ = CNPJDasExtensoes(*FCertificado);
    }
    FpDadosCertificado.DataVencimento = FCertificado->ValidToDate();
    FpDadosCertificado.SetIssuerName(FCertificado->IssuerName());
    FpDadosCertificado.Tipo = FCertificado->PrivateKey().IsHardwareDevice() ? tcA3 : tcA1;

    FStore = std::make_unique<capicom::Store>();
    FStore->Open(capicom::CAPICOM_MEMORY_STORE, "VornStore", capicom::CAPICOM_STORE_OPEN_MAXIMUM_ALLOWED);
    FStore->Add(*FCertificado);
}

AnsiString TDFeCapicom::SelecionarCertificado() {
    const ComInicializado Com;
    DefinirFontesDoStore();
    capicom::Store Sistema;
    Sistema.Open(static_cast<capicom::CAPICOM_STORE_LOCATION>(FpDFeSSL.StoreLocation()), FpDFeSSL.StoreName(),
                 capicom::CAPICOM_STORE_OPEN_READ_ONLY);
    const capicom::Certificates Escolhidos =
        Sistema.Certificates().Select(A("Certificado(s) Digital(is) disponível(is)"),
                                      "Selecione o Certificado Digital para uso no aplicativo", false);
    if (Escolhidos.Count() == 0) {
        return "";
    }
    // The choice goes through the facade because CarregarCertificado reads the serial number from
    // there, and a serial number selects the store branch.
    FpDFeSSL.SetNumeroSerie(Escolhidos.Item(1).SerialNumber());
    CarregarCertificado();
    return FpDadosCertificado.NumeroSerie;
}

void TDFeCapicom::DescarregarCertificado() {
    TDFeWinCrypt::DescarregarCertificado();
    FCertificado.reset();
    // Without a store there is nothing to close, so unloading may be repeated or run when nothing
    // was loaded.
    if (FStore) {
        FStore->Close();
        FStore.reset();
    }
}
