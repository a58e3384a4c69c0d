#pragma once

// What the WinINet and WinHTTP stand-ins share: the session, connection and request handles and the
// one transfer that posts a request over libcurl. Each stand-in keeps its own calls, error numbers
// and last-error slot.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/CurlTransfer.h"
#include "platform/WinCrypt.h"

namespace winnet {

using DWORD = std::uint32_t;

// The platform error numbers both stand-ins report (each names them in its own way).
constexpr DWORD kInvalidParameter = 87;
constexpr DWORD kTimeout = 12002;
constexpr DWORD kExtendedError = 12003;
constexpr DWORD kInternalError = 12004;
constexpr DWORD kNameNotResolved = 12007;
constexpr DWORD kCertDateInvalid = 12037;
constexpr DWORD kCertCommonNameInvalid = 12038;
constexpr DWORD kCannotConnect = 12029;
constexpr DWORD kConnectionAborted = 12030;
constexpr DWORD kConnectionReset = 12031;
constexpr DWORD kInvalidCA = 12045;
constexpr DWORD kInvalidServerResponse = 12152;
constexpr DWORD kSecureChannelError = 12157;
constexpr DWORD kSecureFailure = 12175;
constexpr DWORD kClientCertNoPrivateKey = 12185;
constexpr DWORD kClientCertNoAccessPrivateKey = 12186;

// The thread's last error, one slot for both stand-ins as on the platform.
DWORD GetLastError();
void SetLastError(DWORD Code);

enum class Kind { Session, Connection, Request };

// One handle of either stand-in. A child copies its parent's settings when it is made, so closing
// the parent first leaves it usable.
struct Handle {
    Kind Type = Kind::Session;
    // Session.
    std::string Agent;
    std::string Proxy;
    // The system's proxy settings (the environment here) instead of Proxy.
    bool SystemProxy = false;
    std::string ProxyUser;
    std::string ProxyPass;
    long ConnectTimeoutMs = 60000;
    long TimeoutMs = 30000;
    curltransfer::TlsVersion Tls = curltransfer::TlsVersion::Default;
    // Only protocols this carrier does not offer were allowed.
    bool TlsUnavailable = false;
    std::string CABundleFile;
    std::size_t MaxAnswerSize = std::size_t{64} << 20;
    // Connection.
    std::string Host;
    unsigned Port = 0;
    // Request.
    std::string Verb;
    std::string Path;
    bool Secure = false;
    std::vector<std::string> Headers;
    wincrypt::PCCERT_CONTEXT CertContext = nullptr;
    std::string Body;
    // The body length announced before the body is written (WinHTTP); 0 = not announced.
    std::size_t AnnouncedLength = 0;
    bool Announced = false;
    // Answer.
    bool Sent = false;
    long Status = 0;
    std::string Answer;
    std::size_t ReadPosition = 0;
    // Why the last failure of this handle happened, in words (Windows-1252).
    std::string Detail;
};

// Adds or replaces ("Name: value" lines separated by "\r\n") as the platforms' add-headers calls do.
bool AddHeaders(Handle& Request, const std::string& Lines, bool Replace);

// Which platform number a failed transfer gets: the two stand-ins differ only in how they report a
// server certificate that failed verification.
struct ErrorNumbers {
    DWORD UntrustedServer;
    DWORD ServerCertificateDate;
    DWORD ServerCertificateName;
};

// Posts the request's body; ERROR_SUCCESS (0) when an answer arrived, else the platform number. Sets
// the last error either way.
DWORD Send(Handle& Request, const ErrorNumbers& Numbers);

// Why the last send of this thread failed, in words (Windows-1252); empty after a success. Both
// stand-ins' error texts add it, so that a refused server names its issuer and the fix.
const std::string& LastDetail();

// Copies the next piece of the answer; the number of bytes copied (0 at the end).
std::size_t Read(Handle& Request, void* Buffer, std::size_t Size);

}  // namespace winnet
