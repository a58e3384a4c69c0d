/*
 * Offers WinINet-style calls over the shared winnet handle, with Windows-1252 text passed on as it
 * comes. Session, connection and request are made in that order, each a copy of the one before,
 * and HttpSendRequestA then performs the whole exchange in one blocking call. Status and body are
 * read afterwards from what that call stored in the request. Refused arguments go through Fail,
 * which sets the last error of the calling thread; for several numbers InternetErrorMessage adds
 * the detail kept by the last send on that thread.
 */
#include "platform/WinINet.h"

#include <cstring>
#include <memory>

#include "platform/Text.h"

namespace wininet {

namespace {

// Unlike the WinHTTP calls, these report an unknown authority, a bad date and a wrong host name
// under separate numbers, which InternetErrorMessage turns into separate texts.
constexpr winnet::ErrorNumbers kNumbers{ERROR_INTERNET_INVALID_CA, ERROR_INTERNET_SEC_CERT_DATE_INVALID,
                                        ERROR_INTERNET_SEC_CERT_CN_INVALID};

template <class T>
T Fail(DWORD Code, T Result) {
    SetLastError(Code);
    return Result;
}

bool IsA(HINTERNET Handle, winnet::Kind Type) {
    return Handle && Handle->Type == Type;
}

// Lets optional text arguments be null: they count as empty.
std::string Text(const char* Value) {
    return Value ? Value : "";
}

}  // namespace

DWORD GetLastError() {
    return winnet::GetLastError();
}

void SetLastError(DWORD Code) {
    winnet::SetLastError(Code);
}

// Only numbers whose meaning callers do not already spell out.
std::string InternetErrorMessage(DWORD Code) {
    // The detail belongs to the last winnet::Send of this thread, not to Code. Ask for the message
    // on the thread that sent, before it sends again; a refused argument changes the last error
    // but leaves the detail as it was.
    switch (Code) {
        case ERROR_INTERNET_EXTENDED_ERROR:
            return winnet::LastDetail();
        case ERROR_INTERNET_INTERNAL_ERROR:
            return A("Ocorreu um erro interno: ") + winnet::LastDetail();
        case ERROR_INTERNET_INVALID_CA:
            // The usual text, then which authority and how to trust it when it is one of the ICP-Brasil.
            return A("Certificado raiz não é confiável pelo provedor de confiança") +
                   (winnet::LastDetail().empty() ? std::string() : " (" + winnet::LastDetail() + ")");
        case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
            return A("A data do certificado do servidor é inválida ou expirou");
        case ERROR_INTERNET_SEC_CERT_CN_INVALID:
            return A("O nome no certificado do servidor não corresponde ao endereço");
        case ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return A("A resposta do servidor não pôde ser analisada");
        default:
            return {};
    }
}

HINTERNET InternetOpenA(const char* Agent, DWORD AccessType, const char* Proxy, const char*, DWORD) {
    if (AccessType != INTERNET_OPEN_TYPE_PRECONFIG && AccessType != INTERNET_OPEN_TYPE_PROXY) {
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET{});
    }
    auto Session = std::make_unique<winnet::Handle>();
    Session->Agent = Text(Agent);
    // With PRECONFIG the Proxy argument is ignored and the choice is left to the system's
    // settings; with PROXY the given text is used.
    Session->SystemProxy = AccessType == INTERNET_OPEN_TYPE_PRECONFIG;
    if (!Session->SystemProxy) {
        Session->Proxy = Text(Proxy);
    }
    return Session.release();
}

bool InternetSetOptionA(HINTERNET Handle, DWORD Option, const void* Buffer, DWORD Length) {
    // A null certificate is let through so that a caller can take back one set earlier; the
    // request then goes out without a client identity. For the other options a null buffer is
    // refused.
    if (!Handle || (!Buffer && Option != INTERNET_OPTION_CLIENT_CERT_CONTEXT)) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Copies a number of the target's own size and refuses a shorter buffer, leaving the target
    // unchanged. The answer limit is a std::size_t, so on a 64-bit system it needs 8 bytes and a
    // 4-byte DWORD is refused.
    const auto Number = [Buffer, Length](auto& Target) {
        if (Length < sizeof Target) {
            return false;
        }
        std::memcpy(&Target, Buffer, sizeof Target);
        return true;
    };
    // Takes exactly Length bytes, so Length must not count the terminating zero, which would
    // become part of the user name or password.
    const auto Texto = [Buffer, Length] { return std::string(static_cast<const char*>(Buffer), Length); };
    DWORD Milliseconds = 0;
    switch (Option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            if (!Number(Milliseconds)) {
                break;
            }
            Handle->ConnectTimeoutMs = static_cast<long>(Milliseconds);
            return true;
        case INTERNET_OPTION_SEND_TIMEOUT:
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            if (!Number(Milliseconds)) {
                break;
            }
            // libcurl bounds the whole exchange; the longer of the two bounds it here.
            Handle->TimeoutMs = static_cast<long>(Milliseconds);
            return true;
        case INTERNET_OPTION_PROXY_USERNAME:
            Handle->ProxyUser = Texto();
            return true;
        case INTERNET_OPTION_PROXY_PASSWORD:
            Handle->ProxyPass = Texto();
            return true;
        case INTERNET_OPTION_CLIENT_CERT_CONTEXT:
            // A session or connection is refused here, so a certificate cannot be inherited
            // through this option; it is set on each request.
            if (!IsA(Handle, winnet::Kind::Request)) {
                break;
            }
            Handle->CertContext = static_cast<wincrypt::PCCERT_CONTEXT>(Buffer);
            return true;
        case INTERNET_OPTION_CA_BUNDLE_FILE:
            // Length is not used; the path ends at its terminating zero.
            Handle->CABundleFile = static_cast<const char*>(Buffer);
            return true;
        case INTERNET_OPTION_MAX_ANSWER_SIZE:
            if (!Number(Handle->MaxAnswerSize)) {
                break;
            }
            return true;
        default:
            break;
    }
    return Fail(ERROR_INVALID_PARAMETER, false);
}

HINTERNET InternetConnectA(HINTERNET Internet, const char* ServerName, INTERNET_PORT Port,
                           const char* UserName, const char* Password, DWORD Service, DWORD, std::uintptr_t) {
    // Needs a session handle, a host name that is not empty and the HTTP service; other services
    // are refused.
    if (!IsA(Internet, winnet::Kind::Session) || !ServerName || !*ServerName ||
        Service != INTERNET_SERVICE_HTTP) {
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET{});
    }
    // Logging in to the server is not offered: no credentials leave with a request.
    if (!Text(UserName).empty() || !Text(Password).empty()) {
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET{});
    }
    // The copy carries over the options set on the session so far. Later changes to the session do
    // not reach it.
    auto Connection = std::make_unique<winnet::Handle>(*Internet);
    Connection->Type = winnet::Kind::Connection;
    Connection->Host = ServerName;
    Connection->Port = Port;
    return Connection.release();
}

HINTERNET HttpOpenRequestA(HINTERNET Connect, const char* Verb, const char* ObjectName, const char*,
                           const char*, const char**, DWORD Flags, std::uintptr_t) {
    if (!IsA(Connect, winnet::Kind::Connection)) {
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET{});
    }
    auto Request = std::make_unique<winnet::Handle>(*Connect);
    Request->Type = winnet::Kind::Request;
    // A null verb stands for GET, as the platform has it, and is then refused like any verb but
    // POST. The unique_ptr frees the half-made request on that return.
    Request->Verb = Verb ? Verb : "GET";
    if (Request->Verb != "POST") {
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET{});
    }
    Request->Path = Text(ObjectName);
    // The path follows the port directly in the URL, so a missing slash is added: "ws/envio"
    // becomes "/ws/envio", and an empty path becomes "/".
    if (Request->Path.empty() || Request->Path.front() != '/') {
        Request->Path.insert(0, "/");
    }
    Request->Secure = (Flags & INTERNET_FLAG_SECURE) != 0;
    return Request.release();
}

bool HttpAddRequestHeadersA(HINTERNET Request, const char* Headers, DWORD Length, DWORD Modifiers) {
    if (!IsA(Request, winnet::Kind::Request) || !Headers) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Length -1 reads up to the terminating zero; any other value is a count of bytes, so the text
    // then needs no terminator.
    const std::string Lines =
        Length == static_cast<DWORD>(-1) ? std::string(Headers) : std::string(Headers, Length);
    if (!winnet::AddHeaders(*Request, Lines, (Modifiers & HTTP_ADDREQ_FLAG_REPLACE) != 0)) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    return true;
}

bool HttpSendRequestA(HINTERNET Request, const char* Headers, DWORD HeadersLength, const void* Optional,
                      DWORD OptionalLength) {
    if (!IsA(Request, winnet::Kind::Request)) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Headers given here stay on the request and are added, not replaced, so passing the same ones
    // again on a second send repeats them.
    if (Headers && !HttpAddRequestHeadersA(Request, Headers, HeadersLength, HTTP_ADDREQ_FLAG_ADD)) {
        return false;
    }
    // The body is replaced on each call, and null data means an empty one. Send has set the last
    // error by the time this returns, to 0 on success.
    Request->Body.assign(static_cast<const char*>(Optional), Optional ? OptionalLength : 0);
    const DWORD Result = winnet::Send(*Request, kNumbers);
    return Result == ERROR_SUCCESS;
}

bool InternetReadFile(HINTERNET Request, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead) {
    // Sent is true only after a successful exchange, so nothing can be read before the send or
    // after a failed one.
    if (!IsA(Request, winnet::Kind::Request) || !Buffer || !NumberOfBytesRead || !Request->Sent) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    *NumberOfBytesRead = static_cast<DWORD>(winnet::Read(*Request, Buffer, NumberOfBytesToRead));
    return true;
}

bool HttpQueryInfoA(HINTERNET Request, DWORD InfoLevel, void* Buffer, DWORD* BufferLength, DWORD*) {
    if (!IsA(Request, winnet::Kind::Request) || !Buffer || !BufferLength ||
        InfoLevel != (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER) || *BufferLength < sizeof(DWORD)) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Tests Status rather than Sent: a transfer that broke off after the status line may still
    // have a status to report. Zero means that none was recorded.
    if (Request->Status == 0) {
        return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE, false);
    }
    const auto Status = static_cast<DWORD>(Request->Status);
    std::memcpy(Buffer, &Status, sizeof Status);
    *BufferLength = sizeof Status;
    return true;
}

bool InternetCloseHandle(HINTERNET Handle) {
    if (!Handle) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Children hold copies and not pointers to this handle, so parents and children may be closed
    // in either order.
    delete Handle;
    return true;
}

}  // namespace wininet
