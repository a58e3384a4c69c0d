#pragma once

#include <memory>

#include "documents/dcxConversao.h"
#include "platform/Collection.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

class TGerador;
class TLeitor;

// A request document of an NF-e service: one root element in the NF-e namespace with the layout
// version, written by the document's own writer.
class TPedidoServico {
public:
    TPedidoServico();
    virtual ~TPedidoServico();
    TPedidoServico(const TPedidoServico&) = delete;
    TPedidoServico& operator=(const TPedidoServico&) = delete;

    TGerador& Gerador() { return *FGerador; }
    AnsiString Versao;  // written in the versao attribute

    // Writes the request into Gerador().ArquivoFormatoXML; true when no alert was formed.
    bool MontarXML();

protected:
    virtual AnsiString Raiz() const = 0;
    virtual void GerarCampos(TGerador& Gerador) = 0;
    static void EscreverAmbiente(TGerador& Gerador, const AnsiString& ID, TdcxTipoAmbiente tpAmb);
    // The CNPJ's digits, with an alert when they are no valid CNPJ.
    static void EscreverCNPJ(TGerador& Gerador, const AnsiString& ID, const AnsiString& CNPJ);
    // A number written as text, with an alert when it is not made of digits only.
    static void EscreverNumero(TGerador& Gerador, const AnsiString& ID, const AnsiString& Tag, int Min,
                               int Max, const AnsiString& Valor, const AnsiString& Descricao);

private:
    std::unique_ptr<TGerador> FGerador;
};

// The authorisation protocol of one NF-e, as the answers carry it in protNFe.
class TProtocoloNFe {
public:
    AnsiString Id;
    AnsiString chNFe;
    TDateTime dhRecbto;
    AnsiString nProt;
    AnsiString digVal;
    int cStat = 0;
    AnsiString xMotivo;
};
using TProtocoloNFeCollection = TOwnedCollection<TProtocoloNFe>;

// An answer document of an NF-e service: the fields at its top, those of its own kind, and the
// protocols it carries. Fields the answer does not have stay empty or zero.
class TRetornoServico {
public:
    // `GrupoDados`: the element inside the root that holds the fields, when they are not at the top.
    explicit TRetornoServico(AnsiString Raiz, AnsiString GrupoDados = "");
    virtual ~TRetornoServico();
    TRetornoServico(const TRetornoServico&) = delete;
    TRetornoServico& operator=(const TRetornoServico&) = delete;

    TLeitor& Leitor() { return *FLeitor; }
    AnsiString versao;
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString verAplic;
    int cStat = 0;
    AnsiString xMotivo;
    int cUF = 0;
    TDateTime dhRecbto;
    TDateTime dhResp;
    TProtocoloNFeCollection& protNFe() { return FprotNFe; }
    const TProtocoloNFeCollection& protNFe() const { return FprotNFe; }
    // The first protocol, or an empty one when the answer carries none.
    const TProtocoloNFe& PrimeiroProtocolo() const;

    // Reads Leitor().Arquivo; true when the root was found and read without error. Never raises:
    // what was read before a failure stays.
    bool InterpretarXML();

protected:
    // The fields of the answer's own kind, from the group that holds the common ones.
    virtual void LerCampos(TLeitor&) {}

private:
    AnsiString FRaiz;
    AnsiString FGrupoDados;
    std::unique_ptr<TLeitor> FLeitor;
    TProtocoloNFeCollection FprotNFe;
};
