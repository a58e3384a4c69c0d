#pragma once

#include <memory>

#include "documents/SharedText.h"
#include "documents/dcxConversao.h"
#include "platform/Collection.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

class TLeitor;

// One key of the download answer and, when delivered, its document.
class TRetNFeCollectionItem {
public:
    // Status of an item whose document could not be read (bad Base64 or gzip, a malformed document, no
    // document under status 140, a status that reads as 0): no status of the authority's, so the item counts
    // as not delivered; xMotivo then says why, and the document fields are empty.
    static constexpr int cStatUnreadable = 0;

    AnsiString chNFe;
    int cStat = 0;
    AnsiString xMotivo;
    SharedText procNFe;     // the nfeProc text ready to be saved, without XML declaration
    TDateTime dhEmi;        // issue date-time of the delivered document
    AnsiString NFeZip;      // the decompressed document, when it came compressed
    AnsiString ProtNFeZip;  // the decompressed protocol, when it came compressed apart
    // The authority sent only the summary of the key's invoice (today's road): the invoice follows the
    // recipient's manifest.
    bool SummaryOnly = false;
};
using TRetNFeCollection = TOwnedCollection<TRetNFeCollectionItem>;

// The download answer retDownloadNFe.
class TRetDownloadNFe {
public:
    TRetDownloadNFe();
    ~TRetDownloadNFe();
    TRetDownloadNFe(const TRetDownloadNFe&) = delete;
    TRetDownloadNFe& operator=(const TRetDownloadNFe&) = delete;

    TLeitor& Leitor() { return *Leitor_; }
    AnsiString versao;
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString verAplic;
    int cStat = 0;
    AnsiString xMotivo;
    TDateTime dhResp;
    TRetNFeCollection& retNFe() { return retNFe_; }
    SharedText XML;  // the text read, shared with the reader

    // Reads Leitor().Arquivo; true when a retDownloadNFe was found and every retNFe read without
    // error. Never raises. An item whose document cannot be read gets cStatUnreadable and the reason in
    // xMotivo; the items after it are still read.
    bool InterpretarXML();

private:
    std::unique_ptr<TLeitor> Leitor_;
    TRetNFeCollection retNFe_;
};
