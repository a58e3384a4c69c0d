#pragma once

#include <memory>

#include "documents/dcxConversao.h"
#include "platform/Collection.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

class TLeitor;

// One key of the download answer and, when delivered, its document.
class TRetNFeCollectionItem {
public:
    AnsiString chNFe;
    int cStat = 0;
    AnsiString xMotivo;
    AnsiString procNFe;     // the nfeProc text ready to be saved, without XML declaration
    TDateTime dhEmi;        // issue date-time of the delivered document
    AnsiString NFeZip;      // the decompressed document, when it came compressed
    AnsiString ProtNFeZip;  // the decompressed protocol, when it came compressed apart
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
    AnsiString XML;

    // Reads Leitor().Arquivo; true when a retDownloadNFe was found and every retNFe read without
    // error. Never raises: the items read before a failure stay.
    bool InterpretarXML();

private:
    std::unique_ptr<TLeitor> Leitor_;
    TRetNFeCollection retNFe_;
};
