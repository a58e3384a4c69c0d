/*
 * Carries out the requests described by the handles of both API layers and translates libcurl's
 * results into the platform's error numbers. Send wraps Post, which resets the request's results,
 * prepares the client identity, runs the transfer and stores status and answer in the handle. Read
 * then serves that answer from memory. The last error and its detail are kept per thread, while
 * the results belong to the request, so they stay readable until the next send or the closing of
 * the handle.
 */
#include "platform/WinINetCore.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/StrUtils.h"
#include "platform/Text.h"
#include "platform/TrustStore.h"

namespace winnet {

namespace {

// Success does not clear this in general: Send stores 0, while other calls leave the earlier
// number, so it is meaningful only right after a failure.
thread_local DWORD LastError = 0;

// The name before the colon, trimmed: "Accept : text/xml" gives "Accept". The result points into
// Line and must not outlive it.
std::string_view NameOf(std::string_view Line) {
    return TrimView(Line.substr(0, Line.find(':')));
}

std::string UrlOf(const Handle& Request) {
    const bool Literal6 = Request.Host.find(':') != std::string::npos;
    return std::string(Request.Secure ? "https://" : "http://") + (Literal6 ? "[" : "") + Request.Host +
           (Literal6 ? "]" : "") + ":" + std::to_string(Request.Port) + Request.Path;
}

DWORD VerificationFailure(const curltransfer::Transfer& Transfer, const ErrorNumbers& Numbers,
                          const std::string& Host, std::string& Detail) {
    const long Result = Transfer.VerifyResult();
    // libcurl checks the name after the handshake accepted the chain and before it records the
    // chain's result, which then still holds its "not verified" mark (1).
    if (Result == X509_V_OK || Result == X509_V_ERR_UNSPECIFIED) {
        // OpenSSL's result says nothing about the name in this case, so the detail comes from
        // libcurl.
        Detail = Transfer.ErrorText();
        return Numbers.ServerCertificateName;
    }
    Detail = X509_verify_cert_error_string(Result);
    if (Result == X509_V_ERR_CERT_HAS_EXPIRED || Result == X509_V_ERR_CERT_NOT_YET_VALID) {
        return Numbers.ServerCertificateDate;
    }
    // The usual cause: the authority's chain is missing from the system's store.
    if (!Transfer.PeerIssuer().empty()) {
        std::string Issuer;
        // An issuer that the code page cannot hold is shown with its original bytes rather than
        // dropped.
        if (!platform::Utf8ToCp1252(Transfer.PeerIssuer(), Issuer)) {
            Issuer = Transfer.PeerIssuer();
        }
        Detail += A("; o servidor ") + Host + A(" apresentou um certificado emitido por \"") + Issuer +
                  A("\". Se essa autoridade é da ICP-Brasil, importe a cadeia publicada por ela com: ") +
                  platform::kTrustImportCommand + A(" ARQUIVO (zip, PEM ou PKCS#7)");
    }
    return Numbers.UntrustedServer;
}

// Detail is filled in just where the number alone would not explain the failure; elsewhere it
// stays empty, as Post left it.
DWORD ErrorOf(CURLcode Result, const curltransfer::Transfer& Transfer, const ErrorNumbers& Numbers,
              const std::string& Host, std::string& Detail) {
    switch (Result) {
        case CURLE_OPERATION_TIMEDOUT:
            return kTimeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kCannotConnect;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
            return kConnectionAborted;
        case CURLE_RECV_ERROR:
            return kConnectionReset;
        case CURLE_SSL_CONNECT_ERROR:
            Detail = Transfer.ErrorText();
            return kSecureChannelError;
        case CURLE_PEER_FAILED_VERIFICATION:
            return VerificationFailure(Transfer, Numbers, Host, Detail);
        case CURLE_SSL_CERTPROBLEM:
            return kClientCertNoAccessPrivateKey;
        case CURLE_SSL_CACERT_BADFILE:
            Detail = A("Arquivo de autoridades confiáveis ilegível");
            return kInvalidCA;
        case CURLE_WEIRD_SERVER_REPLY:
            return kInvalidServerResponse;
        case CURLE_WRITE_ERROR:
            // A write error has this meaning only when the transfer itself stopped at the size
            // limit; any other falls through to the internal error with libcurl's text.
            if (Transfer.AnswerTooLarge()) {
                Detail = A("Resposta do servidor maior que o limite (MaxAnswerSize)");
                return kExtendedError;
            }
            break;
        default:
            break;
    }
    Detail = Transfer.ErrorText();
    return kInternalError;
}

}  // namespace

DWORD GetLastError() {
    return LastError;
}

void SetLastError(DWORD Code) {
    LastError = Code;
}

// Splits on CR LF and skips blank lines. A line without a colon stops the work with false, and the
// lines before it have already been added.
bool AddHeaders(Handle& Request, const std::string& Lines, bool Replace) {
    std::string_view Rest = Lines;
    while (!Rest.empty()) {
        const auto End = Rest.find("\r\n");
        const std::string_view Line = Rest.substr(0, End);
        Rest = End == std::string_view::npos ? std::string_view() : Rest.substr(End + 2);
        if (TrimView(Line).empty()) {
            continue;
        }
        if (Line.find(':') == std::string_view::npos) {
            return false;
        }
        auto& Headers = Request.Headers;
        // Old lines are removed before each new one is stored, so with Replace two lines of the
        // same name in one call leave only the second.
        if (Replace) {
            std::erase_if(Headers,
                          [Line](const std::string& Old) { return SameText(NameOf(Old), NameOf(Line)); });
        }
        Headers.emplace_back(Line);
    }
    return true;
}

namespace {

DWORD Post(Handle& Request, const ErrorNumbers& Numbers) {
    // Results of an earlier send are wiped first, so a failure below cannot leave an old answer
    // readable. ReadPosition must go back together with Answer, because Read subtracts one from
    // the other.
    Request.Sent = false;
    Request.Status = 0;
    Request.Answer.clear();
    Request.ReadPosition = 0;
    Request.Detail.clear();
    if (Request.Secure && Request.TlsUnavailable) {
        Request.Detail = A("Nenhum protocolo permitido é oferecido por este canal seguro");
        return kSecureChannelError;
    }

    // Declared outside the block because Outgoing keeps a pointer to it, which must stay valid
    // during the transfer.
    curltransfer::ClientIdentity Identity;
    if (Request.Secure && Request.CertContext) {
        X509* Certificate = wincrypt::X509Of(Request.CertContext);
        EVP_PKEY* Key = wincrypt::PrivateKeyOf(Request.CertContext);
        // A certificate without its private key cannot prove who the client is, so the request
        // ends before connecting.
        if (!Certificate || !Key) {
            return kClientCertNoPrivateKey;
        }
        Identity =
            curltransfer::ClientIdentity::Share(Certificate, Key, wincrypt::ChainOf(Request.CertContext));
    }

    curltransfer::Request Outgoing;
    Outgoing.Url = UrlOf(Request);
    Outgoing.Body = Request.Body;
    Outgoing.Headers = Request.Headers;
    if (!Request.Agent.empty()) {
        Outgoing.Headers.push_back("User-Agent: " + Request.Agent);
    }
    Outgoing.Tls = Request.Tls;
    Outgoing.CABundleFile = Request.CABundleFile;
    Outgoing.ConnectTimeoutMs = Request.ConnectTimeoutMs;
    Outgoing.TimeoutMs = Request.TimeoutMs;
    Outgoing.SystemProxy = Request.SystemProxy;
    Outgoing.Proxy = Request.Proxy;
    Outgoing.ProxyUser = Request.ProxyUser;
    Outgoing.ProxyPass = Request.ProxyPass;
    Outgoing.MaxAnswerSize = Request.MaxAnswerSize;
    Outgoing.Identity = Identity ? &Identity : nullptr;

    curltransfer::Transfer Transfer;
    const CURLcode Result = Transfer.Post(Outgoing);
    // Stored before the result is checked, so that HttpQueryInfoA can report a status even for a
    // failed transfer.
    Request.Status = Transfer.Status();
    if (Result != CURLE_OK) {
        Transfer.DropAnswer();
        return ErrorOf(Result, Transfer, Numbers, Request.Host, Request.Detail);
    }
    Request.Answer = Transfer.TakeAnswer();
    // Set last, once the answer is in place; both API layers take it as leave to read.
    Request.Sent = true;
    return 0;
}

}  // namespace

namespace {
thread_local std::string tLastDetail;
}

DWORD Send(Handle& Request, const ErrorNumbers& Numbers) {
    // Stays at this number if Post throws a curltransfer::Error, whose text becomes the detail.
    // Other exceptions pass on to the caller.
    DWORD Result = kInternalError;
    try {
        Result = Post(Request, Numbers);
    } catch (const curltransfer::Error& Error) {
        Request.Detail = Error.what();
    }
    // Copied to the thread so that the explanation survives the closing of the request.
    tLastDetail = Request.Detail;
    SetLastError(Result);
    return Result;
}

// Returns a reference that the next Send on this thread overwrites; copy the text to keep it.
const std::string& LastDetail() {
    return tLastDetail;
}

std::size_t Read(Handle& Request, void* Buffer, std::size_t Size) {
    // ReadPosition never passes the answer's size, so the subtraction cannot wrap. A 10-byte
    // answer read with Size 4 gives 4, 4, 2 and then 0.
    const std::size_t Count = std::min(Size, Request.Answer.size() - Request.ReadPosition);
    std::memcpy(Buffer, Request.Answer.data() + Request.ReadPosition, Count);
    Request.ReadPosition += Count;
    return Count;
}

}  // namespace winnet
