/*
 * Downloads invoices by access key from the national environment and writes each delivered one to
 * disk. TratarResposta reads the answer twice: first as received, to save the invoices, then
 * decoded, as the answer the caller and the log see. The request belongs to the caller and is held
 * by reference, so it must outlive this object.
 */
#include "webservices/NFeDownloadNFe.h"

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "webservices/AnswerFileNames.h"
#include "webservices/NFeServiceTexts.h"

TNFeDownloadNFe::TNFeDownloadNFe(NFeServiceHost& AOwner, TDownloadNFe& ADownload)
    : TNFeWebService(AOwner), PedidoDownload(ADownload) {
    TNFeDownloadNFe::Limpar();
}

TNFeDownloadNFe::~TNFeDownloadNFe() = default;

void TNFeDownloadNFe::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stDownloadNFe, loDownload, "ped-down-nfe", "down-nfe");
    FRetornoDownload = std::make_unique<TRetDownloadNFe>();
}

// Always the national environment's service, whatever state or contingency is configured.
void TNFeDownloadNFe::DefinirURL() {
    LocalizarNoAmbienteNacional();
}

void TNFeDownloadNFe::DefinirServicoEAction() {
    DefinirServico("NfeDownloadNF", "/nfeDownloadNF");
}

void TNFeDownloadNFe::DefinirDadosMsg() {
    // The request is copied so that the configured environment does not overwrite the caller's
    // object.
    TDownloadNFe Pedido;
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.CNPJ = PedidoDownload.CNPJ;
    for (const auto& Chave : PedidoDownload.Chaves())
        Pedido.Chaves().Add().chNFe = Chave->chNFe;
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeDownloadNFe::TratarResposta() {
    const AnsiString ElementoResultado = "nfeDownloadNFResult";
    ConteudoResultado = ConteudoDoElemento(RespostaSoap, ElementoResultado);

    // The files keep the bytes as received; the caller reads the decoded answer.
    FRetornoDownload->Leitor().Arquivo = ConteudoResultado;
    // Saving happens inside this first pass, because the second one replaces the object that holds
    // the undecoded invoices.
    FRetornoDownload->InterpretarXML();
    for (const auto& Item : FRetornoDownload->retNFe()) {
        // Items are judged one by one: 140 is saved, an unreadable one is reported, and the rest
        // are passed over here and stay visible in the answer.
        if (Item->cStat == 140)
            GravarNFe(*Item);
        else if (Item->cStat == TRetNFeCollectionItem::cStatUnreadable)
            RegistrarMensagem(A("NF-e não gravada: ") + Item->chNFe + " - " + Item->xMotivo, false);
    }

    // A new object is used for the decoded text, so items of the first pass cannot mix with those
    // of the second.
    FRetornoDownload = std::make_unique<TRetDownloadNFe>();
    FRetornoDownload->Leitor().Arquivo = DecodificarEntidades(ConteudoResultado, true);
    FRetornoDownload->InterpretarXML();

    Mensagem = FRetornoDownload->xMotivo;
    // A cStat of 0 is taken as an answer that could not be read, and the message is then explained
    // from the expected element.
    if (FRetornoDownload->cStat == 0)
        ExplicarRespostaIlegivel(ElementoResultado);
    return FRetornoDownload->cStat == 139;
}

void TNFeDownloadNFe::GravarNFe(const TRetNFeCollectionItem& Item) {
    // The key comes from the answer and becomes a file name, so it must be exactly 44 digits. A
    // bad one skips this invoice only; the loop goes on with the next.
    if (!ChaveDeArquivo(Item.chNFe)) {
        RegistrarMensagem(A("Chave de acesso inválida na resposta, NF-e não gravada: ") + Item.chNFe, false);
        return;
    }
    FOwner.Gravar(InvoiceFileName(Item.chNFe), Item.procNFe, PastaDownload(Item), true);
}

AnsiString TNFeDownloadNFe::PastaDownload(const TRetNFeCollectionItem& Item) {
    return FConfiguracoesNFe.Arquivos().InvoiceDownloadFolder(Item.chNFe, Item.dhEmi);
}

AnsiString TNFeDownloadNFe::MontarTextoLog() {
    const TRetDownloadNFe& Retorno = *FRetornoDownload;
    return LinhasDeResumo(Retorno.versao, Retorno.tpAmb, Retorno.verAplic, Retorno.cStat, Retorno.xMotivo) +
           LinhaRecebimento(Retorno.dhResp);
}

AnsiString TNFeDownloadNFe::MontarTextoErro(const std::exception&) {
    return TextoInoperante("WebService Download de NF-e:");
}
