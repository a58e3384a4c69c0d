// tarvix-nfe-server: a local stand-in of the national environment's event and download services,
// for tests and demonstrations. HTTPS on 127.0.0.1 only, with a client certificate required.
#include <httplib.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "Invoices.h"
#include "NfeServices.h"
#include "XmlChecks.h"
#include "dfe/CurrentServices.h"
#include "documents/VornUtil.h"
#include "platform/IniFile.h"
#include "platform/Resources.h"
#include "platform/StrUtils.h"

namespace {

// ParseOptions keeps its own lists of option names, and HostilityOf its own list of kinds, so an
// option or kind added to the code has to be added here by hand as well.
constexpr char kUsage[] = R"(Usage:
  tarvix-nfe-server --cert FILE --key FILE --client-ca FILE [options]
  tarvix-nfe-server --make-invoices DIR --issuer CNPJ [--recipient CNPJ] [--count N]
                    [--issuer-key FILE --issuer-cert FILE] [--authority-key FILE --authority-cert FILE]

Serves, over HTTPS on 127.0.0.1, the national environment's RecepcaoEvento and NfeDownloadNF at the
paths of the embedded address book (sections NFe_AN_P and NFe_AN_H), and today's NFeRecepcaoEvento4
and NFeDistribuicaoDFe at the paths of their published addresses. A client certificate issued by an
authority of --client-ca is required; every event must be signed by such a certificate.

Server options:
  --cert FILE          server certificate chain (PEM)
  --key FILE           its private key (PEM)
  --client-ca FILE     trusted authorities (PEM bundle) for client certificates and event signatures
  --port N             port to listen on; 0 or absent picks a free one
  --invoices DIR       folder of <key>-procNFe.xml files to deliver (default: invoices)
  --schemas DIR        folder of the XML schemas (default: Schemas beside this program)
  --download-form F    plain (procNFe), zip (procNFeZip) or group (procNFeGrupoZip); default plain
  --char-refs          write non-ASCII letters of xMotivo as character references
  --fault              answer every call with a SOAP fault and HTTP status 500
  --delay N            wait N seconds before acting on each request (a client that has gone by then
                       gets nothing done)
  --hostile KIND       a broken or hostile download answer, one of:
                         entity      a DOCTYPE with an external entity (--external-entity) in xMotivo
                         path-names  chNFe of the first item and event Ids with path separators
                         bad-crc     the first item's gzip with a wrong CRC-32 (also the docZip
                                     of NSU 1 in distNSU answers; consNSU sends it intact)
                         bomb        the first item's gzip inflating to 64 MiB of zeros
                         truncated   the answer cut in the middle
                         html-503    an HTML page with status 503
                         close       the connection closed halfway through the answer
                         drip        the answer sent one byte a second
                         endless     an answer that never ends
                         slow        the answer padded with 48 MiB of blanks, sent 1 MiB each 100 ms
                         endless-nsu distNSU answers whose maxNSU stays ahead of ultNSU
                         fat-docs    every distributed document padded to 15 MiB of blanks
                         many-docs   each docZip of a distribution answer sent 61 times
                         control-chars  every xMotivo ends with a terminal escape sequence
  --external-entity U  system identifier (file or URL) of the entity of --hostile entity
  --page-size N        documents per distribution answer (default 50)
  --rest-seconds N     wait imposed after a distNSU that reached the last NSU (default 3600);
                       a distNSU during the wait gets 656
  --distribution-schema FILE
                       validate every distDFeInt against this schema (215 when invalid)
  --help               this text

Invoice options (write test invoices, print their keys, exit):
  --make-invoices DIR  folder to write <key>-procNFe.xml into
  --issuer CNPJ        issuer's CNPJ, placed in every key
  --recipient CNPJ     recipient's CNPJ (dest element)
  --count N            number of invoices (default 3)
  --issuer-key FILE, --issuer-cert FILE
                       PEM key and certificate that sign each infNFe (unsigned without them)
  --authority-key FILE, --authority-cert FILE
                       PEM key and certificate that sign each protocol's infProt

Prints "listening on https://127.0.0.1:PORT" once ready and one line per request on stderr; stops
on SIGINT or SIGTERM.
)";

// Keys keep their leading dashes, as in "--port". A flag is stored with an empty value, so has()
// is the way to test one. The fallback of get() applies only to an absent option: one given with
// an empty value yields the empty string.
struct Options {
    std::map<std::string, std::string> values;
    bool has(const std::string& name) const { return values.contains(name); }
    std::string get(const std::string& name, const std::string& fallback = "") const {
        const auto found = values.find(name);
        return found == values.end() ? fallback : found->second;
    }
};

// Goes through the arguments once from left to right, and a repeated option keeps its last value.
// Anything outside the two sets throws, so there are no positional arguments. Whether the options
// fit together is left to Serve and MakeInvoices.
Options ParseOptions(int argc, char** argv) {
    static const std::set<std::string> flags = {"--help", "--char-refs", "--fault"};
    static const std::set<std::string> withValue = {
        "--cert",           "--key",          "--client-ca",
        "--port",           "--invoices",     "--schemas",
        "--download-form",  "--delay",        "--issuer",
        "--make-invoices",  "--recipient",    "--count",
        "--issuer-key",     "--issuer-cert",  "--authority-key",
        "--authority-cert", "--hostile",      "--external-entity",
        "--page-size",      "--rest-seconds", "--distribution-schema"};
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (flags.contains(name)) {
            options.values[name] = "";
        } else if (withValue.contains(name) && i + 1 < argc) {
            // Takes the next argument whatever it looks like: in "--port --fault" the text
            // "--fault" becomes the port's value, and Number refuses it later. An option with a
            // value that ends the command line fails the i + 1 < argc test and ends in the throw
            // below.
            options.values[name] = argv[++i];
        } else {
            throw std::invalid_argument("unknown option or missing value: " + name);
        }
    }
    return options;
}

// Reads a whole number from 0 up to the largest int. The fallback goes through the same parsing as
// a given value, so it must not be negative either.
int Number(const Options& options, const std::string& name, int fallback) {
    const std::string text = options.get(name, std::to_string(fallback));
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // All the text must be consumed: "50x" parses as 50 but stops before the x, and is refused. An
    // empty text or a number too large for int sets error, and "-5" parses well but fails the sign
    // test.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        throw std::invalid_argument(name + " takes a number");
    }
    return value;
}

// The path part of an address; empty when it has none.
std::string PathOf(const std::string& url) {
    const auto host = url.find("://");
    const auto path = host == std::string::npos ? host : url.find('/', host + 3);
    return path == std::string::npos ? "" : url.substr(path);
}

// The paths of the national environment's addresses for one service in the embedded address book.
std::set<std::string> ServicePaths(const std::string& service) {
    const platform::TIniFile book(platform::LoadResource("VornNFeServicos"));
    // A set, because several addresses of the two sections may share a path, and Serve registers
    // one handler for each entry.
    std::set<std::string> paths;
    for (const char* section : {"NFe_AN_P", "NFe_AN_H"}) {
        for (const std::string& key : book.ReadSection(section)) {
            // The underscore belongs to the prefix, so that a service whose longer name merely
            // begins the same way does not match.
            if (!StartsText(service + "_", key)) {
                continue;
            }
            const std::string path = PathOf(book.ReadString(section, key, ""));
            if (!path.empty()) {
                paths.insert(path);
            }
        }
    }
    // Serve calls this before it binds the port, so an address book without the service ends the
    // program at start instead of leaving the path unanswered.
    if (paths.empty()) {
        throw std::runtime_error("the address book has no national address for " + service);
    }
    return paths;
}

// Stops the server on SIGINT/SIGTERM and wakes any answer that is being delayed.
class Stopper {
public:
    // Must be built before the server starts its threads: a new thread inherits the signal mask of
    // the one that creates it, and a thread with these signals unblocked could take one and end
    // the process.
    explicit Stopper(httplib::Server& server) : server_(server) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // Blocked before any other thread starts, so only the waiter below receives them.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        // Started in the body rather than in the initialiser list: waiter_ is declared before
        // mutex_, wake_ and the two flags, which the thread uses and which have to be constructed
        // first.
        waiter_ = std::thread([this] {
            int signal = 0;
            sigwait(&signals_, &signal);
            Stop();
        });
    }
    // Ends the waiter whether or not a signal ever came. The thread handle stays valid until the
    // join, so the pthread_kill is allowed even when the waiter has already returned from Stop.
    ~Stopper() {
        {
            const std::lock_guard lock(mutex_);
            // Set before the signal below wakes the waiter. When Serve throws before listening,
            // for instance because the port is taken, the server never runs; without this flag
            // Stop would wait for it forever and the join would hang.
            done_ = true;
        }
        pthread_kill(waiter_.native_handle(), SIGTERM);
        waiter_.join();
    }

    // Runs on the waiter thread. It first releases the answers waiting in DelayMs, then stops the
    // server, whose workers could otherwise be held up by those delays.
    void Stop() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        // A stop before the accept loop runs would be lost: wait for it, unless serving is over.
        while (!done_ && !server_.is_running()) {
            // Nothing notifies wake_ when the server begins to run, hence the short timed wait and
            // the new look at is_running(). The wait releases the mutex, which lets the destructor
            // set done_ and DelayMs see stopping_.
            wake_.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (!done_) {
            // Called with the mutex still held, so the destructor cannot get past its own lock,
            // and the server cannot be destroyed, while stop() is at work.
            server_.stop();
        }
    }
    // False when the server is stopping.
    bool Delay(int seconds) { return DelayMs(seconds * 1000); }
    // The wait gives back the value of stopping_, hence the negation: true after the full time,
    // false as soon as a stop is under way. With 0 milliseconds it does not wait and only asks
    // whether the server is stopping, which the endless answer relies on.
    bool DelayMs(int milliseconds) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
    }

private:
    httplib::Server& server_;
    sigset_t signals_;
    std::thread waiter_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_, like done_. It is never reset, so once a stop has begun every later delay
    // returns at once.
    bool stopping_ = false;
    bool done_ = false;
};

// Gives the log a short name for the caller: "-" without a certificate, "no-CNPJ" for a
// certificate that names none, otherwise the CNPJ.
std::string ClientName(const httplib::Request& request) {
    X509* peer = request.ssl ? SSL_get_peer_certificate(request.ssl) : nullptr;
    if (peer == nullptr) {
        return "-";
    }
    // SSL_get_peer_certificate hands over a reference of its own, which has to be released here;
    // without that each logged request would leak one.
    const nfeserver::X509Ptr certificate(peer);
    const std::string cnpj = nfeserver::CnpjOfCertificate(certificate.get());
    return cnpj.empty() ? "no-CNPJ" : cnpj;
}

// Whether the client closed its connection: it sends nothing more while it waits for the answer, so
// anything to read (its close alert, or the end of the stream) means it went away.
bool ClientGone(const httplib::Request& request) {
    const int socket = request.ssl ? SSL_get_fd(request.ssl) : -1;
    if (socket < 0) {
        return false;
    }
    // POLLRDHUP reports that the peer has shut down its sending side. POLLHUP and POLLERR need no
    // request, since poll reports them anyway, so they appear only in the test of revents.
    pollfd watched{socket, POLLIN | POLLRDHUP, 0};
    // The time-out of 0 makes this a look, not a wait. No event (0) and a failed poll (-1) both
    // count as a client that is still there.
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int MakeInvoices(const Options& options) {
    nfeserver::InvoiceBatch batch;
    batch.issuerCnpj = options.get("--issuer");
    batch.recipientCnpj = options.get("--recipient");
    batch.count = Number(options, "--count", 3);
    // The batch holds plain pointers to these two signers, so they are declared outside the blocks
    // that fill them and must live until the invoices are written.
    std::optional<nfeserver::PemSigner> issuer;
    std::optional<nfeserver::PemSigner> authority;
    // Either option of the pair is enough to ask for a signer, and the one left out arrives as an
    // empty path. With neither, batch.issuer is not set here.
    if (options.has("--issuer-key") || options.has("--issuer-cert")) {
        batch.issuer = &issuer.emplace(options.get("--issuer-key"), options.get("--issuer-cert"));
    }
    if (options.has("--authority-key") || options.has("--authority-cert")) {
        batch.authority = &authority.emplace(options.get("--authority-key"), options.get("--authority-cert"));
    }
    // The keys are printed after the whole batch has been made, so an exception from the call
    // leaves standard output empty.
    for (const std::string& key : nfeserver::MakeInvoices(options.get("--make-invoices"), batch)) {
        std::cout << key << "\n";
    }
    return 0;
}

// The match is exact and case-sensitive. The default comes from Serve, so an empty name is refused
// like an unknown one.
nfeserver::DownloadForm Form(const std::string& name) {
    if (name == "plain") {
        return nfeserver::DownloadForm::Plain;
    }
    if (name == "zip") {
        return nfeserver::DownloadForm::Zip;
    }
    if (name == "group") {
        return nfeserver::DownloadForm::Group;
    }
    throw std::invalid_argument("--download-form takes plain, zip or group");
}

// An absent --hostile arrives as the empty string and maps to None. A new kind needs an entry
// here, and a case in SendHostile only when it changes how the answer is sent rather than what it
// contains.
nfeserver::Hostility HostilityOf(const std::string& name) {
    using nfeserver::Hostility;
    static const std::map<std::string, Hostility> kinds = {{"", Hostility::None},
                                                           {"entity", Hostility::ExternalEntity},
                                                           {"path-names", Hostility::PathNames},
                                                           {"bad-crc", Hostility::BadCrc},
                                                           {"bomb", Hostility::Bomb},
                                                           {"truncated", Hostility::Truncated},
                                                           {"html-503", Hostility::Html503},
                                                           {"close", Hostility::Close},
                                                           {"drip", Hostility::Drip},
                                                           {"endless", Hostility::Endless},
                                                           {"slow", Hostility::Slow},
                                                           {"endless-nsu", Hostility::EndlessNsu},
                                                           {"fat-docs", Hostility::FatDocs},
                                                           {"many-docs", Hostility::ManyDocs},
                                                           {"control-chars", Hostility::ControlChars}};
    const auto found = kinds.find(name);
    if (found == kinds.end()) {
        throw std::invalid_argument("unknown --hostile kind: " + name + " (see --help)");
    }
    return found->second;
}

// Sends the answer the way a broken connection or a hostile server would; false when the answer
// goes out as it is.
bool SendHostile(nfeserver::Hostility hostility, const std::string& body, httplib::Response& response,
                 Stopper& stopper) {
    using nfeserver::Hostility;
    constexpr char kSoap[] = "application/soap+xml; charset=utf-8";
    // By now the service has done its work, so these cases spoil only the delivery; what the
    // request registered stays registered.
    switch (hostility) {
        case Hostility::Html503:
            // Replaces the status that route has just set from the service's answer, so the log
            // line shows 503 next to the service's own summary.
            response.status = 503;
            response.set_content(
                "<html><head><title>503 Service Unavailable</title></head>"
                "<body><h1>Service Unavailable</h1></body></html>",
                "text/html");
            return true;
        // The provider runs after this function and the handler have returned, when the answer
        // that body refers to is gone. It therefore captures a copy, as the providers of the next
        // two cases do.
        case Hostility::Close:
            // The length announces the whole body; after half of it the connection goes.
            response.set_content_provider(body.size(), kSoap,
                                          [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              // With a body of 1000 bytes the header announces
                                              // 1000, the first call writes 500, and the false
                                              // that follows leaves the client waiting for bytes
                                              // that do not come.
                                              if (offset == 0) {
                                                  sink.write(body.data(), body.size() / 2);
                                              }
                                              // Failing the provider makes the server drop the connection.
                                              return false;
                                          });
            return true;
        case Hostility::Drip:
            // Sent in chunks, so no length is announced and the client cannot tell how much is
            // still to come.
            response.set_chunked_content_provider(
                kSoap, [body, &stopper](std::size_t offset, httplib::DataSink& sink) {
                    // The offset counts the bytes already sent, so equality means the whole body
                    // is out and the answer ends properly.
                    if (offset == body.size()) {
                        sink.done();
                        return true;
                    }
                    // A body of 300 bytes takes about five minutes. A failed write or a stopping
                    // server returns false, which ends the answer early and frees the worker
                    // thread.
                    return sink.write(body.data() + offset, 1) && stopper.Delay(1);
                });
            return true;
        case Hostility::Endless:
            response.set_chunked_content_provider(
                kSoap, [body, &stopper](std::size_t offset, httplib::DataSink& sink) {
                    // Static, so the 64 KiB of blanks are built once and shared by all the endless
                    // answers.
                    static const std::string filler(64 * 1024, ' ');
                    // The head of a real answer, then blanks until the client gives up or the server stops.
                    const std::string piece = offset == 0 ? body.substr(0, body.find("<retNFe>")) : filler;
                    // sink.done() is never called, so the answer ends only when a write fails or
                    // Delay(0) reports a stop. If the body has no "<retNFe>", find gives npos and
                    // the first piece is the whole body.
                    return sink.write(piece.data(), piece.size()) && stopper.Delay(0);
                });
            return true;
        case Hostility::Slow: {
            // Blanks before the envelope's end tag keep the answer valid; it takes longer than any
            // time-out of the tests, and never stalls.
            static constexpr std::size_t kPadding = 48u << 20, kPiece = 1u << 20;
            // The last "</" in the text begins the end tag of the outermost element, so the blanks
            // land inside the envelope, where they are mere white space.
            const std::size_t end = body.rfind("</");
            // Shared, so that copies of the provider copy a pointer and not more than 48 MiB of
            // text.
            const auto padded = std::make_shared<const std::string>(
                body.substr(0, end) + std::string(kPadding, ' ') + body.substr(end));
            response.set_content_provider(
                padded->size(), kSoap,
                [padded, &stopper](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // The length passed in is what remains, so the last piece is cut to fit. 48
                    // MiB of blanks plus a small body make 49 pieces, and at 100 ms each the
                    // answer lasts about 4.9 seconds. The two constants are static because
                    // std::min takes references, and a plain local would have to be captured.
                    return sink.write(padded->data() + offset, std::min(length, kPiece)) &&
                           stopper.DelayMs(100);
                });
            return true;
        }
        // None and the kinds that alter the content come here; the caller then sends the body it
        // already has.
        default:
            return false;
    }
}

// Settings are checked and every route is registered before the port is bound, so a bad option
// ends in an exception and not in a server that is half set up. The handlers refer to locals of
// this function, which is sound because it stays in listen_after_bind for as long as they run.
int Serve(const Options& options) {
    for (const char* required : {"--cert", "--key", "--client-ca"}) {
        if (!options.has(required)) {
            throw std::invalid_argument(std::string(required) + " is required (see --help)");
        }
    }
    // Declared first so that it is destroyed last, after the environment that works with XML and
    // signatures.
    const nfeserver::XmlSecurity xmlSecurity;
    nfeserver::ServiceOptions serviceOptions;
    serviceOptions.invoices = options.get("--invoices", "invoices");
    serviceOptions.schemas = options.get("--schemas", PastaDoPrograma() + "Schemas");
    serviceOptions.caBundle = options.get("--client-ca");
    serviceOptions.form = Form(options.get("--download-form", "plain"));
    serviceOptions.characterReferences = options.has("--char-refs");
    serviceOptions.hostility = HostilityOf(options.get("--hostile"));
    serviceOptions.externalEntity = options.get("--external-entity");
    serviceOptions.pageSize = static_cast<std::size_t>(Number(options, "--page-size", 50));
    serviceOptions.restSeconds = Number(options, "--rest-seconds", 3600);
    serviceOptions.distributionSchema = options.get("--distribution-schema");
    // Number lets 0 through, so it is refused separately. The cast above cannot turn a negative
    // value into a huge size, because Number has already refused those.
    if (serviceOptions.pageSize == 0) {
        throw std::invalid_argument("--page-size takes a number above 0");
    }
    // Refused at start, so that the missing identifier does not come to light only with the first
    // download.
    if (serviceOptions.hostility == nfeserver::Hostility::ExternalEntity &&
        serviceOptions.externalEntity.empty()) {
        throw std::invalid_argument("--hostile entity takes --external-entity");
    }
    // One object serves all the routes, and httplib runs handlers on several threads, so calls
    // into it can overlap.
    nfeserver::NationalEnvironment environment(serviceOptions);
    const bool fault = options.has("--fault");
    const int delay = Number(options, "--delay", 0);

    // Requires and verifies a client certificate from the bundle.
    httplib::SSLServer server(options.get("--cert").c_str(), options.get("--key").c_str(),
                              options.get("--client-ca").c_str());
    // The constructor does not throw over a bad certificate, key or bundle; it leaves the server
    // invalid, and this is where that is noticed.
    if (!server.is_valid()) {
        throw std::runtime_error("cannot use the server certificate, key or client CA bundle");
    }
    server.set_payload_max_length(16u << 20);
    // Clients keep their connection between calls, as with the authority's servers.
    server.set_keep_alive_max_count(1000);
    // These limits apply to each wait on the socket, not to a whole exchange, so the slow and
    // dripping answers may last far longer than 10 seconds.
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    // An answer's head and body leave at once, instead of the body waiting for the client's delayed
    // acknowledgement (some 40 ms per call).
    server.set_tcp_nodelay(true);
    // Declared after the server so that it is destroyed before it: its waiter thread holds a
    // reference to the server and must be joined first.
    Stopper stopper(server);

    // What each answer said, for its log line, by the response it belongs to.
    std::mutex summariesMutex;
    // The handler, the exception handler and the logger are given the same response object for one
    // request, so its address links them. The logger erases the entry, because a later response
    // may get the same address.
    std::map<const httplib::Response*, std::string> summaries;
    // Overwrites what was recorded before, so an error raised after the service answered replaces
    // that answer's summary in the log.
    const auto summarise = [&](const httplib::Response& response, std::string summary) {
        const std::lock_guard lock(summariesMutex);
        summaries[&response] = std::move(summary);
    };
    // Wraps a service into an httplib handler that adds the delay, the fault, the summary and the
    // hostile delivery. The service and the hostility are captured by value, since these
    // parameters are gone once route returns, while the rest refers to locals of Serve.
    const auto route = [&](auto service, nfeserver::Hostility hostility) {
        return [&, service, hostility](const httplib::Request& request, httplib::Response& response) {
            // A slow authority is slow before it acts: a client that gave up meanwhile registered nothing.
            if (delay > 0) {
                // The result is ignored: when a stop cuts the wait short, a client that is still
                // connected gets its answer.
                stopper.Delay(delay);
                if (ClientGone(request)) {
                    std::cerr << request.method << " " << request.path << " client " << ClientName(request)
                              << " gone before the answer: nothing done" << std::endl;
                    summarise(response, "client gone");
                    return;
                }
            }
            // With --fault the service is not called at all, so nothing is registered. The delay
            // above and a hostile delivery below still apply to the fault.
            nfeserver::Answer answer = fault ? nfeserver::NationalEnvironment::SoapFault() : service(request);
            summarise(response, answer.summary);
            response.status = answer.status;
            if (!SendHostile(hostility, answer.body, response, stopper)) {
                response.set_content(answer.body, "application/soap+xml; charset=utf-8");
            }
        };
    };
    using Request = httplib::Request;
    for (const std::string& path : ServicePaths("RecepcaoEvento")) {
        server.Post(path,
                    route([&](const Request& request) { return environment.ReceiveEvents(request.body); },
                          nfeserver::Hostility::None));
    }
    // Only this service gets the chosen hostility for its delivery. The kinds that alter content
    // reach the environment through serviceOptions, which is why the distribution route below can
    // pass None.
    for (const std::string& path : ServicePaths("NfeDownloadNF")) {
        server.Post(path, route([&](const Request& request) { return environment.Download(request.body); },
                                serviceOptions.hostility));
    }
    // Today's services: both environments' addresses share their paths.
    server.Post(PathOf(PublishedCurrentServiceUrl(csEventReception, taProducao)),
                route(
                    [&](const Request& request) {
                        std::string action = request.get_header_value("SOAPAction");
                        // Clients may send the header with or without quotes, so "abc" in quotes
                        // becomes plain abc. The size is tested first because front() on an empty
                        // string, which a missing header gives, is undefined, and a lone quote is
                        // not a pair.
                        if (action.size() >= 2 && action.front() == '"' && action.back() == '"') {
                            action = action.substr(1, action.size() - 2);
                        }
                        return environment.ReceiveEvents4(request.body, action);
                    },
                    nfeserver::Hostility::None));
    server.Post(PathOf(PublishedCurrentServiceUrl(csDistribution, taProducao)),
                route([&](const Request& request) { return environment.Distribute(request.body); },
                      nfeserver::Hostility::None));
    // Called when a handler throws. The text of the exception goes to the log line only; all that
    // is set for the client is the status 500.
    server.set_exception_handler(
        [&](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                summarise(response, std::string("internal error: ") + e.what());
            }
            response.status = 500;
        });
    server.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
        std::string summary;
        {
            const std::lock_guard lock(summariesMutex);
            // A request that reached no handler, such as one for an unknown path, has no entry.
            // The index then creates an empty one, which the erase below removes, and the log line
            // goes without a summary.
            summary = std::move(summaries[&response]);
            summaries.erase(&response);
        }
        std::cerr << request.method << " " << request.path << " " << response.status << " client "
                  << ClientName(request) << (summary.empty() ? "" : " " + summary) << std::endl;
    });

    const int wanted = Number(options, "--port", 0);
    // bind_to_any_port returns the port it got or a negative number, while bind_to_port returns
    // only success or failure. Mapping failure to -1 lets the one test below cover both.
    const int port = wanted == 0 ? server.bind_to_any_port("127.0.0.1")
                                 : (server.bind_to_port("127.0.0.1", wanted) ? wanted : -1);
    if (port <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(wanted));
    }
    // The socket is already listening here, so a program that waits for this line can connect at
    // once. std::endl matters: into a pipe the line would otherwise stay in the buffer while the
    // server runs.
    std::cout << "listening on https://127.0.0.1:" << port << std::endl;
    // Blocks until the Stopper stops the server after SIGINT or SIGTERM.
    server.listen_after_bind();
    return 0;
}

}  // namespace

// Exits with 0 after a normal run and with 2 for any std::exception, be it a wrong option or a
// failed start. --help wins over the other options, yet an unknown option is still an error,
// because parsing comes first.
int main(int argc, char** argv) {
    try {
        const Options options = ParseOptions(argc, argv);
        if (options.has("--help")) {
            std::cout << kUsage;
            return 0;
        }
        // The presence of --make-invoices alone chooses the mode; server options given with it are
        // accepted and not used.
        return options.has("--make-invoices") ? MakeInvoices(options) : Serve(options);
    } catch (const std::exception& e) {
        std::cerr << "tarvix-nfe-server: " << e.what() << "\n";
        return 2;
    }
}
