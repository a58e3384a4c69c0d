/*
 * Offers WinHTTP-style calls over the shared winnet handle, turning UTF-16 arguments into
 * Windows-1252 and leaving the HTTP exchange to winnet::Send. A caller opens a session, connects,
 * opens a request, sends it, then reads the status and the body; these steps check that the handle
 * is of the kind they need. Connections and requests start as copies of their parent, so they
 * inherit its options and do not depend on it afterwards. A call that refuses its arguments or the
 * handle's state sets the thread's last error through Fail and returns false or null.
 */
#include "platform/WinHttp.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/FileNames.h"
#include "platform/Text.h"

namespace winhttp {

namespace {

constexpr DWORD ERROR_INVALID_PARAMETER = winnet::kInvalidParameter;
// The same number in all three places makes an untrusted chain, a wrong date and a wrong host name
// look alike to WinHTTP callers; winnet::LastDetail still tells them apart.
constexpr winnet::ErrorNumbers kNumbers{ERROR_WINHTTP_SECURE_FAILURE, ERROR_WINHTTP_SECURE_FAILURE,
                                        ERROR_WINHTTP_SECURE_FAILURE};

template <class T>
T Fail(DWORD Code, T Result) {
    winnet::SetLastError(Code);
    return Result;
}

bool IsA(HINTERNET Handle, winnet::Kind Type) {
    return Handle && Handle->Type == Type;
}

std::string Text(const char16_t* Value) {
    return Value ? Ansi(Value) : std::string();
}

// One TLS version allowed: that version; several: the carrier's default; SSL alone: nothing this
// carrier offers.
void SetProtocols(winnet::Handle& Session, DWORD Flags) {
    using curltransfer::TlsVersion;
    // Other bits are masked off before the comparison, so SSL3 with TLS1_2 (0x820) becomes 0x800
    // and selects TLS 1.2 alone, while TLS1_1 with TLS1_2 (0xA00) equals no single flag and gets
    // the default.
    const DWORD Tls = Flags & (WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                               WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2);
    // Only recorded here: setting the option still succeeds, and a secure request fails later, in
    // winnet::Send, before any connection is tried.
    Session.TlsUnavailable = Tls == 0;
    Session.Tls = Tls == WINHTTP_FLAG_SECURE_PROTOCOL_TLS1     ? TlsVersion::TLSv1_0
                  : Tls == WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 ? TlsVersion::TLSv1_1
                  : Tls == WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 ? TlsVersion::TLSv1_2
                                                               : TlsVersion::Default;
}

// Sends once the body has reached the announced length. Until then it returns true without
// touching the network, so true may mean no more than that the bytes were stored.
bool SendIfComplete(HINTERNET Request) {
    if (Request->Body.size() < Request->AnnouncedLength) {
        return true;
    }
    return winnet::Send(*Request, kNumbers) == 0;
}

}  // namespace

DWORD GetLastError() {
    return winnet::GetLastError();
}

// Goes through UTF-8 and decodes that by hand. For example, byte 0xE9 becomes C3 A9, and (0x03 <<
// 6) | 0x29 gives back U+00E9; the euro sign becomes E2 82 AC and then U+20AC. The masks on the
// following bytes also remove the sign extension of a signed char.
std::u16string Utf16(std::string_view AnsiText) {
    const std::string Utf8 = platform::Cp1252ToUtf8(AnsiText);
    std::u16string Result;
    for (std::size_t i = 0; i < Utf8.size();) {
        const auto Lead = static_cast<unsigned char>(Utf8[i]);
        // Windows-1252 gives one- to three-byte sequences only.
        if (Lead < 0x80) {
            Result += static_cast<char16_t>(Lead);
            i += 1;
        } else if (Lead < 0xE0) {
            Result += static_cast<char16_t>(((Lead & 0x1F) << 6) | (Utf8[i + 1] & 0x3F));
            i += 2;
        } else {
            Result += static_cast<char16_t>(((Lead & 0x0F) << 12) | ((Utf8[i + 1] & 0x3F) << 6) |
                                            (Utf8[i + 2] & 0x3F));
            i += 3;
        }
    }
    return Result;
}

// Encodes one UTF-16 unit at a time as UTF-8 and converts it alone, so a character the code page
// lacks costs one "?" and not the whole text. The halves of a surrogate pair are handled as two
// separate units.
std::string Ansi(std::u16string_view Utf16Text) {
    std::string Result;
    for (const char16_t Unit : Utf16Text) {
        std::string Utf8;
        if (Unit < 0x80) {
            Utf8 = static_cast<char>(Unit);
        } else if (Unit < 0x800) {
            Utf8 = {static_cast<char>(0xC0 | (Unit >> 6)), static_cast<char>(0x80 | (Unit & 0x3F))};
        } else {
            Utf8 = {static_cast<char>(0xE0 | (Unit >> 12)), static_cast<char>(0x80 | ((Unit >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (Unit & 0x3F))};
        }
        std::string Character;
        Result += platform::Utf8ToCp1252(Utf8, Character) ? Character : "?";
    }
    return Result;
}

bool WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* Config) {
    if (!Config) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    *Config = {};
    // The lower-case name wins; a variable that is set but empty counts as missing. Having no
    // proxy is not a failure, and the call still returns true.
    const char* Proxy = std::getenv("https_proxy");
    if (!Proxy || !*Proxy) {
        Proxy = std::getenv("HTTPS_PROXY");
    }
    std::string Value = Proxy ? Proxy : "";
    if (const auto p = Value.find("://"); p != std::string::npos) {
        Value.erase(0, p + 3);
    }
    while (!Value.empty() && Value.back() == '/') {
        Value.pop_back();
    }
    Config->lpszProxy = Utf16(platform::FromSystemPathLossy(Value));
    return true;
}

HINTERNET WinHttpOpen(const char16_t* Agent, DWORD AccessType, const char16_t* ProxyName, const char16_t*,
                      DWORD) {
    if (AccessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY && AccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET{});
    }
    // The handle keeps its default kind, which WinHttpConnect must find to be Session. The caller
    // owns the result and frees it with WinHttpCloseHandle.
    auto Session = std::make_unique<winnet::Handle>();
    Session->Agent = Text(Agent);
    // The platform's default proxy is none unless configured for the machine.
    if (AccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        Session->Proxy = Text(ProxyName);
    }
    return Session.release();
}

// Works on the given handle alone. Options set on a session or connection reach the handles copied
// from it later, not those already open.
bool WinHttpSetOption(HINTERNET Handle, DWORD Option, const void* Buffer, DWORD Length) {
    if (!Handle || !Buffer) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    DWORD Number = 0;
    // Length is in bytes. The number is copied rather than read through a cast pointer, so Buffer
    // needs no particular alignment.
    const bool IsNumber = Length >= sizeof Number;
    if (IsNumber) {
        std::memcpy(&Number, Buffer, sizeof Number);
    }
    switch (Option) {
        case WINHTTP_OPTION_CONNECT_TIMEOUT:
            if (!IsNumber) {
                break;
            }
            Handle->ConnectTimeoutMs = static_cast<long>(Number);
            return true;
        case WINHTTP_OPTION_SEND_TIMEOUT:
        case WINHTTP_OPTION_RECEIVE_TIMEOUT:
            if (!IsNumber) {
                break;
            }
            // Both options write the same field, so the later call decides the limit.
            Handle->TimeoutMs = static_cast<long>(Number);
            return true;
        case WINHTTP_OPTION_SECURE_PROTOCOLS:
            if (!IsNumber) {
                break;
            }
            SetProtocols(*Handle, Number);
            return true;
        case WINHTTP_OPTION_CLIENT_CERT_CONTEXT:
            // Only a request takes a certificate. Buffer is the context itself, not a pointer to
            // one, and Length is not looked at.
            if (!IsA(Handle, winnet::Kind::Request)) {
                break;
            }
            Handle->CertContext = static_cast<wincrypt::PCCERT_CONTEXT>(Buffer);
            return true;
        case WINHTTP_OPTION_CA_BUNDLE_FILE:
            Handle->CABundleFile = static_cast<const char*>(Buffer);
            return true;
        case WINHTTP_OPTION_MAX_ANSWER_SIZE:
            if (Length < sizeof Handle->MaxAnswerSize) {
                break;
            }
            std::memcpy(&Handle->MaxAnswerSize, Buffer, sizeof Handle->MaxAnswerSize);
            return true;
        default:
            break;
    }
    return Fail(ERROR_INVALID_PARAMETER, false);
}

HINTERNET WinHttpConnect(HINTERNET Session, const char16_t* ServerName, INTERNET_PORT Port, DWORD) {
    if (!IsA(Session, winnet::Kind::Session) || Text(ServerName).empty()) {
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET{});
    }
    // Copies the session with its agent, proxy, time-outs and TLS choice, then changes what makes
    // it a connection. Closing the session afterwards does not affect it.
    auto Connection = std::make_unique<winnet::Handle>(*Session);
    Connection->Type = winnet::Kind::Connection;
    Connection->Host = Text(ServerName);
    Connection->Port = Port;
    return Connection.release();
}

HINTERNET WinHttpOpenRequest(HINTERNET Connect, const char16_t* Verb, const char16_t* ObjectName,
                             const char16_t*, const char16_t*, const char16_t**, DWORD Flags) {
    // POST is the one verb accepted, in exactly this spelling; a null verb is refused too.
    if (!IsA(Connect, winnet::Kind::Connection) || Text(Verb) != "POST") {
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET{});
    }
    auto Request = std::make_unique<winnet::Handle>(*Connect);
    Request->Type = winnet::Kind::Request;
    Request->Verb = "POST";
    Request->Path = Text(ObjectName);
    // The URL is built by putting the path straight after the port, so it must begin with a slash:
    // "servico" becomes "/servico".
    if (Request->Path.empty() || Request->Path.front() != '/') {
        Request->Path.insert(0, "/");
    }
    Request->Secure = (Flags & WINHTTP_FLAG_SECURE) != 0;
    return Request.release();
}

bool WinHttpAddRequestHeaders(HINTERNET Request, const char16_t* Headers, DWORD Length, DWORD Modifiers) {
    if (!IsA(Request, winnet::Kind::Request) || !Headers) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Length counts UTF-16 units, not bytes. Zero gives an empty view, which adds nothing and
    // succeeds.
    const std::u16string_view Lines = Length == static_cast<DWORD>(-1) ? std::u16string_view(Headers)
                                                                       : std::u16string_view(Headers, Length);
    if (!winnet::AddHeaders(*Request, Ansi(Lines), (Modifiers & WINHTTP_ADDREQ_FLAG_REPLACE) != 0)) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    return true;
}

// Starts a new body and sends it at once if it is already complete. With TotalLength 500 and no
// optional data it returns true unsent; writes of 200 and then 300 bytes follow, and the second
// one performs the exchange.
bool WinHttpSendRequest(HINTERNET Request, const char16_t* Headers, DWORD HeadersLength, const void* Optional,
                        DWORD OptionalLength, DWORD TotalLength, std::uintptr_t) {
    if (!IsA(Request, winnet::Kind::Request) || TotalLength < OptionalLength) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    if (Headers && !WinHttpAddRequestHeaders(Request, Headers, HeadersLength, WINHTTP_ADDREQ_FLAG_ADD)) {
        return false;
    }
    // These fields must be set before SendIfComplete, which compares the body with the announced
    // length, and WinHttpWriteData refuses a request that was not announced.
    Request->Sent = false;
    Request->Announced = true;
    Request->AnnouncedLength = TotalLength;
    // Replaces what an earlier send left. A null Optional gives an empty body whatever
    // OptionalLength says.
    Request->Body.assign(static_cast<const char*>(Optional), Optional ? OptionalLength : 0);
    return SendIfComplete(Request);
}

bool WinHttpWriteData(HINTERNET Request, const void* Buffer, DWORD NumberOfBytesToWrite,
                      DWORD* NumberOfBytesWritten) {
    if (!IsA(Request, winnet::Kind::Request) || !Buffer || !NumberOfBytesWritten) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Data that would pass the announced length is refused whole: with 400 of 500 bytes held, a
    // write of 200 stores nothing.
    if (!Request->Announced || Request->Sent ||
        Request->Body.size() + NumberOfBytesToWrite > Request->AnnouncedLength) {
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE, false);
    }
    // The count is reported before the send, so when the last write fails on the network it still
    // says the bytes were taken.
    Request->Body.append(static_cast<const char*>(Buffer), NumberOfBytesToWrite);
    *NumberOfBytesWritten = NumberOfBytesToWrite;
    return SendIfComplete(Request);
}

// Does not wait for anything: winnet::Send has already fetched the whole answer, so this just
// confirms that the exchange succeeded.
bool WinHttpReceiveResponse(HINTERNET Request, void*) {
    if (!IsA(Request, winnet::Kind::Request)) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    return Request->Sent || Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE, false);
}

bool WinHttpQueryHeaders(HINTERNET Request, DWORD InfoLevel, const char16_t*, void* Buffer,
                         DWORD* BufferLength, DWORD*) {
    if (!IsA(Request, winnet::Kind::Request) || !Buffer || !BufferLength ||
        InfoLevel != (WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER) ||
        *BufferLength < sizeof(DWORD)) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Status is also filled in by a failed transfer, so Sent is what decides whether it may be
    // given out here.
    if (!Request->Sent) {
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE, false);
    }
    const auto Status = static_cast<DWORD>(Request->Status);
    std::memcpy(Buffer, &Status, sizeof Status);
    *BufferLength = sizeof Status;
    return true;
}

// Hands out the stored answer piece by piece; true with zero bytes read marks its end when the
// caller asked for more than zero.
bool WinHttpReadData(HINTERNET Request, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead) {
    if (!IsA(Request, winnet::Kind::Request) || !Buffer || !NumberOfBytesRead) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    if (!Request->Sent) {
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE, false);
    }
    *NumberOfBytesRead = static_cast<DWORD>(winnet::Read(*Request, Buffer, NumberOfBytesToRead));
    return true;
}

bool WinHttpCloseHandle(HINTERNET Handle) {
    if (!Handle) {
        return Fail(ERROR_INVALID_PARAMETER, false);
    }
    // Frees this handle alone. Connections and requests made from it are separate copies, to be
    // closed one by one.
    delete Handle;
    return true;
}

}  // namespace winhttp
