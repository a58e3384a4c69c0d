/*
 * Answers what the services ask about a layout, namely its address, version and schema, by filling
 * in the configured model, state, environment and version and passing the question to the core.
 * Layouts are turned into service names on the way, because the core looks things up by name.
 */
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxConversaoNFe.h"
#include "nfe/VornNFe.h"

void TVornNFe::LerServicoDeParams(TLayoutServico Layout, double& Versao, AnsiString& URL) {
    TConfiguracoesNFe& configuracoes = Configuracoes();
    const AnsiString uf =
        ServiceAuthority(configuracoes.Geral().FormaEmissao(), configuracoes.WebServices().UF());
    // Versao goes in as the configured version and URL goes in empty; the lookup receives both by
    // reference and can replace them.
    Versao = VersaoDFParaNumero(configuracoes.Geral().VersaoDF);
    URL.clear();
    LerServicoDeParams(GetNomeModeloDFe(), uf, configuracoes.WebServices().Ambiente(),
                       LayoutParaServico(Layout), Versao, URL);
}

void TVornNFe::LerServicoDeParams(const AnsiString& ModeloDFe, const AnsiString& UF,
                                  TdcxTipoAmbiente TipoAmbiente, const AnsiString& NomeServico,
                                  double& Versao, AnsiString& URL) {
    // The class name in front is needed: the method is virtual, and a plain call would come back
    // here without end.
    TVornDFe::LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL);
}

AnsiString TVornNFe::LerVersaoDeParams(TLayoutServico Layout) {
    TConfiguracoesNFe& configuracoes = Configuracoes();
    const double versao = LerVersaoDeParams(GetNomeModeloDFe(), configuracoes.WebServices().UF(),
                                            configuracoes.WebServices().Ambiente(), LayoutParaServico(Layout),
                                            VersaoDFParaNumero(configuracoes.Geral().VersaoDF));
    // The number becomes text with two decimals, so 4 is given as 4.00.
    return FormatarNumero(versao, "0.00");
}

AnsiString TVornNFe::GetArquivoSchema(TLayoutServico Layout, double Versao) {
    const AnsiString nomeSchema = GetNomeSchema(LayoutParaServico(Layout));
    // A service without a known schema yields an empty path and no search is made.
    if (nomeSchema.empty())
        return "";
    AnsiString arquivo;
    LocalizarSchema(nomeSchema, Versao, arquivo);
    return arquivo;
}

AnsiString TVornNFe::GetNomeSchema(const AnsiString& NomeServico) {
    bool ok = false;
    const TLayoutServico layout = ServicoParaLayout(NomeServico, ok);
    // ServicoParaLayout reports an unknown name through ok, and its layout must not be used then.
    return ok ? SchemaParaTexto(LayoutParaSchema(layout)) : AnsiString();
}
