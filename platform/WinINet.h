#pragma once

// The WinINet calls the HTTPS transports make, over libcurl. Texts are Windows-1252. The server's
// certificate is always verified (chain, host name, validity) against the system's authorities or
// the file set with INTERNET_OPTION_CA_BUNDLE_FILE; failures set the thread's last error to the
// platform's numbers. Handles are closed one by one (a child outlives its parent).

#include <cstdint>
#include <string>

#include "platform/WinINetCore.h"

namespace wininet {

using DWORD = winnet::DWORD;
using INTERNET_PORT = std::uint16_t;
using HINTERNET = winnet::Handle*;

DWORD GetLastError();
void SetLastError(DWORD Code);
// The message the platform has for one of its numbers (Windows-1252, trimmed), empty when it has
// none. For ERROR_INTERNET_EXTENDED_ERROR: why the last failure of this thread happened.
std::string InternetErrorMessage(DWORD Code);

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_PARAMETER = winnet::kInvalidParameter;
constexpr DWORD ERROR_INTERNET_TIMEOUT = winnet::kTimeout;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = winnet::kExtendedError;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = winnet::kInternalError;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = winnet::kNameNotResolved;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = winnet::kCannotConnect;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = winnet::kConnectionAborted;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = winnet::kConnectionReset;
constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = winnet::kCertDateInvalid;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = winnet::kCertCommonNameInvalid;
constexpr DWORD ERROR_INTERNET_INVALID_CA = winnet::kInvalidCA;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = winnet::kInvalidServerResponse;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = winnet::kSecureChannelError;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;

constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr DWORD INTERNET_OPTION_PROXY_PASSWORD = 44;
constexpr DWORD INTERNET_OPTION_CLIENT_CERT_CONTEXT = 84;
// Ours: the PEM file of the authorities trusted for servers (a zero-terminated system path); Windows
// takes them from its store.
constexpr DWORD INTERNET_OPTION_CA_BUNDLE_FILE = 0x10001;
// Ours: the largest answer accepted, a std::size_t; a larger one fails the send.
constexpr DWORD INTERNET_OPTION_MAX_ANSWER_SIZE = 0x10002;

constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

HINTERNET InternetOpenA(const char* Agent, DWORD AccessType, const char* Proxy, const char* ProxyBypass,
                        DWORD Flags);
// Options: the time-outs (DWORD milliseconds), the proxy's user name and password (texts), the
// client certificate (a CERT_CONTEXT), and ours above.
bool InternetSetOptionA(HINTERNET Handle, DWORD Option, const void* Buffer, DWORD Length);
HINTERNET InternetConnectA(HINTERNET Internet, const char* ServerName, INTERNET_PORT Port,
                           const char* UserName, const char* Password, DWORD Service, DWORD Flags,
                           std::uintptr_t Context);
HINTERNET HttpOpenRequestA(HINTERNET Connect, const char* Verb, const char* ObjectName, const char* Version,
                           const char* Referrer, const char** AcceptTypes, DWORD Flags,
                           std::uintptr_t Context);
bool HttpAddRequestHeadersA(HINTERNET Request, const char* Headers, DWORD Length, DWORD Modifiers);
// Posts the request with the optional data as body and waits for the whole answer.
bool HttpSendRequestA(HINTERNET Request, const char* Headers, DWORD HeadersLength, const void* Optional,
                      DWORD OptionalLength);
bool InternetReadFile(HINTERNET Request, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead);
bool HttpQueryInfoA(HINTERNET Request, DWORD InfoLevel, void* Buffer, DWORD* BufferLength, DWORD* Index);
bool InternetCloseHandle(HINTERNET Handle);

}  // namespace wininet
