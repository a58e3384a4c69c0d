#pragma once

// The WinHTTP calls the HTTPS transports make, over libcurl, sharing WinINet's handles and last
// error. Texts are UTF-16 as the platform takes them. The request goes out when its whole body is
// known: at WinHttpSendRequest when the body comes with it, else at the WinHttpWriteData that
// completes it. The server's certificate is always verified; any failure of that check is
// ERROR_WINHTTP_SECURE_FAILURE.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/WinINetCore.h"

namespace winhttp {

using DWORD = winnet::DWORD;
using INTERNET_PORT = std::uint16_t;
using HINTERNET = winnet::Handle*;

DWORD GetLastError();

// Windows-1252 text as UTF-16, and back ("?" for what the code page lacks).
std::u16string Utf16(std::string_view Ansi);
std::string Ansi(std::u16string_view Utf16);

constexpr DWORD ERROR_WINHTTP_TIMEOUT = winnet::kTimeout;
constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = winnet::kNameNotResolved;
constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = winnet::kCannotConnect;
constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = winnet::kConnectionAborted;
constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = winnet::kSecureFailure;

struct WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
    bool fAutoDetect = false;
    std::u16string lpszAutoConfigUrl;
    std::u16string lpszProxy;
    std::u16string lpszProxyBypass;
};
// The user's proxy: here the environment's https_proxy (or HTTPS_PROXY), without its scheme.
bool WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* Config);

constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
constexpr DWORD WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;
constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;

constexpr DWORD WINHTTP_OPTION_CONNECT_TIMEOUT = 3;
constexpr DWORD WINHTTP_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD WINHTTP_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD WINHTTP_OPTION_CLIENT_CERT_CONTEXT = 47;
constexpr DWORD WINHTTP_OPTION_SECURE_PROTOCOLS = 84;
// Ours, as for WinINet: the trusted authorities' PEM file and the answer size limit.
constexpr DWORD WINHTTP_OPTION_CA_BUNDLE_FILE = 0x10001;
constexpr DWORD WINHTTP_OPTION_MAX_ANSWER_SIZE = 0x10002;

// SSL 2.0 and 3.0 are not offered by this carrier.
constexpr DWORD WINHTTP_FLAG_SECURE_PROTOCOL_SSL2 = 0x00000008;
constexpr DWORD WINHTTP_FLAG_SECURE_PROTOCOL_SSL3 = 0x00000020;
constexpr DWORD WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 = 0x00000080;
constexpr DWORD WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 = 0x00000200;
constexpr DWORD WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 = 0x00000800;

constexpr DWORD WINHTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD WINHTTP_ADDREQ_FLAG_REPLACE = 0x80000000;
constexpr DWORD WINHTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;

HINTERNET WinHttpOpen(const char16_t* Agent, DWORD AccessType, const char16_t* ProxyName,
                      const char16_t* ProxyBypass, DWORD Flags);
bool WinHttpSetOption(HINTERNET Handle, DWORD Option, const void* Buffer, DWORD Length);
HINTERNET WinHttpConnect(HINTERNET Session, const char16_t* ServerName, INTERNET_PORT Port, DWORD Reserved);
HINTERNET WinHttpOpenRequest(HINTERNET Connect, const char16_t* Verb, const char16_t* ObjectName,
                             const char16_t* Version, const char16_t* Referrer, const char16_t** AcceptTypes,
                             DWORD Flags);
// Length -1: up to the terminating zero.
bool WinHttpAddRequestHeaders(HINTERNET Request, const char16_t* Headers, DWORD Length, DWORD Modifiers);
bool WinHttpSendRequest(HINTERNET Request, const char16_t* Headers, DWORD HeadersLength, const void* Optional,
                        DWORD OptionalLength, DWORD TotalLength, std::uintptr_t Context);
bool WinHttpWriteData(HINTERNET Request, const void* Buffer, DWORD NumberOfBytesToWrite,
                      DWORD* NumberOfBytesWritten);
bool WinHttpReceiveResponse(HINTERNET Request, void* Reserved);
bool WinHttpQueryHeaders(HINTERNET Request, DWORD InfoLevel, const char16_t* Name, void* Buffer,
                         DWORD* BufferLength, DWORD* Index);
bool WinHttpReadData(HINTERNET Request, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead);
bool WinHttpCloseHandle(HINTERNET Handle);

}  // namespace winhttp
