/*
 * Sends HTTPS POST requests through a libcurl handle that is kept between calls, so that the
 * connection can be reused. Post has Prepare set every option, then performs the transfer, during
 * which libcurl calls back into PrepareContext for the TLS setup and Receive for the body, and
 * OpenSSL calls RecordPeer while checking the server. The handle is replaced when the connection
 * settings differ from the previous call's. Options point into the request and the Transfer
 * itself, so both must stay in place until the call ends. Cancelling works through a per-thread
 * flag that must be set before Post.
 */
#include "platform/CurlTransfer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "platform/TrustStore.h"

namespace curltransfer {

namespace {

using UrlPtr = std::unique_ptr<CURLU, Deleter<curl_url_cleanup>>;
using CurlTextPtr = std::unique_ptr<char, Deleter<curl_free>>;

void GlobalInit() {
    // Process-wide and not thread-safe: done once, before the first handle exists.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    // The result is kept, so after a failure each later construction throws again without another
    // attempt.
    if (result != CURLE_OK) {
        throw Error(std::string("curl_global_init: ") + curl_easy_strerror(result));
    }
}

long CurlVersion(TlsVersion version) {
    // Lowest and highest version are both pinned: TLSv1_2 allows 1.2 and nothing newer or older.
    // Default leaves the range to libcurl.
    switch (version) {
        case TlsVersion::TLSv1_0:
            return long{CURL_SSLVERSION_TLSv1_0} | long{CURL_SSLVERSION_MAX_TLSv1_0};
        case TlsVersion::TLSv1_1:
            return long{CURL_SSLVERSION_TLSv1_1} | long{CURL_SSLVERSION_MAX_TLSv1_1};
        case TlsVersion::TLSv1_2:
            return long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2};
        case TlsVersion::TLSv1_3:
            return long{CURL_SSLVERSION_TLSv1_3} | long{CURL_SSLVERSION_MAX_TLSv1_3};
        case TlsVersion::Default:
            break;
    }
    return CURL_SSLVERSION_DEFAULT;
}

std::string UrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) {
        return {};
    }
    // The returned string is built before the temporary owner frees libcurl's text.
    return CurlTextPtr(text).get();
}

}  // namespace

void FreeX509Stack(STACK_OF(X509) * stack) {
    // Drops one reference on each certificate as well as freeing the stack.
    sk_X509_pop_free(stack, X509_free);
}

// Takes an additional reference on each object, so the caller keeps and still releases its own. A
// null argument leaves that member empty.
ClientIdentity ClientIdentity::Share(X509* certificate, EVP_PKEY* key, STACK_OF(X509) * chain) {
    ClientIdentity identity;
    if (certificate && X509_up_ref(certificate) == 1) {
        identity.Certificate.reset(certificate);
    }
    if (key && EVP_PKEY_up_ref(key) == 1) {
        identity.Key.reset(key);
    }
    if (chain) {
        identity.Chain.reset(X509_chain_up_ref(chain));
    }
    return identity;
}

UrlParts SplitUrl(const std::string& url) {
    UrlParts parts;
    UrlPtr handle(curl_url());
    // No scheme is guessed, so "host/path" is refused and the result stays not Valid with empty
    // parts.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return parts;
    }
    parts.Valid = true;
    parts.Scheme = UrlPart(handle.get(), CURLUPART_SCHEME);
    parts.Host = UrlPart(handle.get(), CURLUPART_HOST);
    parts.Port = UrlPart(handle.get(), CURLUPART_PORT);
    parts.Path = UrlPart(handle.get(), CURLUPART_PATH);
    parts.Query = UrlPart(handle.get(), CURLUPART_QUERY);
    return parts;
}

Transfer::Transfer() {
    GlobalInit();
    FCurl.reset(curl_easy_init());
    if (!FCurl) {
        throw Error("curl_easy_init falhou");
    }
}

Transfer::ConnectionSettings Transfer::ConnectionSettings::Of(const Request& request) {
    std::error_code ignored;
    // The user's imported authorities count only when the request names no bundle of its own. A
    // missing file is treated as none, so its first appearance changes the settings and leads to a
    // new handle.
    const std::string imported = request.CABundleFile.empty() ? platform::UserTrustBundle() : std::string();
    ConnectionSettings settings{request.Tls,
                                request.CABundleFile,
                                std::filesystem::exists(imported, ignored) ? imported : std::string(),
                                request.Proxy,
                                request.SystemProxy,
                                request.ProxyUser,
                                request.ProxyPass,
                                {}};
    if (request.Identity && *request.Identity) {
        // Own references keep the identity comparable at the next call, when this request may be
        // gone.
        settings.Identity = ClientIdentity::Share(request.Identity->Certificate.get(),
                                                  request.Identity->Key.get(), request.Identity->Chain.get());
    }
    return settings;
}

bool Transfer::ConnectionSettings::operator==(const ConnectionSettings& other) const {
    const auto sameIdentity = [](const ClientIdentity& a, const ClientIdentity& b) {
        if (!a || !b) {
            return !a && !b;
        }
        // Compared by content, not by pointer: the same certificate and key loaded twice still
        // allow the connection to be reused.
        return X509_cmp(a.Certificate.get(), b.Certificate.get()) == 0 &&
               EVP_PKEY_eq(a.Key.get(), b.Key.get()) == 1;
    };
    return Tls == other.Tls && CABundleFile == other.CABundleFile && ExtraTrust == other.ExtraTrust &&
           Proxy == other.Proxy && SystemProxy == other.SystemProxy && ProxyUser == other.ProxyUser &&
           ProxyPass == other.ProxyPass && sameIdentity(Identity, other.Identity);
}

template <class T>
void Transfer::Option(CURLoption option, T value) {
    // The value goes through a variadic call, so its type must be the one libcurl expects; this is
    // why numbers are passed as long (1L, not 1).
    const CURLcode result = curl_easy_setopt(FCurl.get(), option, value);
    if (result != CURLE_OK) {
        throw Error("curl_easy_setopt(" + std::to_string(option) + "): " + curl_easy_strerror(result));
    }
}

long Transfer::Info(CURLINFO info) const {
    long value = 0;
    const CURLcode result = curl_easy_getinfo(FCurl.get(), info, &value);
    if (result != CURLE_OK) {
        throw Error("curl_easy_getinfo(" + std::to_string(info) + "): " + curl_easy_strerror(result));
    }
    return value;
}

long Transfer::Status() const {
    return Info(CURLINFO_RESPONSE_CODE);
}

long Transfer::VerifyResult() const {
    return Info(CURLINFO_SSL_VERIFYRESULT);
}

std::string Transfer::TakeAnswer() {
    // Meant to be called once per Post; the next Prepare clears what is left.
    return std::move(FAnswer);
}

// What came of a failed call is never read; an oversized part should not stay in memory.
void Transfer::DropAnswer() {
    // Swapping with an empty string gives the memory back, whereas clear() would keep the
    // capacity.
    std::string().swap(FAnswer);
}

namespace {

thread_local const std::atomic<bool>* tCancel = nullptr;

int StopWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result makes libcurl abort the transfer. The flag is atomic because another
    // thread may set it.
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

// Scopes nest: the destructor puts back the outer flag. The flag must outlive the scope, which has
// to end on the thread it began on.
CancelScope::CancelScope(const std::atomic<bool>& flag) : FPrevious(tCancel) {
    tCancel = &flag;
}

CancelScope::~CancelScope() {
    tCancel = FPrevious;
}

void Transfer::Prepare(const Request& request) {
    ConnectionSettings settings = ConnectionSettings::Of(request);
    if (!(settings == FConnection)) {
        // The new handle is made first, so a failure leaves the old handle and the settings it
        // belongs to together.
        CurlPtr fresh(curl_easy_init());
        if (!fresh) {
            throw Error("curl_easy_init falhou");
        }
        FCurl = std::move(fresh);
        FConnection = std::move(settings);
    }
    // Options go, the connection and its TLS session stay.
    curl_easy_reset(FCurl.get());
    // The old header list can be freed only after the reset, which removed the handle's pointer to
    // it.
    FHeaders.reset();
    FAnswer.clear();
    FAnswerTooLarge = false;
    FErrorText.fill('\0');
    // An incomplete identity becomes null, so PrepareContext needs to test just the pointer.
    FIdentity = request.Identity && *request.Identity ? request.Identity : nullptr;
    FMaxAnswerSize = request.MaxAnswerSize;

    Option(CURLOPT_NOSIGNAL, 1L);
    Option(CURLOPT_ERRORBUFFER, FErrorText.data());
    // A URL with another scheme, such as http, fails before anything is sent.
    Option(CURLOPT_PROTOCOLS_STR, "https");
    Option(CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    Option(CURLOPT_SSLVERSION, CurlVersion(request.Tls));
    // Never switched off: chain, validity and host name are checked on every connection.
    Option(CURLOPT_SSL_VERIFYPEER, 1L);
    Option(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.CABundleFile.empty()) {
        // The request's bundle replaces the default one; clearing the directory as well keeps the
        // system's authorities from being added to it.
        Option(CURLOPT_CAINFO, request.CABundleFile.c_str());
        Option(CURLOPT_CAPATH, nullptr);
    }
    // A cached store would keep trusting what a changed bundle no longer holds.
    Option(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    // A new connection makes a full handshake: servers that ask for a client certificate may refuse
    // to resume a session on another connection.
    Option(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // Filled during the handshake, so it stays empty when a call reuses an open connection.
    FPeerIssuer.clear();
    Option(CURLOPT_SSL_CTX_FUNCTION, &Transfer::PrepareContext);
    Option(CURLOPT_SSL_CTX_DATA, this);

    // Set or cleared on every transfer: the handle is kept for the next one, whose flag may be gone.
    Option(CURLOPT_NOPROGRESS, tCancel ? 0L : 1L);
    Option(CURLOPT_XFERINFOFUNCTION, tCancel ? &StopWhenCancelled : nullptr);
    Option(CURLOPT_XFERINFODATA, static_cast<void*>(const_cast<std::atomic<bool>*>(tCancel)));
    // A bound on stalls, not on the whole call: a 50 MB answer over a slow link still arrives.
    Option(CURLOPT_LOW_SPEED_LIMIT, request.TimeoutMs > 0 ? kStallBytesPerSecond : 0L);
    // Rounded up to whole seconds: 1500 ms gives 2, and 500 ms gives 1 where plain division would
    // give 0 and turn the limit off.
    Option(CURLOPT_LOW_SPEED_TIME, (request.TimeoutMs + 999) / 1000);
    Option(CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);

    if (!request.SystemProxy) {
        // An empty text switches proxies off, including those from environment variables. For the
        // system proxy the option is left unset, so libcurl consults those variables.
        Option(CURLOPT_PROXY, request.Proxy.c_str());
    }
    if (!request.Proxy.empty() && !request.SystemProxy) {
        Option(CURLOPT_PROXYUSERNAME, request.ProxyUser.c_str());
        Option(CURLOPT_PROXYPASSWORD, request.ProxyPass.c_str());
    }

    auto append = [this](const std::string& header) {
        curl_slist* list = curl_slist_append(FHeaders.get(), header.c_str());
        // On failure the existing list is untouched and still owned by FHeaders.
        if (list == nullptr) {
            throw std::bad_alloc();
        }
        // The head stays the same once the list exists.
        FHeaders.release();
        // Without the release before it, this would free the very list that was just extended.
        FHeaders.reset(list);
    };
    for (const std::string& header : request.Headers) {
        append(header);
    }
    // The body goes with the headers at once, as the other carriers send it.
    append("Expect:");
    Option(CURLOPT_HTTPHEADER, FHeaders.get());

    Option(CURLOPT_WRITEFUNCTION, &Transfer::Receive);
    Option(CURLOPT_WRITEDATA, this);

    Option(CURLOPT_URL, request.Url.c_str());
    Option(CURLOPT_POST, 1L);
    // The explicit size lets a body contain zero bytes.
    Option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    // libcurl does not copy the body, so the request must live until the transfer ends.
    Option(CURLOPT_POSTFIELDS, request.Body.data());
}

// Transfer failures come back as the code, while failures in the setup throw. An HTTP error status
// still gives CURLE_OK, so Status has to be checked as well.
CURLcode Transfer::Post(const Request& request) {
    Prepare(request);
    const CURLcode result = curl_easy_perform(FCurl.get());
    long opened = 0;
    if (curl_easy_getinfo(FCurl.get(), CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK) {
        // A reused connection adds 0; connections opened by a failed call count too.
        FConnectionsOpened += opened;
    }
    return result;
}

size_t Transfer::Receive(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Compares with the room left, which cannot overflow as a sum could: with a limit of 100 and
    // 90 held, 10 bytes fit and 11 do not.
    if (bytes > transfer.FMaxAnswerSize - transfer.FAnswer.size()) {
        transfer.FAnswerTooLarge = true;
        // Taking fewer bytes than offered makes libcurl fail with a write error; the flag tells
        // this cause from others.
        return 0;
    }
    transfer.FAnswer.append(data, bytes);
    return bytes;
}

namespace {

int TransferIndex() {
    // One slot number serves the whole process; a negative one means failure, which PrepareContext
    // checks.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string NameText(const X509_NAME* name) {
    const std::unique_ptr<BIO, Deleter<BIO_free>> out(BIO_new(BIO_s_mem()));
    // Without the removed flag, accented letters would come out as escaped bytes instead of UTF-8.
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    // The memory BIO's data has no terminating zero, so the length is needed.
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

// Only looks: the verdict stays OpenSSL's.
int Transfer::RecordPeer(int preverified, X509_STORE_CTX* store) {
    // OpenSSL passes no user pointer here, so the Transfer is reached from the store context
    // through the connection to the SSL_CTX slot filled by PrepareContext.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* transfer =
        ssl ? static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TransferIndex())) : nullptr;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    // The callback can run several times per handshake; the first run records the issuer of the
    // server's own certificate.
    if (transfer && leaf && transfer->FPeerIssuer.empty()) {
        transfer->FPeerIssuer = NameText(X509_get_issuer_name(leaf));
    }
    return preverified;
}

CURLcode Transfer::PrepareContext(CURL*, void* context, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    auto& transfer = *static_cast<Transfer*>(user);
    if (TransferIndex() < 0 || SSL_CTX_set_ex_data(ctx, TransferIndex(), &transfer) != 1) {
        return CURLE_SSL_CONNECT_ERROR;
    }
    // Hands back the verify mode already set, so only the callback changes.
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &Transfer::RecordPeer);
    // The authorities the user imported join the system's.
    if (!transfer.FConnection.ExtraTrust.empty() &&
        X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), transfer.FConnection.ExtraTrust.c_str()) != 1) {
        // An unreadable bundle fails the connection instead of going on without the imported
        // authorities.
        return CURLE_SSL_CACERT_BADFILE;
    }
    if (!transfer.FIdentity) {
        return CURLE_OK;
    }
    const ClientIdentity& identity = *transfer.FIdentity;
    // The order matters: the last check compares the key with the certificate loaded just before.
    if (SSL_CTX_use_certificate(ctx, identity.Certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, identity.Key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        return CURLE_SSL_CERTPROBLEM;
    }
    // The intermediate certificates go along so that a server trusting only the root accepts us.
    for (int i = 0; identity.Chain && i < sk_X509_num(identity.Chain.get()); ++i) {
        // The add1 form takes its own reference, so the shared identity keeps its chain for later
        // connections.
        if (SSL_CTX_add1_chain_cert(ctx, sk_X509_value(identity.Chain.get(), i)) != 1) {
            return CURLE_SSL_CERTPROBLEM;
        }
    }
    return CURLE_OK;
}

}  // namespace curltransfer
