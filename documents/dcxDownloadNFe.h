#pragma once

#include <memory>

#include "documents/dcxConversao.h"
#include "platform/Collection.h"
#include "platform/Text.h"

class TGerador;

class TChavesCollectionItem {
public:
    AnsiString chNFe;
};
using TChavesCollection = TOwnedCollection<TChavesCollectionItem>;

// The download request downloadNFe.
class TDownloadNFe {
public:
    TDownloadNFe();
    ~TDownloadNFe();
    TDownloadNFe(const TDownloadNFe&) = delete;
    TDownloadNFe& operator=(const TDownloadNFe&) = delete;

    TGerador& Gerador() { return *Gerador_; }
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString CNPJ;  // punctuation allowed; only the digits are written
    TChavesCollection& Chaves() { return Chaves_; }
    AnsiString Versao;  // written in the versao attribute

    // Writes the request into Gerador().ArquivoFormatoXML; true when no alert was formed.
    bool MontarXML();

private:
    std::unique_ptr<TGerador> Gerador_;
    TChavesCollection Chaves_;
};
