/*
 * Turns certificate contexts into UTF-8 display entries, lets a replaceable face choose among them
 * and maps the chosen index back to a certificate. The store function collects the contexts,
 * SelectFromList builds the request, and the installed face answers with an index or nothing. The
 * face is process-wide state, created as a terminal prompt on first use if none was set. Entries
 * keep the order of the certificates, which is what makes the index valid for both lists.
 */
#include "platform/CryptUI.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

#include <openssl/asn1.h>

#include "platform/Pkcs11Token.h"
#include "platform/StrUtils.h"
#include "platform/Text.h"

namespace cryptui {

namespace {

std::unique_ptr<SelectionFace>& FaceAtual() {
    static std::unique_ptr<SelectionFace> Face;
    return Face;
}

SelectionFace& Face() {
    auto& Atual = FaceAtual();
    if (!Atual) {
        // The default is stored like any other face, so a later SetSelectionFace returns it, and
        // installing nullptr brings the prompt back at the next request.
        Atual = std::make_unique<TextPromptFace>(std::cin, std::cerr);
    }
    return *Atual;
}

std::string Data(const ASN1_TIME* Tempo) {
    std::tm Partes{};
    // An absent or unreadable time gives an empty text instead of failing the whole list.
    if (!Tempo || ASN1_TIME_to_tm(Tempo, &Partes) != 1) {
        return "";
    }
    char Texto[16];
    std::strftime(Texto, sizeof(Texto), "%d/%m/%Y", &Partes);
    return Texto;
}

CertificateEntry Entrada(wincrypt::PCCERT_CONTEXT Contexto) {
    CertificateEntry Item;
    char Nome[1024];
    wincrypt::CertNameToStrA(0, Contexto, wincrypt::NameOf::Subject, wincrypt::CERT_X500_NAME_STR, Nome,
                             sizeof(Nome));
    Item.Subject = platform::Cp1252ToUtf8(Nome);
    wincrypt::CertNameToStrA(0, Contexto, wincrypt::NameOf::Issuer, wincrypt::CERT_X500_NAME_STR, Nome,
                             sizeof(Nome));
    // The buffer is shared by both names; the subject was already converted into its own string
    // before the issuer overwrote it.
    Item.Issuer = platform::Cp1252ToUtf8(Nome);
    X509* Certificado = wincrypt::X509Of(Contexto);
    Item.ValidFrom = Data(X509_get0_notBefore(Certificado));
    Item.ValidTo = Data(X509_get0_notAfter(Certificado));
    Item.SerialNumber = wincrypt::CertSerialNumberText(Contexto);
    // A context without a key counts as not being on hardware.
    Item.Hardware = Contexto->Key && Contexto->Key->Hardware();
    return Item;
}

}  // namespace

std::unique_ptr<SelectionFace> SetSelectionFace(std::unique_ptr<SelectionFace> Face) {
    // After the swap the parameter holds the previous face, or null if none had been set or
    // created yet.
    std::swap(FaceAtual(), Face);
    return Face;
}

TextPromptFace::TextPromptFace(std::istream& Input, std::ostream& Output) : FInput(Input), FOutput(Output) {}

std::optional<std::size_t> TextPromptFace::Choose(const SelectionRequest& Request) {
    FOutput << Request.Title << "\n";
    if (Request.Entries.empty()) {
        // Nothing to choose: asking for a number would only puzzle.
        FOutput << "Nenhum certificado com chave privada no repositório.\n";
        return std::nullopt;
    }
    FOutput << Request.Text << "\n";
    for (std::size_t i = 0; i < Request.Entries.size(); ++i) {
        const auto& Item = Request.Entries[i];
        FOutput << "  " << i + 1 << ") " << Item.Subject << "\n";
        if (!(Request.HiddenColumns & CRYPTUI_SELECT_ISSUEDBY_COLUMN)) {
            FOutput << "     " << Item.Issuer << "\n";
        }
        FOutput << "     " << Item.ValidFrom << " - " << Item.ValidTo << "  " << Item.SerialNumber
                << (Item.Hardware ? "  (token)" : "") << "\n";
    }
    while (true) {
        FOutput << "Escolha de 1 a " << Request.Entries.size() << " (Enter cancela): " << std::flush;
        std::string Linha;
        // A line of blanks cancels just as an empty one does.
        if (!std::getline(FInput, Linha) || TrimView(Linha).empty()) {
            return std::nullopt;
        }
        try {
            // Text without a leading number, or one too large, throws and the question is asked
            // again; 0 fails the range test below.
            const auto Numero = std::stoul(std::string(TrimView(Linha)));
            if (Numero >= 1 && Numero <= Request.Entries.size()) {
                // The list is shown from 1 but the result counts from 0: answer 3 gives index 2.
                return Numero - 1;
            }
        } catch (const std::exception&) {
        }
    }
}

std::optional<std::size_t> ScriptedFace::Choose(const SelectionRequest& Request) {
    // Recorded before deciding, so Shown also holds the requests that end up cancelled.
    FShown.push_back(Request);
    if (FDecisions.empty()) {
        return std::nullopt;
    }
    const Decision Proxima = std::move(FDecisions.front());
    // Removed before it runs, so a decision that throws is used up too.
    FDecisions.pop_front();
    const auto Escolha = Proxima(Request);
    // An index past the end counts as a cancel: with 3 entries, 2 is accepted and 3 is not.
    return Escolha && *Escolha < Request.Entries.size() ? Escolha : std::nullopt;
}

std::optional<std::size_t> SelectFromList(const std::vector<wincrypt::PCCERT_CONTEXT>& Certificates,
                                          const std::string& Title, const std::string& Text,
                                          wincrypt::DWORD HiddenColumns) {
    SelectionRequest Pedido;
    Pedido.Title = platform::Cp1252ToUtf8(Title);
    Pedido.Text = platform::Cp1252ToUtf8(Text);
    Pedido.HiddenColumns = HiddenColumns;
    for (const auto Contexto : Certificates) {
        Pedido.Entries.push_back(Entrada(Contexto));
    }
    return Face().Choose(Pedido);
}

wincrypt::PCCERT_CONTEXT CryptUIDlgSelectCertificateFromStore(wincrypt::HCERTSTORE Store, void*,
                                                              const char* Title, const char* DisplayString,
                                                              wincrypt::DWORD DontUseColumn, wincrypt::DWORD,
                                                              void*) {
    std::vector<wincrypt::PCCERT_CONTEXT> Lista;
    for (auto c = wincrypt::CertEnumCertificatesInStore(Store, nullptr); c;
         c = wincrypt::CertEnumCertificatesInStore(Store, c)) {
        // The enumeration releases the context it is handed back, so the list needs a reference of
        // its own to each.
        Lista.push_back(wincrypt::CertDuplicateCertificateContext(c));
    }
    const auto Escolha =
        SelectFromList(Lista, Title ? Title : "", DisplayString ? DisplayString : "", DontUseColumn);
    // The result takes its own reference before the loop below drops those of the list.
    wincrypt::PCCERT_CONTEXT Resultado =
        Escolha ? wincrypt::CertDuplicateCertificateContext(Lista[*Escolha]) : nullptr;
    for (const auto c : Lista) {
        wincrypt::CertFreeCertificateContext(c);
    }
    return Resultado;
}

}  // namespace cryptui
