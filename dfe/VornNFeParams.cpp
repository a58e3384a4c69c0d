/*
 * Finds the address, version and schema file of an NF-e web service from the current settings. The
 * methods translate the layout into a service name and the settings into plain values, then pass
 * them to the general lookups.
 */
#include "dfe/VornNFe.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxConversaoNFe.h"

void TVornNFe::LerServicoDeParams(TLayoutServico Layout, double& Versao, AnsiString& URL) {
    TConfiguracoesNFe& configuracoes = Configuracoes();
    AnsiString uf = configuracoes.WebServices().UF();
    // In contingency the contingency authority serves every state.
    if (configuracoes.Geral().FormaEmissao() == teSVCAN)
        uf = "SVC-AN";
    else if (configuracoes.Geral().FormaEmissao() == teSVCRS)
        uf = "SVC-RS";
    // The configured version is the starting value handed to the lookup below.
    Versao = VersaoDFParaNumero(configuracoes.Geral().VersaoDF);
    URL.clear();
    LerServicoDeParams(GetNomeModeloDFe(), uf, configuracoes.WebServices().Ambiente(),
                       LayoutParaServico(Layout), Versao, URL);
}

AnsiString TVornNFe::LerVersaoDeParams(TLayoutServico Layout) {
    TConfiguracoesNFe& configuracoes = Configuracoes();
    const double versao = LerVersaoDeParams(GetNomeModeloDFe(), configuracoes.WebServices().UF(),
                                            configuracoes.WebServices().Ambiente(), LayoutParaServico(Layout),
                                            VersaoDFParaNumero(configuracoes.Geral().VersaoDF));
    // Two decimals are always written, so 3.1 reads "3.10".
    return FormatarNumero(versao, "0.00");
}

AnsiString TVornNFe::GetArquivoSchema(TLayoutServico Layout, double Versao) {
    const AnsiString nomeSchema = GetNomeSchema(LayoutParaServico(Layout));
    // Without a schema name there is no file to look for.
    if (nomeSchema.empty())
        return "";
    AnsiString arquivo;
    LocalizarSchema(nomeSchema, Versao, arquivo);
    return arquivo;
}

AnsiString TVornNFe::GetNomeSchema(const AnsiString& NomeServico) {
    bool ok = false;
    // An unknown service name leaves ok false and gives an empty name, on which GetArquivoSchema
    // stops.
    const TLayoutServico layout = ServicoParaLayout(NomeServico, ok);
    return ok ? SchemaParaTexto(LayoutParaSchema(layout)) : AnsiString();
}
