#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "XmlChecks.h"

// The national-environment services the download workflow calls, answering as the authority does:
// event reception (RecepcaoEvento, and today's NFeRecepcaoEvento4), invoice download (NfeDownloadNF)
// and today's document distribution (NFeDistribuicaoDFe).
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
    Slow,            // the answer padded to 48 MiB, sent steadily at about 10 MiB a second
    // Of the distribution answers only:
    EndlessNsu,  // maxNSU always ahead of ultNSU, which moves one step an answer
    FatDocs,     // every document padded to 15 MiB of blanks, compressed to little
    ManyDocs,    // more docZips in one answer than the authority sends
    // Of every answer:
    ControlChars,  // every xMotivo ends with a terminal escape sequence and a bell, as references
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
    // Documents per distribution answer (the authority sends up to 50).
    std::size_t pageSize = 50;
    // How long a CNPJ must wait for its next distNSU after it was told there is nothing more.
    int restSeconds = 3600;
    // When set, every distDFeInt must satisfy this schema.
    std::filesystem::path distributionSchema;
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
    // Event reception 4: the same checks and answers, with no SOAP header and its own action.
    Answer ReceiveEvents4(const std::string& soapRequest, const std::string& soapAction);
    Answer Download(const std::string& soapRequest);
    // NFeDistribuicaoDFe: distNSU, consNSU and consChNFe over each CNPJ's own NSU sequence.
    Answer Distribute(const std::string& soapRequest);
    static Answer SoapFault(const std::string& reason = "Servidor indisponivel");

private:
    struct EventResult;
    struct EventService;
    // One document of a CNPJ's sequence; its NSU is its position + 1.
    struct MailboxEntry {
        std::string schema;
        std::string key;
        std::string document;
    };
    struct Mailbox {
        std::vector<MailboxEntry> entries;
        std::chrono::steady_clock::time_point restUntil;
    };

    ServiceOptions options_;
    SchemaValidator eventSchema_;
    SchemaValidator downloadSchema_;
    SignatureVerifier signatures_;
    // libxml2's schema and signature work and the registry are used by one request at a time.
    std::mutex mutex_;
    // (recipient CNPJ, key) of every registered recipient's manifest.
    std::set<std::pair<std::string, std::string>> manifests_;
    std::set<std::string> registered_;  // "key type sequence" of every event registered
    long long lastProtocol_ = 0;
    // The Bomb item's compressed document, made once.
    std::string bomb_;
    std::optional<SchemaValidator> distributionSchema_;
    std::map<std::string, Mailbox> mailboxes_;

    Answer Events(const std::string& soapRequest, const EventService& service);
    EventResult CheckEvent(xmlNode* batch, xmlNode* evento, std::size_t index);
    std::string EventAnswer(const EventResult& result);
    // The CNPJ's sequence; on first use, a summary of every invoice addressed to it.
    Mailbox& MailboxOf(const std::string& cnpj);
    // Damaged: the hostility may spoil the docZip of NSU 1 (distNSU answers, never consNSU).
    std::string DocZips(const Mailbox& mailbox, std::size_t first, std::size_t count, bool damaged) const;
    std::string InvoiceAnswer(const std::string& cnpj, const std::string& key, bool first,
                              std::string& codes);
    std::string HostileEnvelope(std::string envelope) const;
    std::string Reason(const std::string& utf8) const;
};

}  // namespace nfeserver
