#pragma once

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornValidador.h"
#include "documents/dcxConsts.h"
#include "platform/Text.h"

// The authority's answers and the envelopes of the NF-e service tests.
namespace servicos_teste {

inline const AnsiString kPrefixoServico = "http://www.portalfiscal.inf.br/nfe/wsdl/";

inline AnsiString Campo(const AnsiString& Tag, const AnsiString& Valor) {
    return "<" + Tag + ">" + Valor + "</" + Tag + ">";
}

// An answer document: its root with versao and the NF-e namespace around the given fields.
inline AnsiString Documento(const AnsiString& Raiz, const AnsiString& Versao, const AnsiString& Campos) {
    return "<" + Raiz + " versao=\"" + Versao + "\" xmlns=\"" + NAME_SPACE + "\">" + Campos + "</" + Raiz +
           ">";
}

// The SOAP answer with the document inside the service's result element.
inline AnsiString RespostaSoap(const AnsiString& Elemento, const AnsiString& Documento) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><" +
           Elemento + " xmlns=\"" + kPrefixoServico + "Servico\">" + Documento + "</" + Elemento +
           "></soap:Body></soap:Envelope>";
}

// One authorisation protocol as the answers carry it.
inline AnsiString Protocolo(const AnsiString& Chave, int cStat, const AnsiString& nProt,
                            const AnsiString& xMotivo = "Autorizado o uso da NF-e") {
    return "<protNFe versao=\"3.10\"><infProt Id=\"ID" + nProt +
           "\"><tpAmb>2</tpAmb><verAplic>RS20150601</verAplic>" + Campo("chNFe", Chave) +
           "<dhRecbto>2015-06-05T09:01:00-03:00</dhRecbto>" + Campo("nProt", nProt) +
           "<digVal>q83+Bf1PtTvtyiZbV2sxq4ySIac=</digVal>" + Campo("cStat", std::to_string(cStat)) +
           Campo("xMotivo", xMotivo) + "</infProt></protNFe>";
}

// A valid access key of that state and model, issued by kCNPJ.
inline AnsiString ChaveDe(int cUF, const AnsiString& Modelo) {
    const AnsiString Chave43 =
        std::to_string(cUF) + "1506" + documentos_teste::kCNPJ + Modelo + "001000001234112345678";
    int Digito = 0;
    DigitoChaveAcesso(Chave43, Digito);
    return Chave43 + std::to_string(Digito);
}

// The envelope the services post: the header only when asked for, the data message in the body.
inline AnsiString Envelope(const AnsiString& Servico, const AnsiString& Cabecalho, const AnsiString& Corpo,
                           const AnsiString& DadosMsg) {
    const AnsiString Xmlns = " xmlns=\"" + Servico + "\">";
    return "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">" +
           (Cabecalho.empty()
                ? AnsiString()
                : "<soap12:Header><nfeCabecMsg" + Xmlns + Cabecalho + "</nfeCabecMsg></soap12:Header>") +
           "<soap12:Body><" + Corpo + Xmlns + DadosMsg + "</" + Corpo + "></soap12:Body></soap12:Envelope>";
}

}  // namespace servicos_teste
