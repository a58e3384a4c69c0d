#pragma once

#include "documents/dcxConversao.h"
#include "platform/Collection.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

// Recipient of an EPEC event.
class TDestinatario {
public:
    AnsiString UF;
    AnsiString CNPJCPF;
    AnsiString idEstrangeiro;
    AnsiString IE;
};

class TitemPedidoCollectionItem {
public:
    int numItem = 0;
    Currency qtdeItem;
};
using TitemPedidoCollection = TOwnedCollection<TitemPedidoCollectionItem>;

// Detail of an event; each event type uses only some of the fields.
class TDetEvento {
public:
    AnsiString xCorrecao;
    const AnsiString& xCondUso() const { return xCondUso_; }
    // An empty text stores the standard conditions of use of the correction letter.
    void SetxCondUso(const AnsiString& value);
    AnsiString nProt;
    AnsiString xJust;
    int cOrgaoAutor = 0;
    TdcxAutorEvento tpAutor = aeAutor1;
    AnsiString verAplic;
    TDateTime dhEmi;
    TdcxTipoNFe tpNF = tnEntrada;
    AnsiString IE;
    TDestinatario dest;
    Currency vNF;
    Currency vICMS;
    Currency vST;
    TitemPedidoCollection itemPedido;
    AnsiString idPedidoCancelado;

private:
    AnsiString xCondUso_;
};

// One event about one NF-e.
class TInfEvento {
public:
    AnsiString Id;
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString CNPJ;  // CNPJ or CPF of the author; punctuation is dropped when written
    // The authority code written: the stored one, or the key's first two digits when it is 0.
    // Raises EventoException when both are 0.
    int cOrgao() const;
    void SetcOrgao(int value) { cOrgao_ = value; }
    AnsiString chNFe;
    TDateTime dhEvento;
    TdcxTpEvento tpEvento = teCCe;
    int nSeqEvento = 0;
    AnsiString verEvento;
    TDetEvento detEvento;

    // Description of tpEvento; raises EventoException for types without one.
    AnsiString descEvento() const;
    // Code of tpEvento ("210200"); raises EventoException when the type has none.
    AnsiString TipoEvento() const;

private:
    int cOrgao_ = 0;
};

class TRetchNFePendCollectionItem {
public:
    AnsiString ChavePend;
};
using TRetchNFePendCollection = TOwnedCollection<TRetchNFePendCollectionItem>;

// The authority's result for one event.
class TRetInfEvento {
public:
    AnsiString Id;
    AnsiString NomeArquivo;
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    AnsiString xMotivo;
    AnsiString chNFe;
    TdcxTpEvento tpEvento = teCCe;
    AnsiString xEvento;
    int nSeqEvento = 0;
    AnsiString CNPJDest;  // CNPJDest, or CPFDest when the answer has no CNPJDest
    AnsiString emailDest;
    int cOrgaoAutor = 0;
    TDateTime dhRegEvento;
    AnsiString nProt;
    TRetchNFePendCollection chNFePend;
    AnsiString XML;
};

// An event of a batch together with the result the authority gave it.
class TInfEventoCollectionItem {
public:
    TInfEvento InfEvento;
    TRetInfEvento RetInfEvento;
};
using TInfEventoCollection = TOwnedCollection<TInfEventoCollectionItem>;

class TRetInfEventoCollectionItem {
public:
    TRetInfEvento RetInfEvento;
};
using TRetInfEventoCollection = TOwnedCollection<TRetInfEventoCollectionItem>;
