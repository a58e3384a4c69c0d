#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "XmlChecks.h"

// The two national-environment services the download workflow calls, answering as the authority
// does: event reception (RecepcaoEvento) and invoice download (NfeDownloadNF).
namespace nfeserver {

enum class DownloadForm { Plain, Zip, Group };

// Answers of a broken or hostile authority, for the client's defences. The download answer carries
// them (the first item, for the per-item ones); only PathNames touches the event answer too.
enum class Hostility {
    None,
    ExternalEntity,  // a DOCTYPE declaring an external entity, referenced in xMotivo
    PathNames,       // chNFe and event Id with path separators
    BadCrc,          // first item's gzip with a wrong CRC-32
    Bomb,            // first item's gzip inflating to far more than any invoice
    Truncated,       // the answer cut in the middle, with a matching length
    Html503,         // an HTML error page with status 503
    Close,           // the connection closed halfway through the announced length
    Drip,            // the answer sent one byte a second
    Endless,         // an answer that never ends
};

struct ServiceOptions {
    std::filesystem::path invoices;
    std::filesystem::path schemas;
    std::filesystem::path caBundle;
    DownloadForm form = DownloadForm::Plain;
    // Non-ASCII letters of xMotivo written as character references instead of UTF-8.
    bool characterReferences = false;
    Hostility hostility = Hostility::None;
    // The system identifier of the entity ExternalEntity declares.
    std::string externalEntity;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string summary;  // for the request's log line
};

class NationalEnvironment {
public:
    // Throws std::runtime_error when a schema or the CA bundle cannot be read.
    explicit NationalEnvironment(ServiceOptions options);

    Answer ReceiveEvents(const std::string& soapRequest);
    Answer Download(const std::string& soapRequest);
    static Answer SoapFault();

private:
    struct EventResult;

    ServiceOptions options_;
    SchemaValidator eventSchema_;
    SchemaValidator downloadSchema_;
    SignatureVerifier signatures_;
    // libxml2's schema and signature work and the registry are used by one request at a time.
    std::mutex mutex_;
    // (recipient CNPJ, key) of every registered recipient's manifest.
    std::set<std::pair<std::string, std::string>> manifests_;
    long long lastProtocol_ = 0;
    // The Bomb item's compressed document, made once.
    std::string bomb_;

    EventResult CheckEvent(xmlNode* batch, xmlNode* evento, std::size_t index);
    std::string EventAnswer(const EventResult& result);
    std::string InvoiceAnswer(const std::string& cnpj, const std::string& key, bool first,
                              std::string& codes);
    std::string HostileEnvelope(std::string envelope) const;
    std::string Reason(const std::string& utf8) const;
};

}  // namespace nfeserver
