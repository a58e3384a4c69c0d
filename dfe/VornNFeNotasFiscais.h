#pragma once

#include "platform/Collection.h"
#include "platform/Text.h"

// What the event batch needs of a loaded NF-e: its key, its issuer and its authorisation protocol.
class NotaFiscal {
public:
    AnsiString Chave;  // digits of the infNFe Id
    AnsiString CNPJCPFEmitente;
    AnsiString nProt;  // protocol number of the authorisation, empty when unknown
};

class TNotasFiscais : public TOwnedCollection<NotaFiscal> {};
