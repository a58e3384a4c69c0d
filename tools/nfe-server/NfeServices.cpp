/*
 * Answers SOAP requests for events, invoice downloads and document distribution from a folder of
 * invoice files and from state kept in memory. Both event entry points meet in Events, which, like
 * Download and Distribute, holds the lock while it parses, checks and answers. A registered
 * recipient's manifest links the three: it opens Download for that CNPJ and key, and it adds the
 * whole invoice to the mailbox that Distribute pages through. The hostility option deliberately
 * spoils chosen answers, so that a client can be tried against them.
 */
#include "NfeServices.h"

#include <algorithm>
#include <cstdio>

#include "Invoices.h"
#include "documents/VornCompactacao.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxConsts.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"

namespace nfeserver {
namespace {

// Written into the answers and also demanded of the request's Body and Header when they are looked
// up.
constexpr char kSoapNamespace[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kApplication[] = "AN_tarvix-nfe-server";
constexpr char kNationalEnvironment[] = "91";

// Codes and reasons of the authority's answers.
struct Status {
    int code;
    // Plain UTF-8 without escapes; Reason escapes it on the way into an answer.
    const char* reason;
};
// Says only that the batch was read. The verdict on an event stands in its own retEvento, so a
// batch of refused events still answers 128.
constexpr Status kBatchProcessed{128, "Lote de evento processado"};
constexpr Status kMalformed{243, "Rejeição: XML Mal Formado"};
constexpr Status kSchema{215, "Rejeição: Falha no schema XML"};
constexpr Status kLinked{135, "Evento registrado e vinculado a NF-e"};
constexpr Status kNotLinked{136, "Evento registrado, mas não vinculado a NF-e"};
constexpr Status kSignatureDiffers{297, "Rejeição: Assinatura difere do calculado"};
// Used when the signature is missing or has the wrong reference; 297 is for one that was checked
// and failed.
constexpr Status kSignatureForm{298, "Rejeição: Assinatura difere do padrão do Sistema"};
constexpr Status kCertificateExpired{291, "Rejeição: Certificado Assinatura Data Validade"};
constexpr Status kCertificateWithoutCnpj{292, "Rejeição: Certificado Assinatura sem CNPJ"};
constexpr Status kCertificateChain{293, "Rejeição: Certificado Assinatura - erro Cadeia de Certificação"};
constexpr Status kCnpjInvalid{489, "Rejeição: CNPJ informado inválido (DV ou zeros)"};
constexpr Status kAuthorDiffers{574,
                                "Rejeição: O autor do evento diverge do detentor do certificado digital"};
constexpr Status kDuplicateEvent{573, "Rejeição: Duplicidade de Evento"};
constexpr Status kKeyInvalid{236, "Rejeição: Chave de Acesso com dígito verificador inválido"};
// As with batches, the verdict on each key is separate: 139 heads the answer even if no invoice is
// delivered.
constexpr Status kDownloadProcessed{139, "Pedido de Download processado"};
constexpr Status kDownloadAvailable{140, "Download disponibilizado"};
constexpr Status kUnknownInvoice{217, "Rejeição: NF-e não consta na base de dados da SEFAZ"};
constexpr Status kNothingFound{137, "Nenhum documento localizado"};
constexpr Status kFound{138, "Documento localizado"};
constexpr Status kNotInterested{
    640, "Rejeição: CNPJ/CPF do interessado não possui permissão para consultar esta NF-e"};
constexpr Status kTooSoon{656, "Rejeição: Consumo Indevido"};
constexpr Status kNoManifest{
    633, "Rejeição: NF-e indisponível para download devido a ausência de Manifestação do Destinatário"};

// Goes character by character, so the ampersand of an entity just written is not escaped again.
// Quotes pass unchanged.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Every non-ASCII character of valid UTF-8 as a hexadecimal character reference.
std::string CharacterReferences(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many bytes the character takes: 0xC3 is below 0xE0, so two.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 1) {
            out += utf8[i++];
            continue;
        }
        // The shift leaves the payload bits of the lead byte: for two bytes 0x7F >> 2 is 0x1F. The
        // bytes C3 A7 give 3, then 3 * 64 + 0x27 = 0xE7, written as a reference to xE7.
        unsigned long code = lead & (0x7F >> length);
        // The second condition stops at the end of the text when the last character is cut short.
        for (int k = 1; k < length && i + k < utf8.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        // Four bytes carry at most 21 bits, so six hexadecimal digits; with the four characters
        // around them and the terminator that is 11 of the 16.
        char reference[16];
        std::snprintf(reference, sizeof reference, "&#x%lX;", code);
        out += reference;
        i += length;
    }
    return out;
}

// The content goes in as it is, which lets calls nest; text that may hold markup characters has to
// pass Escape first.
std::string Element(const std::string& name, const std::string& content) {
    return "<" + name + ">" + content + "</" + name + ">";
}

// The service name ends the namespace of the result element, so the content has to declare its own
// default namespace, as the callers' ret elements do.
std::string Envelope(const std::string& service, const std::string& resultElement,
                     const std::string& content) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
           kSoapNamespace +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><" +
           resultElement + " xmlns=\"" + NAME_SPACE + "/wsdl/" + service + "\">" + content + "</" +
           resultElement + "></soap:Body></soap:Envelope>";
}

// A gzip member that inflates to this many zero bytes, four times the client's limit.
constexpr std::size_t kBombSize = 4 * kMaxInflatedSize;
// 15 MiB of spaces for each document under FatDocs; they compress to very little, so the answer
// stays far smaller than what it inflates to.
constexpr std::size_t kFatPadding = 15u << 20;

std::string Timestamp() {
    return DataHoraXML(Now()) + DeslocamentoDoSistema();
}

// The first data element of the SOAP body, when the request is a well-formed envelope holding it.
xmlNode* RequestElement(xmlDoc* doc, const char* name) {
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    xmlNode* body = Descendant(root, "Body", kSoapNamespace);
    // Null stands both for XML that did not parse and for a missing element; the callers answer
    // 243 to either.
    return body ? Descendant(body->children, name, NAME_SPACE) : nullptr;
}

// Events calls this before it knows whether a batch was found, so a null parent has to get through
// Child and Text.
std::string FieldText(xmlNode* parent, const char* name) {
    return Trim(Text(Child(parent, name)));
}

// Text from the first "<name" to the end of "</name>".
std::string Cut(const std::string& text, const std::string& name) {
    // The start tag is matched without its closing bracket because the element has attributes. The
    // match is case-sensitive, so "<NFe" passes over the root nfeProc.
    const auto start = text.find("<" + name);
    // If the start is not found, this search begins at npos and fails too, so the test below
    // covers both.
    const auto end = text.find("</" + name + ">", start);
    if (start == std::string::npos || end == std::string::npos) {
        throw std::runtime_error("invoice file without " + name);
    }
    // The 3 counts the two characters before the name in the end tag and the one after it.
    return text.substr(start, end + name.size() + 3 - start);
}

// Follows NAME_SPACE to form the one SOAP action that ReceiveEvents4 accepts.
constexpr char kEventAction4[] = "/wsdl/NFeRecepcaoEvento4/nfeRecepcaoEventoNF";

// Fifteen digits with leading zeros: 7 becomes 000000000000007.
std::string Nsu(std::size_t number) {
    return ZerosEsquerda(static_cast<std::int64_t>(number), 15);
}

// The first "<name>...</name>" content inside the text of the first "<group".
std::string Inside(const std::string& text, const std::string& group, const std::string& name) {
    // Narrowing to the group first tells apart names that occur more than once: CNPJ stands in
    // both emit and dest. The group's tag may have attributes, the inner one may not.
    return ConteudoEntre(ConteudoEntre(text, "<" + group, "</" + group + ">"), "<" + name + ">",
                         "</" + name + ">");
}

// The summary the authority distributes of an invoice until its recipient's manifest.
std::string Summary(const std::string& key, const std::string& invoice) {
    // The values taken from the invoice need no Escape, since they are cut from XML text where
    // they are escaped already.
    return std::string("<resNFe versao=\"1.01\" xmlns=\"") + NAME_SPACE + "\">" + Element("chNFe", key) +
           Element("CNPJ", Inside(invoice, "emit", "CNPJ")) +
           Element("xNome", Inside(invoice, "emit", "xNome")) + Element("IE", "ISENTO") +
           Element("dhEmi", ConteudoEntre(invoice, "<dhEmi>", "</dhEmi>")) + Element("tpNF", "1") +
           Element("vNF", ConteudoEntre(invoice, "<vNF>", "</vNF>")) +
           Element("digVal", "AAAAAAAAAAAAAAAAAAAAAAAAAAA=") +
           Element("dhRecbto", Inside(invoice, "infProt", "dhRecbto")) +
           Element("nProt", Inside(invoice, "infProt", "nProt")) + Element("cSitNFe", "1") + "</resNFe>";
}

}  // namespace

// Filled by CheckEvent, then read by EventAnswer for the client and by Events for the log and the
// mailbox. CheckEvent initialises it by position, so the order of the fields matters.
struct NationalEnvironment::EventResult {
    Status status;
    std::string environment;
    std::string key;
    std::string type;
    std::string sequence;
    std::string description;
    // Empty for a refused event; EventAnswer takes that as the sign to leave out Id and nProt.
    std::string protocol;
    // The reason behind a refusal, for the summary line only; the client does not get it.
    std::string detail;
    // The CNPJ the event states, not the certificate's; it selects the mailbox that receives the
    // invoice.
    std::string author;
    bool manifest = false;  // a registered recipient's manifest of an invoice held here
};

// What sets the two event services apart in the answer: the namespace and the result element of
// the envelope.
struct NationalEnvironment::EventService {
    const char* name;
    const char* resultElement;
};

// The parameter is moved from at once, so the other members read options_. Members are initialised
// in the order of their declaration, so options_ has to be declared before them.
NationalEnvironment::NationalEnvironment(ServiceOptions options)
    : options_(std::move(options)),
      eventSchema_(options_.schemas / "envEvento_v1.00.xsd"),
      downloadSchema_(options_.schemas / "downloadNFe_v1.00.xsd"),
      signatures_(options_.caBundle) {
    // Compressed once here, because doing it for each request would cost the time of deflating
    // kBombSize bytes again.
    if (options_.hostility == Hostility::Bomb) {
        bomb_ = CodificarBase64(Gzip(std::string(kBombSize, '\0')));
    }
    // Without a path the optional stays empty and Distribute skips the schema check.
    if (!options_.distributionSchema.empty()) {
        distributionSchema_.emplace(options_.distributionSchema);
    }
}

std::string NationalEnvironment::Reason(const std::string& utf8) const {
    // Escape has to come before CharacterReferences: in the other order it would escape the
    // ampersands of the references themselves.
    std::string escaped = Escape(utf8);
    if (options_.hostility == Hostility::ControlChars) {
        // Added after Escape so that these stay character references. On a terminal the sequences
        // would clear the screen and set the title. XML 1.0 allows neither control character even
        // as a reference, so a strict parser refuses the answer.
        escaped += " &#x1b;[2J&#x1b;]0;pwned&#x7;";
    }
    return Element("xMotivo", options_.characterReferences ? CharacterReferences(escaped) : escaped);
}

// Faults travel with status 500, whereas refusals by cStat travel with 200. The summary repeats
// the reason unescaped because it is not XML.
Answer NationalEnvironment::SoapFault(const std::string& reason) {
    return {500,
            std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
                kSoapNamespace +
                "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"
                "<soap:Reason><soap:Text xml:lang=\"pt-BR\">" +
                Escape(reason) + "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>",
            "SOAP fault: " + reason};
}

Answer NationalEnvironment::ReceiveEvents(const std::string& soapRequest) {
    return Events(soapRequest, {"RecepcaoEvento", "nfeRecepcaoEventoResult"});
}

// Version 4 adds two checks ahead of the common work: no SOAP Header, and an exact SOAP action.
// Text that does not parse has no root and so no Header; with the right action it reaches Events,
// which answers 243.
Answer NationalEnvironment::ReceiveEvents4(const std::string& soapRequest, const std::string& soapAction) {
    const XmlDoc request = ParseXml(soapRequest);
    xmlNode* root = request ? xmlDocGetRootElement(request.get()) : nullptr;
    if (Descendant(root, "Header", kSoapNamespace) != nullptr) {
        return SoapFault("NFeRecepcaoEvento4 takes no SOAP header");
    }
    if (soapAction != std::string(NAME_SPACE) + kEventAction4) {
        return SoapFault("unknown SOAP action: " + soapAction);
    }
    return Events(soapRequest, {"NFeRecepcaoEvento4", "nfeRecepcaoEventoNFResult"});
}

Answer NationalEnvironment::Events(const std::string& soapRequest, const EventService& service) {
    // Held to the end, because CheckEvent and MailboxOf change the registered events, manifests,
    // protocol counter and mailboxes without locking themselves.
    const std::lock_guard lock(mutex_);
    const XmlDoc request = ParseXml(soapRequest);
    xmlNode* batch = RequestElement(request.get(), "envEvento");
    // The batch answers in the environment of its first event.
    const std::string environment = Escape(FieldText(Child(Child(batch, "evento"), "infEvento"), "tpAmb"));
    // Serves the refusal as well: without a batch it answers idLote 0 and tpAmb 2.
    const auto batchAnswer = [&](const Status& status, const std::string& events) {
        return Envelope(service.name, service.resultElement,
                        "<retEnvEvento versao=\"1.00\" xmlns=\"" + std::string(NAME_SPACE) + "\">" +
                            Element("idLote", batch ? FieldText(batch, "idLote") : "0") +
                            Element("tpAmb", environment.empty() ? "2" : environment) +
                            Element("verAplic", kApplication) + Element("cOrgao", kNationalEnvironment) +
                            Element("cStat", std::to_string(status.code)) + Reason(status.reason) + events +
                            "</retEnvEvento>");
    };
    if (batch == nullptr) {
        return {200, batchAnswer(kMalformed, ""), "cStat 243"};
    }

    std::string events;
    std::string summary = "cStat 128:";
    std::size_t index = 0;
    for (xmlNode* evento : Children(batch, "evento")) {
        const EventResult result = CheckEvent(batch, evento, index++);
        // Kept in a variable because the same text goes to the client and into the mailbox, so
        // protocol and time agree in both.
        const std::string answer = EventAnswer(result);
        events += answer;
        if (result.manifest) {
            // The recipient's mailbox gets the invoice and the event, after the summary it already has.
            Mailbox& mailbox = MailboxOf(result.author);
            // The position in entries is the NSU less one. With three summaries already there, the
            // invoice gets NSU 4 and the event NSU 5. LoadInvoice is dereferenced untested because
            // manifest is set only after CheckEvent has loaded the same key.
            mailbox.entries.push_back({"procNFe_v3.10.xsd", result.key,
                                       SemDeclaracaoXML(*LoadInvoice(options_.invoices, result.key))});
            // The temporary copy of the event lives until this statement ends, long enough for
            // Serialize to read it.
            mailbox.entries.push_back({"procEventoNFe_v1.00.xsd", result.key,
                                       "<procEventoNFe versao=\"1.00\" xmlns=\"" + std::string(NAME_SPACE) +
                                           "\">" +
                                           Serialize(xmlDocGetRootElement(CopyAsDocument(evento).get())) +
                                           answer + "</procEventoNFe>"});
        }
        // Builds a line such as "cStat 128: 135 573", with the detail in brackets after a code
        // that has one.
        summary += " " + std::to_string(result.status.code) +
                   (result.detail.empty() ? "" : " (" + result.detail + ")");
    }
    return {200, batchAnswer(kBatchProcessed, events), summary};
}

// The checks run from form to content: schema, signature, certificate and author, key, duplicate.
// The first that fails sets the status, and nothing is recorded before all have passed.
NationalEnvironment::EventResult NationalEnvironment::CheckEvent(xmlNode* batch, xmlNode* evento,
                                                                 std::size_t index) {
    xmlNode* info = Child(evento, "infEvento");
    // Starts as linked; the code below only replaces the status when something speaks against it.
    EventResult result{kLinked,
                       FieldText(info, "tpAmb"),
                       FieldText(info, "chNFe"),
                       FieldText(info, "tpEvento"),
                       FieldText(info, "nSeqEvento"),
                       Trim(Text(Descendant(info, "descEvento", NAME_SPACE))),
                       {},
                       {},
                       FieldText(info, "CNPJ"),
                       false};

    // The batch's head with this event alone, so that each event gets its own schema verdict.
    const XmlDoc single = CopyAsDocument(batch);
    std::size_t position = 0;
    // Nodes are freed during the loop, so Children has to deliver a list collected beforehand.
    for (xmlNode* other : Children(xmlDocGetRootElement(single.get()), "evento")) {
        if (position++ != index) {
            // xmlFreeNode does not detach a node from its parent and siblings, so unlinking has to
            // come first.
            xmlUnlinkNode(other);
            xmlFreeNode(other);
        }
    }
    result.detail = eventSchema_.Validate(single.get());
    if (!result.detail.empty()) {
        result.status = kSchema;
        return result;
    }

    // Checks the event in the request itself; the nodes were removed from the copy alone.
    const SignatureResult signature = signatures_.Verify(evento);
    result.detail = signature.detail;
    switch (signature.status) {
        case SignatureStatus::Valid:
            break;
        case SignatureStatus::Missing:
        case SignatureStatus::WrongReference:
            result.status = kSignatureForm;
            return result;
        case SignatureStatus::Invalid:
            result.status = kSignatureDiffers;
            return result;
        case SignatureStatus::Untrusted:
            result.status = kCertificateChain;
            return result;
        case SignatureStatus::Expired:
            result.status = kCertificateExpired;
            return result;
    }
    const std::string author = FieldText(info, "CNPJ");
    // The registration has to stay last in this chain, since emplace records the event while
    // testing for it. An event refused earlier can therefore be corrected and sent again with the
    // same sequence number.
    if (signature.cnpj.empty()) {
        result.status = kCertificateWithoutCnpj;
    } else if (!CNPJValido(author)) {
        result.status = kCnpjInvalid;
    } else if (author.compare(0, 8, signature.cnpj, 0, 8) != 0) {
        // Only the first eight digits, which identify the company, have to agree; the branch
        // number and check digits may differ, so one branch can sign for another.
        result.status = kAuthorDiffers;
    } else if (!ChaveAcessoValida(result.key)) {
        result.status = kKeyInvalid;
    } else if (!registered_.emplace(result.key + " " + result.type + " " + result.sequence).second) {
        // The same type and sequence number of a key is registered once.
        result.status = kDuplicateEvent;
    } else {
        // An event for an invoice not held here is still registered and gets a protocol, but with
        // 136 in place of 135.
        const bool held = LoadInvoice(options_.invoices, result.key).has_value();
        if (!held) {
            result.status = kNotLinked;
        }
        // Recipient's manifests (2102xx) open the download of the invoice to that company.
        if (result.type.rfind("2102", 0) == 0) {
            // emplace runs only for an invoice held here and reports false for a pair already
            // known. A second manifest of another type by the same company is thus registered, but
            // does not put the invoice into the mailbox twice.
            result.manifest = held && manifests_.emplace(author, result.key).second;
        }
        // Fifteen digits: 891, two of the year, ten of the counter. With the counter at 1 in 2024
        // that is 891240000000001.
        result.protocol = "891" + FormatarData(Now(), "yy") + ZerosEsquerda(++lastProtocol_, 10);
    }
    return result;
}

std::string NationalEnvironment::EventAnswer(const EventResult& result) {
    const bool registered = !result.protocol.empty();
    // PathNames puts parent folder steps into the Id, for clients that build file names from it.
    const std::string id =
        (options_.hostility == Hostility::PathNames ? "ID/../../" : "ID") + result.protocol;
    return "<retEvento versao=\"1.00\"><infEvento" + (registered ? " Id=\"" + id + "\"" : "") + ">" +
           Element("tpAmb", Escape(result.environment)) + Element("verAplic", kApplication) +
           Element("cOrgao", kNationalEnvironment) + Element("cStat", std::to_string(result.status.code)) +
           Reason(result.status.reason) + Element("chNFe", Escape(result.key)) +
           Element("tpEvento", Escape(result.type)) + Element("xEvento", Escape(result.description)) +
           Element("nSeqEvento", Escape(result.sequence)) + Element("dhRegEvento", Timestamp()) +
           (registered ? Element("nProt", result.protocol) : "") + "</infEvento></retEvento>";
}

Answer NationalEnvironment::Download(const std::string& soapRequest) {
    const std::lock_guard lock(mutex_);
    const XmlDoc request = ParseXml(soapRequest);
    xmlNode* order = RequestElement(request.get(), "downloadNFe");
    const auto answer = [&](const Status& status, const std::string& items) {
        return Envelope("NfeDownloadNF", "nfeDownloadNFResult",
                        "<retDownloadNFe versao=\"1.00\" xmlns=\"" + std::string(NAME_SPACE) + "\">" +
                            Element("tpAmb", order ? Escape(FieldText(order, "tpAmb")) : "2") +
                            Element("verAplic", kApplication) +
                            Element("cStat", std::to_string(status.code)) + Reason(status.reason) +
                            Element("dhResp", Timestamp()) + items + "</retDownloadNFe>");
    };
    if (order == nullptr) {
        return {200, answer(kMalformed, ""), "cStat 243"};
    }
    // The schema check needs the order as a document of its own, without the SOAP envelope around
    // it.
    const std::string error = downloadSchema_.Validate(CopyAsDocument(order).get());
    if (!error.empty()) {
        return {200, answer(kSchema, ""), "cStat 215 (" + error + ")"};
    }
    const std::string cnpj = FieldText(order, "CNPJ");
    std::string items;
    std::string summary = "cStat 139:";
    // Confines the spoiling inside InvoiceAnswer to the first key, so a client can be seen to
    // handle the others normally.
    bool first = true;
    for (xmlNode* key : Children(order, "chNFe")) {
        items += InvoiceAnswer(cnpj, Trim(Text(key)), first, summary);
        first = false;
    }
    // Only this answer passes through HostileEnvelope; the two refusals above are sent unchanged.
    return {200, HostileEnvelope(answer(kDownloadProcessed, items)), summary};
}

std::string NationalEnvironment::HostileEnvelope(std::string envelope) const {
    switch (options_.hostility) {
        case Hostility::ExternalEntity: {
            // Every reason becomes a reference to the entity.
            for (auto start = envelope.find("<xMotivo>"); start != std::string::npos;
                 start = envelope.find("<xMotivo>", start + 1)) {
                const auto content = start + std::string("<xMotivo>").size();
                // Relies on each start tag having its end tag, which holds because Element writes
                // both.
                envelope.replace(content, envelope.find("</xMotivo>", content) - content, "&ext;");
            }
            const auto root = envelope.find("<soap:Envelope");
            // A DOCTYPE has to stand after the XML declaration and before the root element, hence
            // the insertion at the root's start tag.
            return envelope.insert(root, "<!DOCTYPE soap:Envelope [<!ENTITY ext SYSTEM \"" +
                                             Escape(options_.externalEntity) + "\">]>");
        }
        case Hostility::Truncated:
            // The first half lacks the closing tags of the envelope, so it cannot be well-formed.
            return envelope.substr(0, envelope.size() / 2);
        // The other kinds take effect elsewhere: in Reason, EventAnswer, InvoiceAnswer, DocZips or
        // Distribute.
        default:
            return envelope;
    }
}

// Checks the key, then the file, then the manifest, and stops at the first that fails. Whatever
// the outcome, the inner item function appends the code to the caller's summary.
std::string NationalEnvironment::InvoiceAnswer(const std::string& cnpj, const std::string& key, bool first,
                                               std::string& codes) {
    const bool hostile = first && options_.hostility != Hostility::None;
    const auto item = [&](const Status& status, const std::string& document) {
        codes += " " + std::to_string(status.code);
        const std::string answeredKey =
            hostile && options_.hostility == Hostility::PathNames ? "../" + key : key;
        return "<retNFe>" + Element("chNFe", Escape(answeredKey)) +
               Element("cStat", std::to_string(status.code)) + Reason(status.reason) + document + "</retNFe>";
    };
    if (!ChaveAcessoValida(key)) {
        return item(kKeyInvalid, "");
    }
    const auto invoice = LoadInvoice(options_.invoices, key);
    if (!invoice) {
        return item(kUnknownInvoice, "");
    }
    // The pair was stored by CheckEvent with the CNPJ of the event, so the order has to state that
    // same CNPJ in full; another branch is refused.
    if (!manifests_.contains({cnpj, key})) {
        return item(kNoManifest, "");
    }
    if (hostile && options_.hostility == Hostility::BadCrc) {
        std::string broken = Gzip(*invoice);
        // A gzip member ends with four bytes of CRC and four of length, so this is the first CRC
        // byte. One flipped bit leaves data and length intact, and only a checksum test notices.
        broken[broken.size() - 8] ^= 0x01;
        return item(kDownloadAvailable, Element("procNFeZip", CodificarBase64(broken)));
    }
    if (hostile && options_.hostility == Hostility::Bomb) {
        return item(kDownloadAvailable, Element("procNFeZip", bomb_));
    }
    switch (options_.form) {
        case DownloadForm::Zip:
            return item(kDownloadAvailable, Element("procNFeZip", CodificarBase64(Gzip(*invoice))));
        // The two parts are compressed separately and the nfeProc element that held them is not
        // sent. Cut throws if the file lacks either.
        case DownloadForm::Group:
            return item(kDownloadAvailable,
                        Element("procNFeGrupoZip",
                                Element("NFeZip", CodificarBase64(Gzip(Cut(*invoice, "NFe")))) +
                                    Element("protNFeZip", CodificarBase64(Gzip(Cut(*invoice, "protNFe"))))));
        case DownloadForm::Plain:
            break;
    }
    // The XML declaration has to go because it is allowed only at the very start of a document,
    // not inside an element.
    return item(kDownloadAvailable,
                "<procNFe schema=\"procNFe_v3.10.xsd\">" + SemDeclaracaoXML(*invoice) + "</procNFe>");
}

// The folder is read when a CNPJ is first seen, and its summaries become the first entries.
// Invoices added to the folder later do not show up in a mailbox that exists already.
NationalEnvironment::Mailbox& NationalEnvironment::MailboxOf(const std::string& cnpj) {
    const auto [found, created] = mailboxes_.try_emplace(cnpj);
    if (created) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(options_.invoices)) {
            files.push_back(entry.path());
        }
        // A directory is listed in no guaranteed order; sorting makes the NSU of each summary
        // repeatable.
        std::sort(files.begin(), files.end());
        const std::string suffix = "-procNFe.xml";
        for (const auto& file : files) {
            const std::string name = file.filename().string();
            // A name too short for the suffix gives an empty key, which LoadInvoice refuses, as it
            // does the remains of unrelated names.
            const std::string key =
                name.size() > suffix.size() ? name.substr(0, name.size() - suffix.size()) : "";
            const auto invoice = LoadInvoice(options_.invoices, key);
            if (invoice && Inside(*invoice, "dest", "CNPJ") == cnpj) {
                found->second.entries.push_back({"resNFe_v1.01.xsd", key, Summary(key, *invoice)});
            }
        }
    }
    return found->second;
}

// Here first is an index from 0, while the NSU written is one higher. A count beyond the end is
// cut to the entries there are.
std::string NationalEnvironment::DocZips(const Mailbox& mailbox, std::size_t first, std::size_t count,
                                         bool damaged) const {
    std::string zips;
    for (std::size_t i = first; i < first + count && i < mailbox.entries.size(); ++i) {
        std::string document = mailbox.entries[i].document;
        if (options_.hostility == Hostility::FatDocs) {
            // The first closing bracket ends the root's start tag, so the spaces land inside the
            // root and the document stays well-formed.
            document.insert(document.find('>') + 1, kFatPadding, ' ');
        }
        std::string compressed = Gzip(document);
        // Only NSU 1 is damaged, and only when the caller asks for it. The queries by key and by
        // single NSU pass false, so the sound document can still be fetched that way.
        if (i == 0 && damaged && options_.hostility == Hostility::BadCrc) {
            compressed[compressed.size() - 8] ^= 0x01;
        }
        const std::string zip = "<docZip NSU=\"" + Nsu(i + 1) + "\" schema=\"" + mailbox.entries[i].schema +
                                "\">" + CodificarBase64(compressed) + "</docZip>";
        zips += zip;
        if (options_.hostility == Hostility::ManyDocs) {
            // With the one already added, each document appears 61 times under the same NSU.
            for (int copy = 0; copy < 60; ++copy) {
                zips += zip;
            }
        }
    }
    // With no documents the surrounding element is left out altogether rather than sent empty.
    return zips.empty() ? zips : "<loteDistDFeInt>" + zips + "</loteDistDFeInt>";
}

// Serves three queries on one mailbox: by access key, by single NSU, and the paged distNSU. The
// first two return before the rest period is looked at, so they neither wait for it nor start it.
Answer NationalEnvironment::Distribute(const std::string& soapRequest) {
    const std::lock_guard lock(mutex_);
    const XmlDoc request = ParseXml(soapRequest);
    xmlNode* order = RequestElement(request.get(), "distDFeInt");
    // The log line names the kind of query, so a test can count them.
    const std::string kind = order == nullptr            ? "distDFeInt"
                             : Child(order, "consChNFe") ? "consChNFe"
                             : Child(order, "consNSU")   ? "consNSU"
                                                         : "distNSU";
    const auto answer = [&](const Status& status, std::size_t last, std::size_t highest,
                            const std::string& docs) {
        return Answer{200,
                      Envelope("NFeDistribuicaoDFe", "nfeDistDFeInteresseResult",
                               "<retDistDFeInt versao=\"1.01\" xmlns=\"" + std::string(NAME_SPACE) + "\">" +
                                   Element("tpAmb", order ? Escape(FieldText(order, "tpAmb")) : "2") +
                                   Element("verAplic", kApplication) +
                                   Element("cStat", std::to_string(status.code)) + Reason(status.reason) +
                                   Element("dhResp", Timestamp()) + Element("ultNSU", Nsu(last)) +
                                   Element("maxNSU", Nsu(highest)) + docs + "</retDistDFeInt>"),
                      kind + " cStat " + std::to_string(status.code)};
    };
    if (order == nullptr) {
        return answer(kMalformed, 0, 0, "");
    }
    if (distributionSchema_) {
        const std::string error = distributionSchema_->Validate(CopyAsDocument(order).get());
        if (!error.empty()) {
            // The schema error is added to the log summary only; the client sees just 215.
            Answer refused = answer(kSchema, 0, 0, "");
            refused.summary += " (" + error + ")";
            return refused;
        }
    }
    const std::string cnpj = FieldText(order, "CNPJ");
    Mailbox& mailbox = MailboxOf(cnpj);
    // NSUs run from 1 without gaps, so the number of entries is also the highest NSU.
    const std::size_t highest = mailbox.entries.size();
    // Empty or non-numeric text counts as 0, which for distNSU means from the beginning and for
    // consNSU means nothing found.
    const auto number = [](const std::string& text) {
        return text.empty() || !TextoNumerico(text) ? 0 : static_cast<std::size_t>(std::stoull(text));
    };

    if (xmlNode* byKey = Child(order, "consChNFe")) {
        const std::string key = FieldText(byKey, "chNFe");
        const auto invoice = LoadInvoice(options_.invoices, key);
        if (!invoice) {
            return answer(kNothingFound, highest, highest, "");
        }
        if (Inside(*invoice, "dest", "CNPJ") != cnpj) {
            return answer(kNotInterested, highest, highest, "");
        }
        // The whole invoice once the recipient manifested, its summary before.
        std::size_t found = highest;
        // While found equals highest, nothing has been found. A summary is taken only in that
        // state, but a whole invoice replaces it: summary at index 0 and invoice at index 3 give
        // 3.
        for (std::size_t i = 0; i < highest; ++i) {
            const MailboxEntry& entry = mailbox.entries[i];
            if (entry.key == key && (entry.schema.starts_with("procNFe") ||
                                     (entry.schema.starts_with("resNFe") && found == highest))) {
                found = i;
            }
        }
        // The file can exist without an entry, when it was added after the mailbox was filled;
        // that answers 137.
        return found == highest ? answer(kNothingFound, highest, highest, "")
                                : answer(kFound, highest, highest, DocZips(mailbox, found, 1, false));
    }
    if (xmlNode* one = Child(order, "consNSU")) {
        const std::size_t nsu = number(FieldText(one, "NSU"));
        // Zero has to be excluded before the subtraction, as the index is unsigned.
        return nsu == 0 || nsu > highest ? answer(kNothingFound, highest, highest, "")
                                         : answer(kFound, nsu, highest, DocZips(mailbox, nsu - 1, 1, false));
    }

    // The steady clock is not affected when the system time is changed.
    const auto now = std::chrono::steady_clock::now();
    // Entries that a manifest adds during the rest have to wait until it is over, though maxNSU
    // counts them already.
    if (now < mailbox.restUntil) {
        return answer(kTooSoon, 0, highest, "");
    }
    // Returns before a rest is set, so the client can go on asking without end. From ultNSU 5 it
    // is told 6 of 1005, and gets documents only as long as real ones last.
    if (options_.hostility == Hostility::EndlessNsu) {
        // One step an answer towards a maximum that keeps moving away.
        const std::size_t after = number(FieldText(Child(order, "distNSU"), "ultNSU"));
        return answer(kFound, after + 1, after + 1000,
                      after < highest ? DocZips(mailbox, after, 1, true) : std::string());
    }
    // Capping at highest keeps the unsigned last - after from wrapping. A client that claims a
    // higher NSU gets 137 and the true highest as ultNSU.
    const std::size_t after = std::min(number(FieldText(Child(order, "distNSU"), "ultNSU")), highest);
    // With 120 entries, pages of 50 and ultNSU 100, last is the smaller of 150 and 120.
    const std::size_t last = std::min(after + options_.pageSize, highest);
    // This holds for a final page that carries documents too, not just for an empty answer.
    if (last == highest) {
        // Told there is nothing more, the CNPJ must rest before it asks again.
        mailbox.restUntil = now + std::chrono::seconds(options_.restSeconds);
    }
    return last == after ? answer(kNothingFound, last, highest, "")
                         : answer(kFound, last, highest, DocZips(mailbox, after, last - after, true));
}

}  // namespace nfeserver
