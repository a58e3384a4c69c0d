#pragma once

#include "platform/Collection.h"
#include "platform/Text.h"

// What the services need of a loaded NF-e: its key, its issuer, its authorisation protocol and, for
// sending it, its signed XML.
class NotaFiscal {
public:
    AnsiString Chave;  // digits of the infNFe Id
    AnsiString CNPJCPFEmitente;
    AnsiString nProt;  // protocol number of the authorisation, empty when unknown
    AnsiString XML;    // the signed NFe document; empty when only the key is known
};

class TNotasFiscais : public TOwnedCollection<NotaFiscal> {};
