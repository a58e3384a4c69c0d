/*
 * Checks a saved invoice or event: signatures, matching keys, the authority's status and the key
 * in the file's name. CheckSavedFile loads the bytes and hands them to CheckSavedDocument, which
 * parses them and picks CheckInvoice or CheckEvent by the root element. The parsed tree serves to
 * read fields and find signatures, while the signature checks get text. The first failed test
 * returns through Failed, so Verified becomes true just at the end of a check, and Message says
 * what was found.
 */
#include "security/SavedDocumentCheck.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "platform/XmlSecEngine.h"

namespace {

constexpr char kDSig[] = "http://www.w3.org/2000/09/xmldsig#";

// libxml2 keeps the prefix apart from the name, so "ds:Signature" gives "Signature".
std::string LocalName(const xmlNode* Node) {
    return reinterpret_cast<const char*>(Node->name);
}

// The only element child of that name; null when there is none or more than one.
xmlNode* Child(xmlNode* Parent, std::string_view Name) {
    xmlNode* Found = nullptr;
    // A null Parent gives null, so calls can be nested and one test at the end covers each missing
    // level.
    for (xmlNode* Node = Parent ? Parent->children : nullptr; Node; Node = Node->next) {
        if (Node->type == XML_ELEMENT_NODE && LocalName(Node) == Name) {
            // A duplicate counts as missing, so no value is taken from one of two candidates.
            if (Found) {
                return nullptr;
            }
            Found = Node;
        }
    }
    return Found;
}

// The element as a document of its own, with the namespaces it uses declared on it: the authority signs
// its part of a joined document (retEvento in procEventoNFe) as a document of its own.
std::string AsDocument(xmlNode* Element) {
    const xmlsecengine::DocPtr Doc(xmlNewDoc(BAD_CAST "1.0"));
    // The 1 asks for a deep copy, with attributes, namespaces and children. It belongs to nobody
    // until it is set as the root, after which Doc frees it.
    xmlNode* Copy = Doc ? xmlDocCopyNode(Element, Doc.get(), 1) : nullptr;
    if (!Copy) {
        return {};
    }
    // The copy declares on its root what the element inherited; reconciling would add prefixes that
    // the canonical form then carries into the signed element.
    xmlDocSetRootElement(Doc.get(), Copy);
    xmlChar* Text = nullptr;
    int Size = 0;
    // Written without added indentation: whitespace inside a signed element is part of what was
    // signed. Text stays null on failure, which gives an empty string.
    xmlDocDumpMemoryEnc(Doc.get(), &Text, &Size, "UTF-8");
    const std::string Out =
        Text ? std::string(reinterpret_cast<const char*>(Text), static_cast<std::size_t>(Size)) : "";
    xmlFree(Text);
    return Out;
}

// Looks at direct children only and tells just that a signature is present; whether it is valid is
// for the caller to check.
bool HasSignature(xmlNode* Parent) {
    for (xmlNode* Node = Parent ? Parent->children : nullptr; Node; Node = Node->next) {
        if (Node->type == XML_ELEMENT_NODE && LocalName(Node) == "Signature" && Node->ns &&
            std::string_view(reinterpret_cast<const char*>(Node->ns->href)) == kDSig) {
            return true;
        }
    }
    return false;
}

// A missing node reads as an empty string, so comparing it with an expected value simply fails: an
// absent cStat is not "100".
std::string Text(xmlNode* Node) {
    if (!Node) {
        return {};
    }
    xmlChar* Value = xmlNodeGetContent(Node);
    const std::string Result = Value ? reinterpret_cast<const char*>(Value) : "";
    xmlFree(Value);
    return Result;
}

// Finds the attribute only when it has no namespace prefix; a missing one reads as empty.
std::string Attribute(xmlNode* Node, const char* Name) {
    xmlChar* Value = Node ? xmlGetNoNsProp(Node, BAD_CAST Name) : nullptr;
    const std::string Result = Value ? reinterpret_cast<const char*>(Value) : "";
    xmlFree(Value);
    return Result;
}

// Makes an Id comparable with a file name: "ID110111" becomes "110111".
std::string Digits(std::string_view Text) {
    std::string Result;
    for (const char c : Text) {
        if (c >= '0' && c <= '9') {
            Result += c;
        }
    }
    return Result;
}

// The first run of digits in the file's name, where saved documents carry their key.
std::string DigitsInName(const std::string& FileName) {
    const std::string Name = std::filesystem::path(FileName).filename().string();
    const auto Start = Name.find_first_of("0123456789");
    if (Start == std::string::npos) {
        return {};
    }
    const auto End = Name.find_first_not_of("0123456789", Start);
    // For "procNFe123.xml" Start is 7 and End is 10, which gives "123". With no character after
    // the digits, npos as the length takes the rest. In "v2-123.xml" the first run is just "2".
    return Name.substr(Start, End == std::string::npos ? End : End - Start);
}

// Result comes by value with what was found so far, so a failure still carries the Kind and Key
// already set.
SavedDocumentCheck Failed(SavedDocumentCheck Result, const std::string& Utf8) {
    Result.Verified = false;
    Result.Message = A(Utf8);
    return Result;
}

SavedDocumentCheck Failed(SavedDocumentCheck Result, const std::string& Utf8, const AnsiString& Detail) {
    Result.Verified = false;
    // Detail is appended as it is, because just the fixed text goes through A.
    Result.Message = A(Utf8) + Detail;
    return Result;
}

SavedDocumentCheck CheckInvoice(TDFeSSL& SSL, const std::string& Xml, const std::string& FileName,
                                xmlNode* Root) {
    SavedDocumentCheck Result;
    Result.Kind = "nfe";
    xmlNode* Nfe = Child(Root, "NFe");
    xmlNode* InfNFe = Child(Nfe, "infNFe");
    const std::string Id = Attribute(InfNFe, "Id");
    if (!InfNFe || !Id.starts_with("NFe")) {
        return Failed(Result, "nfeProc sem NFe/infNFe com Id");
    }
    // The Id is "NFe" followed by the key, so 47 characters leave a key of 44.
    Result.Key = Id.substr(3);
    if (!ChaveAcessoValida(Result.Key)) {
        return Failed(Result, "chave de acesso inválida no Id de infNFe: ", Result.Key);
    }
    AnsiString Reason;
    // Gets the text as it was read, not one written back from the tree, so the signature is
    // checked against the bytes that were saved.
    if (!SSL.SSLXmlSignClass().ValidarAssinatura(Xml, Reason, "infNFe", "", "")) {
        return Failed(Result, "assinatura do emitente: ", Reason);
    }

    xmlNode* Prot = Child(Root, "protNFe");
    xmlNode* InfProt = Child(Prot, "infProt");
    if (!InfProt) {
        return Failed(Result, "sem o protocolo de autorização (protNFe/infProt)");
    }
    // Ties the two halves together: without this a valid invoice would pass with the protocol of
    // another one.
    if (Text(Child(InfProt, "chNFe")) != Result.Key) {
        return Failed(Result, "o protocolo é de outra NF-e (chNFe " + Text(Child(InfProt, "chNFe")) + ")");
    }
    const std::string Status = Text(Child(InfProt, "cStat"));
    if (Status != "100" && Status != "150") {
        return Failed(Result, "o protocolo não autoriza o uso da NF-e (cStat " + Status + ")");
    }
    // The protocol's signature is optional: without one the check goes on and the final message
    // says so, but one that is present must validate.
    const bool ProtocolSigned = HasSignature(Prot);
    if (ProtocolSigned && !SSL.SSLXmlSignClass().ValidarAssinatura(Xml, Reason, "infProt", "", "")) {
        return Failed(Result, "assinatura do protocolo: ", Reason);
    }
    // The name counts only when its first run of digits is exactly 44 long; a file called
    // "nota12.xml" is not compared.
    if (const std::string InName = DigitsInName(FileName); InName.size() == 44 && InName != Result.Key) {
        return Failed(Result, "a chave no nome do arquivo (" + InName + ") difere da do documento");
    }
    Result.Verified = true;
    Result.Message =
        A("assinatura do emitente válida; protocolo " + Text(Child(InfProt, "nProt")) + " (cStat " + Status +
          ")" + (ProtocolSigned ? ", assinado pela autoridade" : ", sem assinatura da autoridade"));
    return Result;
}

SavedDocumentCheck CheckEvent(TDFeSSL& SSL, const std::string& Xml, const std::string& FileName,
                              xmlNode* Root) {
    SavedDocumentCheck Result;
    Result.Kind = "evento";
    // Accepts the event alone as the root or wrapped in procEventoNFe beside the authority's
    // retEvento.
    xmlNode* Evento = LocalName(Root) == "evento" ? Root : Child(Root, "evento");
    xmlNode* InfEvento = Child(Evento, "infEvento");
    if (!InfEvento) {
        return Failed(Result, "evento sem infEvento");
    }
    Result.Key = Text(Child(InfEvento, "chNFe"));
    AnsiString Reason;
    if (!SSL.SSLXmlSignClass().ValidarAssinatura(Xml, Reason, "infEvento", "", "")) {
        return Failed(Result, "assinatura do autor do evento: ", Reason);
    }
    AnsiString Registro;
    // The registration is optional. Without a retEvento/infEvento pair Registro stays empty, and
    // the message then speaks of the event's own signature alone.
    if (xmlNode* Ret = Child(Child(Root, "retEvento"), "infEvento")) {
        const std::string Status = Text(Child(Ret, "cStat"));
        // A missing cStat reads as empty and is refused like any other status outside these three.
        if (Status != "135" && Status != "136" && Status != "155") {
            return Failed(Result, "o evento não foi registrado (cStat " + Status + ")");
        }
        if (Text(Child(Ret, "chNFe")) != Result.Key) {
            return Failed(Result, "o registro é de outra NF-e (chNFe " + Text(Child(Ret, "chNFe")) + ")");
        }
        // Ret is the infEvento inside retEvento, and the signature is its sibling, hence the
        // parent. Both parts call their signed element infEvento, so the authority's is cut out
        // and checked as a text that holds just its own.
        const bool RegistroAssinado = HasSignature(Ret->parent);
        if (RegistroAssinado &&
            !SSL.SSLXmlSignClass().ValidarAssinatura(AsDocument(Ret->parent), Reason, "infEvento", "", "")) {
            return Failed(Result, "assinatura do registro da autoridade: ", Reason);
        }
        Registro = A("; registrado, protocolo " + Text(Child(Ret, "nProt")) + " (cStat " + Status + ")" +
                     (RegistroAssinado ? ", assinado pela autoridade" : ""));
    }
    const std::string InName = DigitsInName(FileName);
    // A run of 44 digits is compared with the invoice key and one of 52 with the digits of the
    // event's Id, so several events of one invoice can be told apart. Other lengths are not
    // compared.
    if ((InName.size() == 44 && InName != Result.Key) ||
        (InName.size() == 52 && InName != Digits(Attribute(InfEvento, "Id")))) {
        return Failed(Result, "a chave no nome do arquivo (" + InName + ") difere da do documento");
    }
    Result.Verified = true;
    Result.Message = A("assinatura do evento " + Text(Child(InfEvento, "tpEvento")) + " válida") + Registro;
    return Result;
}

}  // namespace

SavedDocumentCheck CheckSavedDocument(TDFeSSL& SSL, const std::string& Xml, const std::string& FileName) {
    const xmlsecengine::DocPtr Doc = xmlsecengine::ReadSafely(Xml);
    if (!Doc) {
        return Failed({}, "não é um XML bem formado");
    }
    // Not null, because ReadSafely refuses a document without a root.
    xmlNode* Root = xmlDocGetRootElement(Doc.get());
    const std::string Name = LocalName(Root);
    if (Name == "nfeProc") {
        return CheckInvoice(SSL, Xml, FileName, Root);
    }
    if (Name == "procEventoNFe" || Name == "evento") {
        return CheckEvent(SSL, Xml, FileName, Root);
    }
    return Failed({}, "documento <" + Name + "> não é uma NF-e autorizada (nfeProc) nem um evento");
}

SavedDocumentCheck CheckSavedFile(TDFeSSL& SSL, const std::filesystem::path& File) {
    // Binary mode keeps line ends as they are saved; translating them could change the text handed
    // to the signature check.
    std::ifstream In(File, std::ios::binary);
    if (!In) {
        return Failed({}, "arquivo não encontrado ou ilegível");
    }
    const std::string Xml{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    // The path goes along because the checks compare the key in the file's name with the one in
    // the document.
    return CheckSavedDocument(SSL, Xml, File.string());
}
