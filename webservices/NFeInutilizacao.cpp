/*
 * Requests the voiding of a number range and reads the answer. The caller fills the request, but
 * environment and state are overwritten from the configuration before signing, and status 102 is
 * the one answer that counts as success. When saving is on, the sent message and the received
 * result are also written to the voiding folder, under a prefix made of the digits of the
 * request's ID.
 */
#include "webservices/NFeInutilizacao.h"

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "webservices/NFeServiceTexts.h"

TNFeInutilizacao::TNFeInutilizacao(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TInutNFe>()) {
    TNFeInutilizacao::Limpar();
}

TNFeInutilizacao::~TNFeInutilizacao() = default;

void TNFeInutilizacao::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stInutilizacao, loInutilizacao, "ped-inu", "inu");
    // A reference obtained earlier from RetInutNFe() is invalid after this. FPedido is kept, so
    // the data the caller filled in survives.
    FRetorno = std::make_unique<TRetInutNFe>();
}

void TNFeInutilizacao::DefinirURL() {
    const int Modelo = FPedido->modelo;
    // Stops before an address is looked up: a modelo of 0 raises "Modelo Inválido: 0".
    if (Modelo != 55 && Modelo != 65)
        throw EVornNFeException(A("Modelo Inválido: ") + std::to_string(Modelo));
    LocalizarServico(Modelo == 65 ? "NFCe" : "NFe", FConfiguracoesNFe.WebServices().UF(),
                     FConfiguracoesNFe.WebServices().Ambiente());
}

void TNFeInutilizacao::DefinirServicoEAction() {
    // Layout 4.00 wins over the state check, which matters only for the other layouts.
    if (FConfiguracoesNFe.Geral().VersaoDF == ve400)
        DefinirServico("NFeInutilizacao4", "/nfeInutilizacaoNF");
    else if (NomeDoEstado29(FConfiguracoesNFe.WebServices().UFCodigo(), FPedido->modelo == 55))
        DefinirServico("NfeInutilizacao", "/NfeInutilizacao");
    else
        DefinirServico("NfeInutilizacao2");
}

void TNFeInutilizacao::DefinirDadosMsg() {
    // Both fields are part of the signed content, so they must be set before GerarPedido writes
    // the XML; changing them later would break the signature.
    FPedido->tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    FPedido->cUF = FConfiguracoesNFe.WebServices().UFCodigo();
    AssinarMensagem(GerarPedido(*FPedido), "inutNFe", "infInut",
                    A("Falha ao assinar Inutilização Nota Fiscal Eletrônica "));
    // The request travels inside the envelope, where a declaration has no place.
    DadosMsg = SemDeclaracaoXML(DadosMsg);
}

bool TNFeInutilizacao::TratarResposta() {
    LerResposta({"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"}, *FRetorno);
    return FRetorno->cStat == 102;
}

void TNFeInutilizacao::GravarCopia(const AnsiString& NomeArq, const AnsiString& Conteudo) {
    if (!FConfiguracoesNFe.Geral().Salvar)
        return;
    TArquivosConfNFe& Arquivos = FConfiguracoesNFe.Arquivos();
    // The CNPJ is passed on only when folders are separated by CNPJ, and then without punctuation.
    const AnsiString Pasta = Arquivos.GetPathInu(Arquivos.SepararPorCNPJ ? SoDigitos(FPedido->CNPJ) : "");
    FOwner.Gravar(MontarPrefixoArquivo() + "-" + NomeArq + ".xml", Conteudo, Pasta, true);
}

void TNFeInutilizacao::GravarPedido() {
    TNFeWebService::GravarPedido();
    GravarCopia(NomeArqEnvio, DadosMsg);
}

void TNFeInutilizacao::GravarResposta() {
    TNFeWebService::GravarResposta();
    GravarCopia(NomeArqResposta, ConteudoResultado);
}

AnsiString TNFeInutilizacao::MontarTextoLog() {
    const TRetInutNFe& Retorno = *FRetorno;
    return LinhasDeResumo(Retorno) + MontarLinhas({{"UF: %s ", std::to_string(Retorno.cUF)}}) +
           LinhaRecebimento(Retorno.dhRecbto);
}

AnsiString TNFeInutilizacao::MontarPrefixoArquivo() {
    return SoDigitos(FPedido->ID());
}
