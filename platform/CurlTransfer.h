#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// One HTTPS POST over a libcurl easy handle, shared by every transport of the component: the server's
// certificate is always verified, the answer is capped, the client certificate is installed into each
// new TLS context.
namespace curltransfer {

// libcurl could not be set up for the request (an option refused, no memory); not a network outcome.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
void FreeX509Stack(STACK_OF(X509) * stack);
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), Deleter<FreeX509Stack>>;

// Certificate, private key (in software or on a token) and the intermediate certificates presented
// to the server.
struct ClientIdentity {
    X509Ptr Certificate;
    KeyPtr Key;
    X509StackPtr Chain;

    // Takes references of its own; the arguments stay the caller's. Chain may be null.
    static ClientIdentity Share(X509* certificate, EVP_PKEY* key, STACK_OF(X509) * chain);
    explicit operator bool() const { return Certificate && Key; }
};

// Exact protocol version, or whatever this libcurl and OpenSSL negotiate by default.
enum class TlsVersion { Default, TLSv1_0, TLSv1_1, TLSv1_2, TLSv1_3 };

// Below this rate a transfer counts as stalled: one byte now and then does not keep a call alive.
inline constexpr long kStallBytesPerSecond = 1024;

struct Request {
    std::string Url;
    std::string Body;
    // Whole lines without line break ("Name: value").
    std::vector<std::string> Headers;
    TlsVersion Tls = TlsVersion::Default;
    // PEM file of the trusted authorities in the system's file-name encoding; empty = the system's store
    // and the authorities the user imported (platform::UserTrustBundle).
    std::string CABundleFile;
    long ConnectTimeoutMs = 0;
    // The longest stall: a call that moves fewer than kStallBytesPerSecond for this long fails (a big
    // answer that keeps coming may take longer as a whole). 0: no bound.
    long TimeoutMs = 0;
    // "host[:port]"; empty = no proxy, whatever the environment says.
    std::string Proxy;
    // The environment's proxy settings (https_proxy, no_proxy, ...) instead of Proxy.
    bool SystemProxy = false;
    std::string ProxyUser;
    std::string ProxyPass;
    std::size_t MaxAnswerSize = 0;
    // Not owned; null = no client certificate.
    const ClientIdentity* Identity = nullptr;
};

// The parts of a URL as libcurl reads it; Valid false when it does not parse.
struct UrlParts {
    bool Valid = false;
    std::string Scheme;
    std::string Host;
    // Empty when the URL names none.
    std::string Port;
    std::string Path;
    std::string Query;
};
UrlParts SplitUrl(const std::string& url);

// Ours: while one lives, a transfer on this thread ends at once, as a failure, when the flag is set (the
// user's Cancel); otherwise the time-out stays the bound.
class CancelScope {
public:
    explicit CancelScope(const std::atomic<bool>& flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    const std::atomic<bool>* FPrevious;
};

class Transfer {
public:
    Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Posts the body and waits for the whole answer; the result is libcurl's.
    CURLcode Post(const Request& request);

    // HTTP status of the last answer, 0 when none arrived.
    long Status() const;
    // OpenSSL's verdict on the server's chain in the last handshake.
    long VerifyResult() const;
    std::string TakeAnswer();
    void DropAnswer();
    bool AnswerTooLarge() const { return FAnswerTooLarge; }
    // The issuer of the certificate the server presented in the last handshake; empty when none took place.
    const std::string& PeerIssuer() const { return FPeerIssuer; }
    // The imported authorities trusted besides the system's store for the last post; empty when none.
    const std::string& ExtraTrust() const { return FConnection.ExtraTrust; }
    // libcurl's own description of the last failure.
    const char* ErrorText() const { return FErrorText.data(); }
    // New connections opened by this transfer's posts so far; posts with the same settings share one.
    long ConnectionsOpened() const { return FConnectionsOpened; }

private:
    // What the kept connection and TLS session were made with; a post that differs in any of it gets a
    // new handle, so neither the old connection nor its session (with the old client identity) is used.
    struct ConnectionSettings {
        TlsVersion Tls = TlsVersion::Default;
        std::string CABundleFile;
        std::string ExtraTrust;
        std::string Proxy;
        bool SystemProxy = false;
        std::string ProxyUser;
        std::string ProxyPass;
        ClientIdentity Identity;

        static ConnectionSettings Of(const Request& request);
        bool operator==(const ConnectionSettings& other) const;
    };

    using CurlPtr = std::unique_ptr<CURL, Deleter<curl_easy_cleanup>>;
    CurlPtr FCurl;
    ConnectionSettings FConnection;
    long FConnectionsOpened = 0;
    std::unique_ptr<curl_slist, Deleter<curl_slist_free_all>> FHeaders;
    const ClientIdentity* FIdentity = nullptr;
    std::string FAnswer;
    std::size_t FMaxAnswerSize = 0;
    bool FAnswerTooLarge = false;
    std::array<char, CURL_ERROR_SIZE> FErrorText{};
    std::string FPeerIssuer;

    template <class T>
    void Option(CURLoption option, T value);
    long Info(CURLINFO info) const;
    void Prepare(const Request& request);
    static size_t Receive(char* data, size_t size, size_t count, void* user);
    static CURLcode PrepareContext(CURL*, void* context, void* user);
    static int RecordPeer(int preverified, X509_STORE_CTX* store);
};

}  // namespace curltransfer
