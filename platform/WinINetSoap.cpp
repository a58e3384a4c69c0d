/*
 * Posts one SOAP message over the WinINet calls and collects the answer. Execute opens a session,
 * a connection and a request, each made from the one before, then sets headers, runs the caller's
 * hook, sends, reads the answer in pieces and judges the status last. A checked call that fails
 * goes to Fail, which turns the thread's last error into an ESOAPHTTPException. The three handles
 * are owned locally, so they are closed on success and when an exception leaves Execute, the
 * request first and the session last.
 */
#include "platform/WinINetSoap.h"

#include <array>
#include <memory>

#include "platform/CurlTransfer.h"
#include "platform/Secrets.h"
#include "platform/StrUtils.h"

namespace soaphttp {

THTTPReqResp::~THTTPReqResp() {
    platform::WipeSecret(Password);
}

namespace {

struct CloseHandle {
    void operator()(wininet::HINTERNET Handle) const { wininet::InternetCloseHandle(Handle); }
};
using HandlePtr = std::unique_ptr<winnet::Handle, CloseHandle>;

// Call it directly after the failing call: the last error is one slot per thread, and another call
// in between could overwrite it. The slot is read before the message text is looked up. Code 12002
// gives "HttpSendRequest (12002)", followed by ": " and the text when there is one.
[[noreturn]] void Fail(const std::string& What) {
    const wininet::DWORD Code = wininet::GetLastError();
    const std::string Message = wininet::InternetErrorMessage(Code);
    throw ESOAPHTTPException(What + " (" + std::to_string(Code) + ")" +
                             (Message.empty() ? "" : ": " + Message));
}

// Zero and negative values set nothing, so the session keeps its default; a negative one cast to
// DWORD would otherwise become a huge timeout.
void SetNumber(wininet::HINTERNET Handle, wininet::DWORD Option, int Value) {
    const auto Milliseconds = static_cast<wininet::DWORD>(Value);
    if (Value > 0 && !wininet::InternetSetOptionA(Handle, Option, &Milliseconds, sizeof Milliseconds)) {
        Fail("InternetSetOption");
    }
}

}  // namespace

void THTTPReqResp::Execute(const std::string& Data, std::string& Response) {
    const curltransfer::UrlParts Url = curltransfer::SplitUrl(URL);
    const bool Secure = SameText(Url.Scheme, "https");
    const HandlePtr Internet(wininet::InternetOpenA(
        "Borland SOAP 1.2",
        Proxy.empty() ? wininet::INTERNET_OPEN_TYPE_PRECONFIG : wininet::INTERNET_OPEN_TYPE_PROXY,
        Proxy.empty() ? nullptr : Proxy.c_str(), nullptr, 0));
    if (!Internet) {
        Fail("InternetOpen");
    }
    // Session options come before InternetConnect: a child handle copies its parent's settings
    // when it is made, so a later change here would not reach the request.
    SetNumber(Internet.get(), wininet::INTERNET_OPTION_CONNECT_TIMEOUT, ConnectTimeout);
    SetNumber(Internet.get(), wininet::INTERNET_OPTION_SEND_TIMEOUT, SendTimeout);
    SetNumber(Internet.get(), wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, ReceiveTimeout);
    // The length counts the terminating null, unlike those of the user name and password below.
    if (!CABundleFile.empty() &&
        !wininet::InternetSetOptionA(Internet.get(), wininet::INTERNET_OPTION_CA_BUNDLE_FILE,
                                     CABundleFile.c_str(),
                                     static_cast<wininet::DWORD>(CABundleFile.size() + 1))) {
        Fail("InternetSetOption");
    }
    if (!wininet::InternetSetOptionA(Internet.get(), wininet::INTERNET_OPTION_MAX_ANSWER_SIZE, &MaxAnswerSize,
                                     sizeof MaxAnswerSize)) {
        Fail("InternetSetOption");
    }

    wininet::INTERNET_PORT Port =
        Secure ? wininet::INTERNET_DEFAULT_HTTPS_PORT : wininet::INTERNET_DEFAULT_HTTP_PORT;
    // A port in the URL replaces the scheme's default: https without one uses 443, with ":8443" it
    // uses 8443.
    if (!Url.Port.empty()) {
        Port = static_cast<wininet::INTERNET_PORT>(std::stoul(Url.Port));
    }
    const HandlePtr Connection(wininet::InternetConnectA(Internet.get(), Url.Host.c_str(), Port, nullptr,
                                                         nullptr, wininet::INTERNET_SERVICE_HTTP, 0, 0));
    if (!Connection) {
        Fail("InternetConnect");
    }
    // The request takes path and query as one string, so the "?" is put back: "/ws" and "wsdl"
    // become "/ws?wsdl".
    const std::string Path = Url.Path + (Url.Query.empty() ? "" : "?" + Url.Query);
    const HandlePtr Request(wininet::HttpOpenRequestA(
        Connection.get(), "POST", Path.c_str(), nullptr, nullptr, nullptr,
        Secure ? wininet::INTERNET_FLAG_SECURE | wininet::INTERNET_FLAG_KEEP_CONNECTION : 0, 0));
    if (!Request) {
        Fail("HttpOpenRequest");
    }
    if (!UserName.empty() &&
        !wininet::InternetSetOptionA(Request.get(), wininet::INTERNET_OPTION_PROXY_USERNAME, UserName.c_str(),
                                     static_cast<wininet::DWORD>(UserName.size()))) {
        Fail("InternetSetOption");
    }
    if (!Password.empty() &&
        !wininet::InternetSetOptionA(Request.get(), wininet::INTERNET_OPTION_PROXY_PASSWORD, Password.c_str(),
                                     static_cast<wininet::DWORD>(Password.size()))) {
        Fail("InternetSetOption");
    }
    const std::string Headers =
        "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"" + SoapAction + "\"\r\n";
    wininet::HttpAddRequestHeadersA(Request.get(), Headers.c_str(),
                                    static_cast<wininet::DWORD>(Headers.size()),
                                    wininet::HTTP_ADDREQ_FLAG_ADD | wininet::HTTP_ADDREQ_FLAG_REPLACE);
    // Runs after the options and headers are set, so the hook sees the request as prepared and can
    // still change it.
    if (OnBeforePost) {
        OnBeforePost(Request.get());
    }

    // Cleared before the send, so a failed one does not leave an earlier answer in the caller's
    // string.
    Response.clear();
    if (!wininet::HttpSendRequestA(Request.get(), nullptr, 0, Data.data(),
                                   static_cast<wininet::DWORD>(Data.size()))) {
        Fail("HttpSendRequest");
    }
    std::array<char, 4096> Piece{};
    wininet::DWORD Read = 0;
    // A piece may be shorter than the buffer, so just the Read bytes are appended; zero bytes mark
    // the end.
    while (wininet::InternetReadFile(Request.get(), Piece.data(), Piece.size(), &Read) && Read > 0) {
        Response.append(Piece.data(), Read);
    }
    // Starts at 0, so a query that fills in nothing ends below as "HTTP 0" instead of passing as a
    // success.
    wininet::DWORD Status = 0;
    wininet::DWORD Length = sizeof Status;
    wininet::HttpQueryInfoA(Request.get(), wininet::HTTP_QUERY_STATUS_CODE | wininet::HTTP_QUERY_FLAG_NUMBER,
                            &Status, &Length, nullptr);
    // The body of a refused status is dropped, even a SOAP fault sent with 500; the caller learns
    // just "HTTP 500".
    if (Status != 200 && Status != 201 && Status != 202) {
        Response.clear();
        throw ESOAPHTTPException("HTTP " + std::to_string(Status));
    }
}

}  // namespace soaphttp
