/*
 * Turns the XML of an authorised NF-e into an Invoice, or throws DanfeError with a message saying
 * why it can't. Both ReadInvoice overloads parse, find infNFe and infProt, and pass them to Read,
 * which checks the protocol and the key before it copies the fields. One overload expects both
 * parts in a single nfeProc; the other takes a bare NFe and searches a second document for the
 * protocol with the same key. The node helpers accept null, so a missing element ends up as empty
 * text. Nodes belong to their parsed document, which must stay alive until Read returns; the
 * Invoice holds copies.
 */
#include "danfe/DanfeReader.h"

#include <libxml/tree.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include "documents/VornValidador.h"
#include "platform/Text.h"
#include "platform/XmlSecEngine.h"

namespace danfe {

namespace {

// Larger than any invoice the authority accepts (its limit is 1 MB per batch), small enough to read.
constexpr std::uintmax_t kMaxFileSize = 64u * 1024 * 1024;

// libxml2 hands over the strings from xmlNodeGetContent and xmlGetProp, and they must be released
// with xmlFree, not delete.
struct XmlCharDeleter {
    void operator()(xmlChar* Text) const { xmlFree(Text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlCharDeleter>;

// Compares the local name alone: the namespace and its prefix play no part in the match.
bool Named(const xmlNode* Node, std::string_view Name) {
    return Node && Node->type == XML_ELEMENT_NODE &&
           std::string_view(reinterpret_cast<const char*>(Node->name)) == Name;
}

const xmlNode* Child(const xmlNode* Node, std::string_view Name) {
    if (!Node)
        return nullptr;
    for (const xmlNode* C = Node->children; C; C = C->next)
        if (Named(C, Name))
            return C;
    return nullptr;
}

// A missing step makes Node null and Child passes null on, so a broken path gives null without a
// check at each level.
const xmlNode* Path(const xmlNode* Node, std::initializer_list<std::string_view> Names) {
    for (std::string_view Name : Names)
        Node = Child(Node, Name);
    return Node;
}

std::string Text(const xmlNode* Node) {
    if (!Node)
        return {};
    // Gathers the text of all descendants, so it is meant for leaf elements; on a group it would
    // run the values together.
    const XmlText Content(xmlNodeGetContent(Node));
    return Content ? std::string(reinterpret_cast<const char*>(Content.get())) : std::string();
}

std::string Text(const xmlNode* Node, std::initializer_list<std::string_view> Names) {
    return Text(Path(Node, Names));
}

// The first element child: the one group of ICMS or IPI that applies (ICMS00, ICMSSN102, IPITrib...).
const xmlNode* FirstElement(const xmlNode* Node) {
    if (!Node)
        return nullptr;
    for (const xmlNode* C = Node->children; C; C = C->next)
        if (C->type == XML_ELEMENT_NODE)
            return C;
    return nullptr;
}

Party ReadParty(const xmlNode* Node, std::string_view AddressName) {
    Party P;
    P.Name = Text(Node, {"xNome"});
    P.CNPJ = Text(Node, {"CNPJ"});
    P.CPF = Text(Node, {"CPF"});
    P.IE = Text(Node, {"IE"});
    P.IEST = Text(Node, {"IEST"});
    P.IM = Text(Node, {"IM"});
    const xmlNode* A = Child(Node, AddressName);
    // Filled by position in the order of Address. All members are strings, so a changed order
    // there would still compile and put texts in the wrong fields.
    P.Where = {Text(A, {"xLgr"}), Text(A, {"nro"}), Text(A, {"xCpl"}), Text(A, {"xBairro"}),
               Text(A, {"xMun"}), Text(A, {"UF"}),  Text(A, {"CEP"}),  Text(A, {"fone"})};
    return P;
}

Item ReadItem(const xmlNode* Det) {
    const xmlNode* Prod = Child(Det, "prod");
    Item I;
    I.Code = Text(Prod, {"cProd"});
    I.Description = Text(Prod, {"xProd"});
    const std::string More = Text(Det, {"infAdProd"});
    // The extra text starts a new paragraph, and the separator is added only when there is
    // something to separate.
    if (!More.empty())
        I.Description += "\n" + More;
    I.NCM = Text(Prod, {"NCM"});
    I.CFOP = Text(Prod, {"CFOP"});
    I.Unit = Text(Prod, {"uCom"});
    I.Quantity = Text(Prod, {"qCom"});
    I.UnitValue = Text(Prod, {"vUnCom"});
    I.Total = Text(Prod, {"vProd"});
    I.Discount = Text(Prod, {"vDesc"});
    const xmlNode* Tax = Child(Det, "imposto");
    if (const xmlNode* Icms = FirstElement(Child(Tax, "ICMS"))) {
        // A group carries either CST or CSOSN, and the origin goes in front: orig 0 with CST 00
        // gives "000", orig 0 with CSOSN 102 gives "0102".
        const std::string Cst = Text(Icms, {"CST"});
        I.CST = Text(Icms, {"orig"}) + (Cst.empty() ? Text(Icms, {"CSOSN"}) : Cst);
        I.IcmsBase = Text(Icms, {"vBC"});
        I.IcmsValue = Text(Icms, {"vICMS"});
        I.IcmsRate = Text(Icms, {"pICMS"});
    }
    // Looked up by name, so an IPI without IPITrib leaves value and rate empty.
    if (const xmlNode* Ipi = Child(Child(Tax, "IPI"), "IPITrib")) {
        I.IpiValue = Text(Ipi, {"vIPI"});
        I.IpiRate = Text(Ipi, {"pIPI"});
    }
    return I;
}

// Text from the file for a message: what Windows-1252 cannot hold becomes '?'.
std::string Outside(std::string_view Utf8) {
    std::string Ansi;
    if (platform::Utf8ToCp1252(Utf8, Ansi))
        return Ansi;
    // When the conversion fails, its output is dropped and the text is rebuilt byte by byte. A
    // leading byte becomes '?' and continuation bytes become a zero that is erased below, so a
    // character of several bytes gives one '?', not several; ASCII stays as it is.
    Ansi.clear();
    for (unsigned char C : Utf8)
        Ansi += C < 0x80 ? static_cast<char>(C) : (C >= 0xC0 ? '?' : '\0');
    std::erase(Ansi, '\0');
    return Ansi;
}

// 44 digits with the right check digit; the emitter may be a person (a CPF in the key), so its
// number is not checked as a CNPJ.
bool KeyValid(const std::string& Key) {
    if (Key.size() != 44 || Key.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The check digit is computed from the first 43 digits and compared with the 44th. The test
    // above guarantees that Key[43] is a digit, so the subtraction gives 0 to 9.
    int Digit = 0;
    return DigitoChaveAcesso(Key.substr(0, 43), Digit) && Digit == Key[43] - '0';
}

}  // namespace

namespace {

xmlsecengine::DocPtr Parse(std::string_view Xml) {
    xmlsecengine::Ensure();
    xmlsecengine::DocPtr Doc = xmlsecengine::ReadSafely(Xml);
    // Callers use the document without a null test, so a failed parse has to end here.
    if (!Doc)
        throw DanfeError(A("XML malformado ou incompleto: o arquivo não é um XML válido."));
    return Doc;
}

// The infProt of the key anywhere in the document: a protNFe alone, or inside an answer
// (retConsSitNFe, retConsReciNFe).
const xmlNode* FindProtocol(const xmlNode* Node, const std::string& Key) {
    // Searches depth first through siblings and their children. A protNFe with another key is
    // passed over and the search goes on, since one answer may hold protocols of several invoices.
    // Null means that none matched, and Read turns that into an error.
    for (const xmlNode* C = Node; C; C = C->next) {
        if (Named(C, "protNFe")) {
            const xmlNode* Inf = Child(C, "infProt");
            if (Inf && Text(Inf, {"chNFe"}) == Key)
                return Inf;
        } else if (C->type == XML_ELEMENT_NODE) {
            if (const xmlNode* Found = FindProtocol(C->children, Key))
                return Found;
        }
    }
    return nullptr;
}

// The Id is normally "NFe" followed by the 44 digits, but the bare digits are accepted too. A
// missing Id leaves an empty key, which KeyValid rejects, so a returned key is always well formed.
std::string KeyOf(const xmlNode* Inf) {
    std::string Id;
    if (const XmlText Attr{xmlGetProp(Inf, BAD_CAST "Id")})
        Id = reinterpret_cast<const char*>(Attr.get());
    const std::string Key = Id.size() > 3 && Id.compare(0, 3, "NFe") == 0 ? Id.substr(3) : Id;
    if (!KeyValid(Key))
        throw DanfeError(A("Chave de acesso inválida na NF-e: ") + Outside(Id));
    return Key;
}

Invoice Read(const xmlNode* Inf, const xmlNode* Prot) {
    // Checked before anything is copied, so no Invoice is returned without an authorisation. In
    // the two-document case null also means that the second document has no protocol for this key.
    if (!Prot)
        throw DanfeError(
            A("NF-e sem protocolo de autorização de uso: não pode ser impressa como autorizada."));
    const std::string Status = Text(Prot, {"cStat"});
    // 100: authorised; 150: authorised after its deadline.
    if (Status != "100" && Status != "150")
        throw DanfeError(A("NF-e não autorizada (") + Outside(Status) + " - " +
                         Outside(Text(Prot, {"xMotivo"})) + ").");

    Invoice N;
    N.Key = KeyOf(Inf);
    // Ties the protocol to this invoice. For an nfeProc this is the only such check; with two
    // documents FindProtocol has already matched the key.
    if (Text(Prot, {"chNFe"}) != N.Key)
        throw DanfeError(A("O protocolo de autorização é de outra NF-e."));

    const xmlNode* Ide = Child(Inf, "ide");
    N.Model = Text(Ide, {"mod"});
    N.Series = Text(Ide, {"serie"});
    N.Number = Text(Ide, {"nNF"});
    N.Nature = Text(Ide, {"natOp"});
    N.Issued = Text(Ide, {"dhEmi"});
    // dEmi stands in when dhEmi is absent or empty.
    if (N.Issued.empty())
        N.Issued = Text(Ide, {"dEmi"});
    N.Leaving = Text(Ide, {"dhSaiEnt"});
    N.Direction = Text(Ide, {"tpNF"});
    N.PrintLayout = Text(Ide, {"tpImp"});
    N.EmissionType = Text(Ide, {"tpEmis"});
    N.Environment = Text(Ide, {"tpAmb"});
    N.ContingencyTime = Text(Ide, {"dhCont"});
    N.ContingencyReason = Text(Ide, {"xJust"});
    N.Protocol = Text(Prot, {"nProt"});
    N.ProtocolTime = Text(Prot, {"dhRecbto"});
    N.Emitter = ReadParty(Child(Inf, "emit"), "enderEmit");
    N.Recipient = ReadParty(Child(Inf, "dest"), "enderDest");

    const xmlNode* Cobr = Child(Inf, "cobr");
    const xmlNode* Fat = Child(Cobr, "fat");
    N.InvoiceNumber = Text(Fat, {"nFat"});
    N.InvoiceOriginal = Text(Fat, {"vOrig"});
    N.InvoiceDiscount = Text(Fat, {"vDesc"});
    N.InvoiceNet = Text(Fat, {"vLiq"});
    // Cobr is optional and is dereferenced here directly, not through a helper, so it needs its
    // own null test. The duplicates keep the order of the document.
    if (Cobr)
        for (const xmlNode* C = Cobr->children; C; C = C->next)
            if (Named(C, "dup"))
                N.Duplicates.push_back({Text(C, {"nDup"}), Text(C, {"dVenc"}), Text(C, {"vDup"})});

    const xmlNode* Tot = Path(Inf, {"total", "ICMSTot"});
    Totals& T = N.Total;
    // Filled by position like the address: this list must follow the declaration order of Totals
    // exactly, because the compiler can't notice two swapped strings.
    T = {Text(Tot, {"vBC"}),      Text(Tot, {"vICMS"}),   Text(Tot, {"vBCST"}),
         Text(Tot, {"vST"}),      Text(Tot, {"vII"}),     Text(Tot, {"vICMSUFRemet"}),
         Text(Tot, {"vFCP"}),     Text(Tot, {"vPIS"}),    Text(Tot, {"vProd"}),
         Text(Tot, {"vFrete"}),   Text(Tot, {"vSeg"}),    Text(Tot, {"vDesc"}),
         Text(Tot, {"vOutro"}),   Text(Tot, {"vIPI"}),    Text(Tot, {"vICMSUFDest"}),
         Text(Tot, {"vTotTrib"}), Text(Tot, {"vCOFINS"}), Text(Tot, {"vNF"})};
    if (const xmlNode* Iss = Path(Inf, {"total", "ISSQNtot"})) {
        // Set by the presence of the element, even when its values are empty.
        N.Service.Present = true;
        N.Service.vServ = Text(Iss, {"vServ"});
        N.Service.vBC = Text(Iss, {"vBC"});
        N.Service.vISS = Text(Iss, {"vISS"});
    }

    const xmlNode* Transp = Child(Inf, "transp");
    Transport& Tr = N.Carriage;
    Tr.FreightMode = Text(Transp, {"modFrete"});
    const xmlNode* Carrier = Child(Transp, "transporta");
    Tr.Carrier.Name = Text(Carrier, {"xNome"});
    Tr.Carrier.CNPJ = Text(Carrier, {"CNPJ"});
    Tr.Carrier.CPF = Text(Carrier, {"CPF"});
    Tr.Carrier.IE = Text(Carrier, {"IE"});
    // The carrier has its address as one text directly under transporta, not in an address group,
    // so ReadParty doesn't fit; number, district, postal code and phone stay empty.
    Tr.Carrier.Where.Street = Text(Carrier, {"xEnder"});
    Tr.Carrier.Where.City = Text(Carrier, {"xMun"});
    Tr.Carrier.Where.State = Text(Carrier, {"UF"});
    const xmlNode* Vehicle = Child(Transp, "veicTransp");
    Tr.Plate = Text(Vehicle, {"placa"});
    Tr.PlateState = Text(Vehicle, {"UF"});
    Tr.RNTC = Text(Vehicle, {"RNTC"});
    if (Transp)
        for (const xmlNode* C = Transp->children; C; C = C->next)
            if (Named(C, "vol"))
                Tr.Volumes.push_back({Text(C, {"qVol"}), Text(C, {"esp"}), Text(C, {"marca"}),
                                      Text(C, {"nVol"}), Text(C, {"pesoB"}), Text(C, {"pesoL"})});

    // Inf is not null here: both callers test it before they call Read.
    for (const xmlNode* C = Inf->children; C; C = C->next)
        if (Named(C, "det"))
            N.Items.push_back(ReadItem(C));
    N.Emitter.IM = Text(Child(Inf, "emit"), {"IM"});
    N.Complementary = Text(Inf, {"infAdic", "infCpl"});
    N.ForTaxAuthority = Text(Inf, {"infAdic", "infAdFisco"});
    return N;
}

}  // namespace

Invoice ReadInvoice(std::string_view Xml) {
    const xmlsecengine::DocPtr Doc = Parse(Xml);
    const xmlNode* Root = xmlDocGetRootElement(Doc.get());
    // The root must be nfeProc, the wrapper that holds the invoice together with its protocol; a
    // bare NFe is refused here.
    if (!Named(Root, "nfeProc"))
        throw DanfeError(A("O arquivo não é uma NF-e autorizada (nfeProc)."));
    const xmlNode* Inf = Path(Root, {"NFe", "infNFe"});
    if (!Inf)
        throw DanfeError(A("O arquivo não contém uma NF-e (infNFe)."));
    return Read(Inf, Path(Root, {"protNFe", "infProt"}));
}

Invoice ReadInvoice(std::string_view NfeXml, std::string_view ProtocolXml) {
    const xmlsecengine::DocPtr Doc = Parse(NfeXml);
    const xmlNode* Root = xmlDocGetRootElement(Doc.get());
    const xmlNode* Inf = Named(Root, "NFe") ? Child(Root, "infNFe") : nullptr;
    if (!Inf)
        throw DanfeError(A("O arquivo não contém uma NF-e (NFe/infNFe)."));
    const xmlsecengine::DocPtr Protocol = Parse(ProtocolXml);
    // KeyOf runs before the search, so an invalid key is reported as such and not as a missing
    // protocol. Both documents live until Read has returned.
    return Read(Inf, FindProtocol(xmlDocGetRootElement(Protocol.get()), KeyOf(Inf)));
}

namespace {

std::string Load(const std::filesystem::path& File) {
    std::error_code Error;
    // The overload with an error code doesn't throw, so a missing file is reported as DanfeError
    // like the other failures. The size is tested before reading, to keep a huge file out of
    // memory; exactly 64 MB still passes.
    const std::uintmax_t Size = std::filesystem::file_size(File, Error);
    if (Error)
        throw DanfeError(A("Arquivo não encontrado ou ilegível: ") + Outside(File.string()));
    if (Size > kMaxFileSize)
        throw DanfeError(A("Arquivo grande demais para uma NF-e: ") + Outside(File.string()));
    std::ifstream In(File, std::ios::binary);
    std::string Xml((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // A file that can't be opened sets the fail bit without the end-of-file bit, and is caught
    // here instead of being parsed as empty text.
    if (!In && !In.eof())
        throw DanfeError(A("Arquivo não encontrado ou ilegível: ") + Outside(File.string()));
    return Xml;
}

}  // namespace

Invoice ReadInvoiceFile(const std::filesystem::path& File) {
    return ReadInvoice(Load(File));
}

Invoice ReadInvoiceFile(const std::filesystem::path& NfeFile, const std::filesystem::path& ProtocolFile) {
    // C++ doesn't fix which Load runs first, so when both files fail the message may name either
    // one.
    return ReadInvoice(Load(NfeFile), Load(ProtocolFile));
}

}  // namespace danfe
