#pragma once

#include <string>

#include "documents/dcxServicoNFe.h"
#include "platform/Collection.h"

// The distribution request distDFeInt of the documents of interest to a CNPJ or CPF: one access
// key, one sequence number, or everything after the last one received, in this order of choice.
class TDistDFeInt : public TPedidoServico {
public:
    TdcxTipoAmbiente tpAmb = taProducao;
    int cUFAutor = 0;  // not written when 0
    AnsiString CNPJCPF;
    AnsiString ultNSU;
    AnsiString NSU;
    AnsiString chNFe;

protected:
    AnsiString Raiz() const override { return "distDFeInt"; }
    void GerarCampos(TGerador& Gerador) override;
};

// One document of the distribution answer, delivered in a docZip (Base64 of gzip).
class TDistributedDocument {
public:
    AnsiString NSU;
    AnsiString schema;     // the layout of the document, e.g. "procNFe_v4.00.xsd"
    std::string Document;  // the inflated document as the authority wrote it (UTF-8); empty when unreadable
    AnsiString Error;      // why it could not be read ("Documento ilegível: ..."); empty when it was
    AnsiString FileName;   // where the service saved it; empty when it was not saved
    AnsiString Raw;        // the docZip element as received, kept when the document is not saved
};
using TDistributedDocuments = TOwnedCollection<TDistributedDocument>;

// The most documents the authority sends in one answer; more make the answer unreadable.
inline constexpr std::size_t kMaxDocZipPerAnswer = 50;
// What all documents of one answer may inflate to together; the rest stay unread (kept raw).
inline constexpr std::size_t kAnswerInflateBudget = 64u << 20;

// The distribution answer retDistDFeInt.
class TRetDistDFeInt : public TRetornoServico {
public:
    TRetDistDFeInt() : TRetornoServico("retDistDFeInt") {}

    AnsiString ultNSU;
    AnsiString maxNSU;
    // Why the answer as a whole cannot be trusted (too many documents); empty when it can.
    AnsiString Error;
    // Every docZip in answer order; one that cannot be read stays in the list with its Error.
    TDistributedDocuments& docZip() { return FdocZip; }
    const TDistributedDocuments& docZip() const { return FdocZip; }

protected:
    void LerCampos(TLeitor& Leitor) override;

private:
    TDistributedDocuments FdocZip;
};
