#pragma once

// The platform's SOAP HTTP request component, which posts over WinINet. Texts are Windows-1252;
// headers go out as the bytes given.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/WinINet.h"

namespace soaphttp {

class ESOAPHTTPException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class THTTPReqResp {
public:
    THTTPReqResp() = default;
    THTTPReqResp(const THTTPReqResp&) = delete;
    THTTPReqResp& operator=(const THTTPReqResp&) = delete;
    // The proxy password is overwritten, not just freed.
    ~THTTPReqResp();

    // "host:port"; empty = the system's proxy settings.
    std::string Proxy;
    std::string UserName;
    std::string Password;
    // Milliseconds; 0 = WinINet's defaults.
    int ConnectTimeout = 0;
    int SendTimeout = 0;
    int ReceiveTimeout = 0;
    std::string SoapAction;
    std::string URL;
    // Called with the request handle right before it is sent.
    std::function<void(wininet::HINTERNET)> OnBeforePost;
    // Ours, handed to WinINet: the trusted authorities' PEM file (system path; empty = the system's)
    // and the answer size limit.
    std::string CABundleFile;
    std::size_t MaxAnswerSize = std::size_t{64} << 20;

    // Posts the data and reads the whole answer; raises ESOAPHTTPException when the request fails or
    // the status is not 200, 201 or 202.
    void Execute(const std::string& Data, std::string& Response);
};

}  // namespace soaphttp
