/*
 * Turns the documents of a distribution answer into files, and answers a download request through
 * the same distribution service. Saving maps the schema of a readable document to a kind, derives
 * a folder and name or an error from its text, and leaves FileName or Error on the document. The
 * download runs one query per key and then reads those two fields to fill the download service's
 * result, so an answer's documents must have been saved by then. Keys, event Ids and event numbers
 * come from received text and are checked before they become part of a path.
 */
#include "nfe/DistributionDocuments.h"

#include <exception>
#include <string>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxConsts.h"
#include "documents/dcxDistDFeInt.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetDownloadNFe.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"
#include "webservices/AnswerFileNames.h"

namespace {

// Replaces the answer's own cStat on an item whose invoice arrived and was saved.
constexpr int kDownloadAvailable = 140;

AnsiString Field(const std::string& Document, const AnsiString& Tag) {
    // The tag is matched with its closing bracket, so an element that carries attributes is not
    // found. KeyOfDocument leaves the bracket off when it looks for protNFe.
    return Trim(ConteudoEntre(Document, "<" + Tag + ">", "</" + Tag + ">"));
}

// The issue date decides the folder only with EmissaoPathNFe; a missing or malformed one means today.
TDateTime IssueDate(const std::string& Document) {
    try {
        const AnsiString Text = Field(Document, "dhEmi");
        return Text.empty() ? TDateTime() : DataHoraDoConteudo(fcDataHora, Text);
    } catch (const std::exception&) {
        return TDateTime();
    }
}

// The key of the invoice a document belongs to: the protocol's for procNFe, the first one otherwise.
AnsiString KeyOfDocument(const std::string& Document, TDistributedKind Kind) {
    return Kind == dkProcNFe ? Field(ConteudoEntre(Document, "<protNFe", "</protNFe>"), "chNFe")
                             : Field(Document, "chNFe");
}

// The download folder of an invoice, chosen as the download service chooses it.
AnsiString InvoiceFolder(TVornNFe& Nfe, const AnsiString& Key, const std::string& Document) {
    return CaminhoComBarra(Nfe.Configuracoes().Arquivos().InvoiceDownloadFolder(Key, IssueDate(Document)));
}

// Either Error is empty and Folder and Name are both usable, or Error is set and both are empty.
// Folder ends with a separator, so Folder + Name is the full path.
struct TTarget {
    AnsiString Folder;
    AnsiString Name;
    AnsiString Error;  // why the document has no safe name
};

TTarget EventTarget(TVornNFe& Nfe, const std::string& Document) {
    const AnsiString Id = ConteudoEntre(Document, "<infEvento Id=\"", "\"");
    if (!IdDeEventoDeArquivo(Id))
        return {"", "", A("Id de evento inválido: ") + Id};
    bool ok = false;
    const TdcxTpEvento Kind = TextoParaTpEvento(ok, Field(Document, "tpEvento"));
    // An event type the tables do not know is filed in the folder of the confirmations, so the
    // event is still saved rather than refused.
    const AnsiString Folder = Nfe.Configuracoes().Arquivos().GetPathEvento(
        ok ? Kind : teManifDestConfirmacao, SoDigitos(Field(Document, "CNPJ")), TDateTime());
    return {CaminhoComBarra(Folder), SoDigitos(Id) + "-procEventoNFe.xml", ""};
}

TTarget TargetOf(TVornNFe& Nfe, const std::string& Document, TDistributedKind Kind) {
    if (Kind == dkProcEventoNFe)
        return EventTarget(Nfe, Document);
    const AnsiString Key = KeyOfDocument(Document, Kind);
    // The key is checked before the folder lookup because both the folder and the file name are
    // built from it.
    if (!ChaveDeArquivo(Key))
        return {"", "", A("Chave de acesso inválida: ") + Key};
    const AnsiString Folder = InvoiceFolder(Nfe, Key, Document);
    switch (Kind) {
        case dkProcNFe:
            return {Folder, InvoiceFileName(Key), ""};
        case dkResNFe:
            return {Folder + "Resumos/", Key + "-resNFe.xml", ""};
        // Only dkResEvento gets here: procEventoNFe returned above, and SaveDistributedDocuments
        // keeps dkUnknown out. Type 110111 with sequence 1 gives the key followed by
        // "-110111-1-resEvento.xml". The type must be exactly six digits and the sequence one or
        // two, since both go into the name unchanged.
        default: {
            const AnsiString EventType = Field(Document, "tpEvento");
            const AnsiString Sequence = Field(Document, "nSeqEvento");
            if (EventType.size() != 6 || !TextoNumerico(EventType) || Sequence.empty() ||
                Sequence.size() > 2 || !TextoNumerico(Sequence))
                return {"", "", A("Evento inválido no resumo: ") + EventType + "/" + Sequence};
            return {Folder + "Resumos/", Key + "-" + EventType + "-" + Sequence + "-resEvento.xml", ""};
        }
    }
}

void Log(TVornNFe& Nfe, const AnsiString& Text) {
    bool Handled = false;
    Nfe.FazerLog(Text, Handled);
}

}  // namespace

TDistributedKind KindOfDocument(const AnsiString& schema) {
    // "procNFe_v4.00.xsd" is cut at position 7 and leaves "procNFe", so a new layout version keeps
    // its kind. Without "_v" the whole text is compared.
    const AnsiString Name = schema.substr(0, schema.find("_v"));
    if (Name == "procNFe")
        return dkProcNFe;
    if (Name == "procEventoNFe")
        return dkProcEventoNFe;
    if (Name == "resNFe")
        return dkResNFe;
    if (Name == "resEvento")
        return dkResEvento;
    return dkUnknown;
}

AnsiString SummaryInPlaceOfInvoice() {
    return A("Resumo da NF-e recebido: o XML completo só é entregue após a manifestação do destinatário");
}

void SaveDistributedDocuments(TVornNFe& Nfe, TRetDistDFeInt& Answer) {
    for (auto& Item : Answer.docZip()) {
        TDistributedDocument& Document = *Item;
        // A document that already carries an Error is not touched here and goes straight to the
        // log below. One bad document does not stop the loop, so the others are still saved.
        if (Document.Error.empty()) {
            const TDistributedKind Kind = KindOfDocument(Document.schema);
            const TTarget Destination = Kind == dkUnknown
                                            ? TTarget{"", "", "Schema desconhecido: " + Document.schema}
                                            : TargetOf(Nfe, Document.Document, Kind);
            Document.Error = Destination.Error;
            if (Destination.Error.empty()) {
                // A failure that a log handler marked as handled is still a document not saved.
                if (Nfe.Gravar(Destination.Name, RemoverTexto(DECLARACAO_UTF8, Document.Document),
                               Destination.Folder, true))
                    Document.FileName = Destination.Folder + Destination.Name;
                else
                    Document.Error = A("Erro ao salvar ") + Destination.Folder + Destination.Name;
            }
        }
        if (!Document.Error.empty())
            Log(Nfe, A("Documento não gravado: NSU ") + Document.NSU + " - " + Document.Error);
    }
}

bool DownloadThroughDistribution(TVornNFe& Nfe, AnsiString& Message) {
    TDistribuicaoDFe& Distribution = Nfe.WebServices().DistribuicaoDFe();
    TNFeDownloadNFe& DownloadService = Nfe.WebServices().NFeDownloadNFe();
    DownloadService.Limpar();
    TRetDownloadNFe& Result = DownloadService.RetornoDownload();
    TDownloadNFe& Request = Nfe.DownloadNFe().Download();

    for (const auto& Key : Request.Chaves()) {
        TDistDFeInt& Query = Distribution.Pedido();
        Query.cUFAutor = Nfe.Configuracoes().WebServices().UFCodigo();
        Query.CNPJCPF = Request.CNPJ;
        Query.chNFe = Key->chNFe;
        // The same request object serves every key, so both NSU fields are emptied to leave the
        // key as the only thing asked for.
        Query.NSU.clear();
        Query.ultNSU.clear();
        const bool ok = Distribution.Executar();

        const TRetDistDFeInt& Answer = Distribution.RetDistDFeInt();
        // The status is copied before the outcome is tested, so a refused query also leaves its
        // reason in the result. Each key overwrites the one before it.
        Result.versao = Answer.versao;
        Result.tpAmb = Answer.tpAmb;
        Result.verAplic = Answer.verAplic;
        Result.cStat = Answer.cStat;
        Result.xMotivo = Answer.xMotivo;
        Result.dhResp = Answer.dhResp;
        if (!ok) {
            Message = Distribution.Mensagem;
            // Items of the keys already answered stay in the result; the refused key gets no item
            // and the later ones are not asked.
            return false;
        }

        // The item starts with the answer's own status, which stands if none of the branches below
        // applies, for instance when no document came.
        TRetNFeCollectionItem& Item = Result.retNFe().Add();
        Item.chNFe = Key->chNFe;
        Item.cStat = Answer.cStat;
        Item.xMotivo = Answer.xMotivo;
        for (const auto& Delivered : Answer.docZip()) {
            const TDistributedKind Kind = KindOfDocument(Delivered->schema);
            if (!Delivered->Error.empty()) {
                Item.cStat = TRetNFeCollectionItem::cStatUnreadable;
                Item.xMotivo = Delivered->Error;
            } else if (Kind == dkProcNFe && !Delivered->FileName.empty()) {
                Item.cStat = kDownloadAvailable;
                Item.procNFe = UTF8ParaAnsi(RemoverTexto(DECLARACAO_UTF8, Delivered->Document));
                Item.dhEmi = IssueDate(Delivered->Document);
                // The invoice settles the key, so a summary or failed document later in the same
                // answer cannot overwrite its status.
                break;
            } else if (Kind == dkResNFe) {
                Item.SummaryOnly = true;
                Item.xMotivo = SummaryInPlaceOfInvoice();
                Log(Nfe, Item.chNFe + ": " + Item.xMotivo);
            }
        }
    }
    Message = Result.xMotivo;
    return true;
}
