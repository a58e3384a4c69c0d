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

constexpr int kDownloadDisponivel = 140;

AnsiString Campo(const std::string& Documento, const AnsiString& Tag) {
    return Trim(ConteudoEntre(Documento, "<" + Tag + ">", "</" + Tag + ">"));
}

// The issue date decides the folder only with EmissaoPathNFe; a missing or malformed one means today.
TDateTime Emissao(const std::string& Documento) {
    try {
        const AnsiString Texto = Campo(Documento, "dhEmi");
        return Texto.empty() ? TDateTime() : DataHoraDoConteudo(fcDataHora, Texto);
    } catch (const std::exception&) {
        return TDateTime();
    }
}

// The key of the invoice a document belongs to: the protocol's for procNFe, the first one otherwise.
AnsiString ChaveDoDocumento(const std::string& Documento, TDistributedKind Tipo) {
    return Tipo == dkProcNFe ? Campo(ConteudoEntre(Documento, "<protNFe", "</protNFe>"), "chNFe")
                             : Campo(Documento, "chNFe");
}

// The download folder of an invoice, chosen as the download service chooses it.
AnsiString InvoiceFolder(TVornNFe& Nfe, const AnsiString& Chave, const std::string& Documento) {
    return CaminhoComBarra(Nfe.Configuracoes().Arquivos().InvoiceDownloadFolder(Chave, Emissao(Documento)));
}

struct TDestino {
    AnsiString Pasta;
    AnsiString Nome;
    AnsiString Erro;  // why the document has no safe name
};

TDestino DestinoDoEvento(TVornNFe& Nfe, const std::string& Documento) {
    const AnsiString Id = ConteudoEntre(Documento, "<infEvento Id=\"", "\"");
    if (!IdDeEventoDeArquivo(Id))
        return {"", "", A("Id de evento inválido: ") + Id};
    bool ok = false;
    const TdcxTpEvento Tipo = TextoParaTpEvento(ok, Campo(Documento, "tpEvento"));
    const AnsiString Pasta = Nfe.Configuracoes().Arquivos().GetPathEvento(
        ok ? Tipo : teManifDestConfirmacao, SoDigitos(Campo(Documento, "CNPJ")), TDateTime());
    return {CaminhoComBarra(Pasta), SoDigitos(Id) + "-procEventoNFe.xml", ""};
}

TDestino Destino(TVornNFe& Nfe, const std::string& Documento, TDistributedKind Tipo) {
    if (Tipo == dkProcEventoNFe)
        return DestinoDoEvento(Nfe, Documento);
    const AnsiString Chave = ChaveDoDocumento(Documento, Tipo);
    if (!ChaveDeArquivo(Chave))
        return {"", "", A("Chave de acesso inválida: ") + Chave};
    const AnsiString Pasta = InvoiceFolder(Nfe, Chave, Documento);
    switch (Tipo) {
        case dkProcNFe:
            return {Pasta, InvoiceFileName(Chave), ""};
        case dkResNFe:
            return {Pasta + "Resumos/", Chave + "-resNFe.xml", ""};
        default: {
            const AnsiString Evento = Campo(Documento, "tpEvento");
            const AnsiString Sequencia = Campo(Documento, "nSeqEvento");
            if (Evento.size() != 6 || !TextoNumerico(Evento) || Sequencia.empty() || Sequencia.size() > 2 ||
                !TextoNumerico(Sequencia))
                return {"", "", A("Evento inválido no resumo: ") + Evento + "/" + Sequencia};
            return {Pasta + "Resumos/", Chave + "-" + Evento + "-" + Sequencia + "-resEvento.xml", ""};
        }
    }
}

void Registrar(TVornNFe& Nfe, const AnsiString& Texto) {
    bool Tratado = false;
    Nfe.FazerLog(Texto, Tratado);
}

}  // namespace

TDistributedKind KindOfDocument(const AnsiString& schema) {
    const AnsiString Nome = schema.substr(0, schema.find("_v"));
    if (Nome == "procNFe")
        return dkProcNFe;
    if (Nome == "procEventoNFe")
        return dkProcEventoNFe;
    if (Nome == "resNFe")
        return dkResNFe;
    if (Nome == "resEvento")
        return dkResEvento;
    return dkUnknown;
}

AnsiString SummaryInPlaceOfInvoice() {
    return A("Resumo da NF-e recebido: o XML completo só é entregue após a manifestação do destinatário");
}

void SaveDistributedDocuments(TVornNFe& Nfe, TRetDistDFeInt& Answer) {
    for (auto& Item : Answer.docZip()) {
        TDistributedDocument& Documento = *Item;
        if (Documento.Error.empty()) {
            const TDistributedKind Tipo = KindOfDocument(Documento.schema);
            const TDestino Alvo = Tipo == dkUnknown
                                      ? TDestino{"", "", "Schema desconhecido: " + Documento.schema}
                                      : Destino(Nfe, Documento.Document, Tipo);
            Documento.Error = Alvo.Erro;
            if (Alvo.Erro.empty()) {
                // A failure that a log handler marked as handled is still a document not saved.
                if (Nfe.Gravar(Alvo.Nome, RemoverTexto(DECLARACAO_UTF8, Documento.Document), Alvo.Pasta,
                               true))
                    Documento.FileName = Alvo.Pasta + Alvo.Nome;
                else
                    Documento.Error = A("Erro ao salvar ") + Alvo.Pasta + Alvo.Nome;
            }
        }
        if (!Documento.Error.empty())
            Registrar(Nfe, A("Documento não gravado: NSU ") + Documento.NSU + " - " + Documento.Error);
    }
}

bool DownloadThroughDistribution(TVornNFe& Nfe, AnsiString& Mensagem) {
    TDistribuicaoDFe& Distribuicao = Nfe.WebServices().DistribuicaoDFe();
    TNFeDownloadNFe& Download = Nfe.WebServices().NFeDownloadNFe();
    Download.Limpar();
    TRetDownloadNFe& Resultado = Download.RetornoDownload();
    TDownloadNFe& Pedido = Nfe.DownloadNFe().Download();

    for (const auto& Chave : Pedido.Chaves()) {
        TDistDFeInt& Consulta = Distribuicao.Pedido();
        Consulta.cUFAutor = Nfe.Configuracoes().WebServices().UFCodigo();
        Consulta.CNPJCPF = Pedido.CNPJ;
        Consulta.chNFe = Chave->chNFe;
        Consulta.NSU.clear();
        Consulta.ultNSU.clear();
        const bool ok = Distribuicao.Executar();

        const TRetDistDFeInt& Resposta = Distribuicao.RetDistDFeInt();
        Resultado.versao = Resposta.versao;
        Resultado.tpAmb = Resposta.tpAmb;
        Resultado.verAplic = Resposta.verAplic;
        Resultado.cStat = Resposta.cStat;
        Resultado.xMotivo = Resposta.xMotivo;
        Resultado.dhResp = Resposta.dhResp;
        if (!ok) {
            Mensagem = Distribuicao.Mensagem;
            return false;
        }

        TRetNFeCollectionItem& Item = Resultado.retNFe().Add();
        Item.chNFe = Chave->chNFe;
        Item.cStat = Resposta.cStat;
        Item.xMotivo = Resposta.xMotivo;
        for (const auto& Entregue : Resposta.docZip()) {
            const TDistributedKind Tipo = KindOfDocument(Entregue->schema);
            if (!Entregue->Error.empty()) {
                Item.cStat = TRetNFeCollectionItem::cStatUnreadable;
                Item.xMotivo = Entregue->Error;
            } else if (Tipo == dkProcNFe && !Entregue->FileName.empty()) {
                Item.cStat = kDownloadDisponivel;
                Item.procNFe = UTF8ParaAnsi(RemoverTexto(DECLARACAO_UTF8, Entregue->Document));
                Item.dhEmi = Emissao(Entregue->Document);
                break;
            } else if (Tipo == dkResNFe) {
                Item.SummaryOnly = true;
                Item.xMotivo = SummaryInPlaceOfInvoice();
                Registrar(Nfe, Item.chNFe + ": " + Item.xMotivo);
            }
        }
    }
    Mensagem = Resultado.xMotivo;
    return true;
}
