#include "NfeServices.h"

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

constexpr char kSoapNamespace[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kApplication[] = "AN_tarvix-nfe-server";
constexpr char kNationalEnvironment[] = "91";

// Codes and reasons of the authority's answers.
struct Status {
    int code;
    const char* reason;
};
constexpr Status kBatchProcessed{128, "Lote de evento processado"};
constexpr Status kMalformed{243, "Rejeição: XML Mal Formado"};
constexpr Status kSchema{215, "Rejeição: Falha no schema XML"};
constexpr Status kLinked{135, "Evento registrado e vinculado a NF-e"};
constexpr Status kNotLinked{136, "Evento registrado, mas não vinculado a NF-e"};
constexpr Status kSignatureDiffers{297, "Rejeição: Assinatura difere do calculado"};
constexpr Status kSignatureForm{298, "Rejeição: Assinatura difere do padrão do Sistema"};
constexpr Status kCertificateExpired{291, "Rejeição: Certificado Assinatura Data Validade"};
constexpr Status kCertificateWithoutCnpj{292, "Rejeição: Certificado Assinatura sem CNPJ"};
constexpr Status kCertificateChain{293, "Rejeição: Certificado Assinatura - erro Cadeia de Certificação"};
constexpr Status kCnpjInvalid{489, "Rejeição: CNPJ informado inválido (DV ou zeros)"};
constexpr Status kAuthorDiffers{574,
                                "Rejeição: O autor do evento diverge do detentor do certificado digital"};
constexpr Status kKeyInvalid{236, "Rejeição: Chave de Acesso com dígito verificador inválido"};
constexpr Status kDownloadProcessed{139, "Pedido de Download processado"};
constexpr Status kDownloadAvailable{140, "Download disponibilizado"};
constexpr Status kUnknownInvoice{217, "Rejeição: NF-e não consta na base de dados da SEFAZ"};
constexpr Status kNoManifest{
    633, "Rejeição: NF-e indisponível para download devido a ausência de Manifestação do Destinatário"};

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
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 1) {
            out += utf8[i++];
            continue;
        }
        unsigned long code = lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < utf8.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        char reference[16];
        std::snprintf(reference, sizeof reference, "&#x%lX;", code);
        out += reference;
        i += length;
    }
    return out;
}

std::string Element(const std::string& name, const std::string& content) {
    return "<" + name + ">" + content + "</" + name + ">";
}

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

std::string Timestamp() {
    return DataHoraXML(Now()) + DeslocamentoDoSistema();
}

// The first data element of the SOAP body, when the request is a well-formed envelope holding it.
xmlNode* RequestElement(xmlDoc* doc, const char* name) {
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    xmlNode* body = Descendant(root, "Body", kSoapNamespace);
    return body ? Descendant(body->children, name, NAME_SPACE) : nullptr;
}

std::string FieldText(xmlNode* parent, const char* name) {
    return Trim(Text(Child(parent, name)));
}

// Text from the first "<name" to the end of "</name>".
std::string Cut(const std::string& text, const std::string& name) {
    const auto start = text.find("<" + name);
    const auto end = text.find("</" + name + ">", start);
    if (start == std::string::npos || end == std::string::npos) {
        throw std::runtime_error("invoice file without " + name);
    }
    return text.substr(start, end + name.size() + 3 - start);
}

}  // namespace

struct NationalEnvironment::EventResult {
    Status status;
    std::string environment;
    std::string key;
    std::string type;
    std::string sequence;
    std::string description;
    std::string protocol;
    std::string detail;
};

NationalEnvironment::NationalEnvironment(ServiceOptions options)
    : options_(std::move(options)),
      eventSchema_(options_.schemas / "envEvento_v1.00.xsd"),
      downloadSchema_(options_.schemas / "downloadNFe_v1.00.xsd"),
      signatures_(options_.caBundle) {
    if (options_.hostility == Hostility::Bomb) {
        bomb_ = CodificarBase64(Gzip(std::string(kBombSize, '\0')));
    }
}

std::string NationalEnvironment::Reason(const std::string& utf8) const {
    const std::string escaped = Escape(utf8);
    return Element("xMotivo", options_.characterReferences ? CharacterReferences(escaped) : escaped);
}

Answer NationalEnvironment::SoapFault() {
    return {500,
            std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
                kSoapNamespace +
                "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"
                "<soap:Reason><soap:Text xml:lang=\"pt-BR\">Servidor indisponivel</soap:Text></soap:Reason>"
                "</soap:Fault></soap:Body></soap:Envelope>",
            "SOAP fault"};
}

Answer NationalEnvironment::ReceiveEvents(const std::string& soapRequest) {
    const std::lock_guard lock(mutex_);
    const XmlDoc request = ParseXml(soapRequest);
    xmlNode* batch = RequestElement(request.get(), "envEvento");
    // The batch answers in the environment of its first event.
    const std::string environment = Escape(FieldText(Child(Child(batch, "evento"), "infEvento"), "tpAmb"));
    const auto batchAnswer = [&](const Status& status, const std::string& events) {
        return Envelope("RecepcaoEvento", "nfeRecepcaoEventoResult",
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
        events += EventAnswer(result);
        summary += " " + std::to_string(result.status.code) +
                   (result.detail.empty() ? "" : " (" + result.detail + ")");
    }
    return {200, batchAnswer(kBatchProcessed, events), summary};
}

NationalEnvironment::EventResult NationalEnvironment::CheckEvent(xmlNode* batch, xmlNode* evento,
                                                                 std::size_t index) {
    xmlNode* info = Child(evento, "infEvento");
    EventResult result{kLinked,
                       FieldText(info, "tpAmb"),
                       FieldText(info, "chNFe"),
                       FieldText(info, "tpEvento"),
                       FieldText(info, "nSeqEvento"),
                       Trim(Text(Descendant(info, "descEvento", NAME_SPACE))),
                       {},
                       {}};

    // The batch's head with this event alone, so that each event gets its own schema verdict.
    const XmlDoc single = CopyAsDocument(batch);
    std::size_t position = 0;
    for (xmlNode* other : Children(xmlDocGetRootElement(single.get()), "evento")) {
        if (position++ != index) {
            xmlUnlinkNode(other);
            xmlFreeNode(other);
        }
    }
    result.detail = eventSchema_.Validate(single.get());
    if (!result.detail.empty()) {
        result.status = kSchema;
        return result;
    }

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
    if (signature.cnpj.empty()) {
        result.status = kCertificateWithoutCnpj;
    } else if (!CNPJValido(author)) {
        result.status = kCnpjInvalid;
    } else if (author.compare(0, 8, signature.cnpj, 0, 8) != 0) {
        result.status = kAuthorDiffers;
    } else if (!ChaveAcessoValida(result.key)) {
        result.status = kKeyInvalid;
    } else {
        if (!LoadInvoice(options_.invoices, result.key)) {
            result.status = kNotLinked;
        }
        // Recipient's manifests (2102xx) open the download of the invoice to that company.
        if (result.type.rfind("2102", 0) == 0) {
            manifests_.emplace(author, result.key);
        }
        result.protocol = "891" + FormatarData(Now(), "yy") + ZerosEsquerda(++lastProtocol_, 10);
    }
    return result;
}

std::string NationalEnvironment::EventAnswer(const EventResult& result) {
    const bool registered = !result.protocol.empty();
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
    const std::string error = downloadSchema_.Validate(CopyAsDocument(order).get());
    if (!error.empty()) {
        return {200, answer(kSchema, ""), "cStat 215 (" + error + ")"};
    }
    const std::string cnpj = FieldText(order, "CNPJ");
    std::string items;
    std::string summary = "cStat 139:";
    bool first = true;
    for (xmlNode* key : Children(order, "chNFe")) {
        items += InvoiceAnswer(cnpj, Trim(Text(key)), first, summary);
        first = false;
    }
    return {200, HostileEnvelope(answer(kDownloadProcessed, items)), summary};
}

std::string NationalEnvironment::HostileEnvelope(std::string envelope) const {
    switch (options_.hostility) {
        case Hostility::ExternalEntity: {
            // Every reason becomes a reference to the entity.
            for (auto start = envelope.find("<xMotivo>"); start != std::string::npos;
                 start = envelope.find("<xMotivo>", start + 1)) {
                const auto content = start + std::string("<xMotivo>").size();
                envelope.replace(content, envelope.find("</xMotivo>", content) - content, "&ext;");
            }
            const auto root = envelope.find("<soap:Envelope");
            return envelope.insert(root, "<!DOCTYPE soap:Envelope [<!ENTITY ext SYSTEM \"" +
                                             Escape(options_.externalEntity) + "\">]>");
        }
        case Hostility::Truncated:
            return envelope.substr(0, envelope.size() / 2);
        default:
            return envelope;
    }
}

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
    if (!manifests_.contains({cnpj, key})) {
        return item(kNoManifest, "");
    }
    if (hostile && options_.hostility == Hostility::BadCrc) {
        std::string broken = Gzip(*invoice);
        broken[broken.size() - 8] ^= 0x01;
        return item(kDownloadAvailable, Element("procNFeZip", CodificarBase64(broken)));
    }
    if (hostile && options_.hostility == Hostility::Bomb) {
        return item(kDownloadAvailable, Element("procNFeZip", bomb_));
    }
    switch (options_.form) {
        case DownloadForm::Zip:
            return item(kDownloadAvailable, Element("procNFeZip", CodificarBase64(Gzip(*invoice))));
        case DownloadForm::Group:
            return item(kDownloadAvailable,
                        Element("procNFeGrupoZip",
                                Element("NFeZip", CodificarBase64(Gzip(Cut(*invoice, "NFe")))) +
                                    Element("protNFeZip", CodificarBase64(Gzip(Cut(*invoice, "protNFe"))))));
        case DownloadForm::Plain:
            break;
    }
    return item(kDownloadAvailable,
                "<procNFe schema=\"procNFe_v3.10.xsd\">" + SemDeclaracaoXML(*invoice) + "</procNFe>");
}

}  // namespace nfeserver
