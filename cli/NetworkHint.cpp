/*
 * Turns the transport codes of a failed post into a Portuguese line that tells the user what to
 * check. WatchTransmissions hangs a handler on the component that puts the failure's codes and
 * address into one static slot; ForgetTransmission empties that slot. Explain later compares the
 * slot with an error message and, when the two belong together, sends the code through Classify
 * and Hint and puts the result before the message. The slot belongs to the process and not to a
 * component, so it should be cleared before a new piece of work.
 */
#include "cli/NetworkHint.h"

#include <curl/curl.h>

#include <optional>
#include <string>

#include "nfe/VornNFe.h"
#include "platform/CurlTransfer.h"
#include "platform/WinINetCore.h"

namespace cli {

namespace {

struct FailedPost {
    int Internal = 0;
    int Http = 0;
    AnsiString URL;
};

// One slot shared by the functions below. A later failure overwrites an earlier one, so Explain
// knows just the newest.
std::optional<FailedPost>& LastFailure() {
    static std::optional<FailedPost> Failure;
    return Failure;
}

enum class Trouble { None, Refused, TimedOut, NameNotResolved, Tls };

// The OpenSSL road reports libcurl's codes, the WinINet, WinHTTP and Indy roads the platform's.
Trouble Classify(int Code) {
    // Codes from both families share this switch, which compiles only while no two labels have the
    // same value. A code not listed becomes None, which leaves the message without a hint.
    switch (Code) {
        case CURLE_COULDNT_CONNECT:
        case static_cast<int>(winnet::kCannotConnect):
            return Trouble::Refused;
        case CURLE_OPERATION_TIMEDOUT:
        case static_cast<int>(winnet::kTimeout):
            return Trouble::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case static_cast<int>(winnet::kNameNotResolved):
            return Trouble::NameNotResolved;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case static_cast<int>(winnet::kCertDateInvalid):
        case static_cast<int>(winnet::kCertCommonNameInvalid):
        case static_cast<int>(winnet::kInvalidCA):
        case static_cast<int>(winnet::kSecureChannelError):
        case static_cast<int>(winnet::kSecureFailure):
            return Trouble::Tls;
        default:
            return Trouble::None;
    }
}

std::string Hint(Trouble Kind, const std::string& URL) {
    const curltransfer::UrlParts Parts = curltransfer::SplitUrl(URL);
    const std::string Host = Parts.Valid && !Parts.Host.empty() ? Parts.Host : URL;
    // A host whose port is empty gets 443, so "example.com" is shown as "example.com:443". An
    // address that cannot be split is shown whole.
    const std::string Address =
        Parts.Valid && !Parts.Host.empty()
            ? Parts.Host + ":" + (Parts.Port.empty() ? std::string("443") : Parts.Port)
            : URL;
    switch (Kind) {
        case Trouble::Refused:
            return "Conexão recusada por " + Address + " (" + URL +
                   "): nenhum serviço atende nesse endereço, ou um firewall ou proxy o bloqueia. Confira o "
                   "endereço (--address-book, --environment, --state) e a rede; se o serviço da autoridade "
                   "estiver fora do ar, tente mais tarde.";
        case Trouble::TimedOut:
            return "Tempo esgotado esperando " + Address + " (" + URL +
                   "): a rede ou o serviço da autoridade está lento ou fora do ar. Confira a conexão e o "
                   "proxy e tente mais tarde.";
        case Trouble::NameNotResolved:
            return "Nome não encontrado: " + Host + " (" + URL +
                   "). Confira o endereço, a conexão com a internet e o DNS (ou o proxy).";
        case Trouble::Tls:
            return "Falha na conexão segura (TLS) com " + Address + " (" + URL +
                   "): o certificado do servidor não foi aceito ou a negociação não foi concluída. Confira "
                   "as autoridades confiáveis (--ca-bundle ou \"tarvix-cli trust import\"), a data e a hora "
                   "do computador e o certificado da empresa.";
        case Trouble::None:
            break;
    }
    return {};
}

}  // namespace

void WatchTransmissions(TVornNFe& Nfe) {
    Nfe.OnTransmitError = [](int HttpError, int InternalError, const AnsiString& URL, const AnsiString&,
                             const AnsiString&, bool&, bool&) {
        // Neither posts again nor drops the failure: it reaches the caller as before.
        LastFailure() = FailedPost{InternalError, HttpError, URL};
    };
}

void ForgetTransmission() {
    LastFailure().reset();
}

AnsiString Explain(const AnsiString& Message) {
    const std::optional<FailedPost>& Failure = LastFailure();
    if (!Failure)
        return Message;
    // Only the failure this message tells of.
    const std::string Code = "Erro Interno: " + std::to_string(Failure->Internal);
    const std::size_t At = Message.find(Code);
    const std::size_t After = At + Code.size();
    // The digit test keeps a short code from matching the start of a longer one: with 7 noted,
    // "Erro Interno: 78" is found by the search, but the 8 after it rejects the match. After is
    // used only once At is known to be a real position.
    if (At == AnsiString::npos || (After < Message.size() && Message[After] >= '0' && Message[After] <= '9'))
        return Message;
    // Hint joins UTF-8 text, so the address is converted before it goes in, and the finished line
    // goes through A before it meets the message.
    const std::string Line = Hint(Classify(Failure->Internal), platform::Cp1252ToUtf8(Failure->URL));
    return Line.empty() ? Message : A(Line) + "\r\n" + Message;
}

}  // namespace cli
