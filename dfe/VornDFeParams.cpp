/*
 * Resolves a web service's address and layout version from the address-book text held in the
 * settings. The text is parsed on first use and kept, then a section named by model, state and
 * environment is searched, following its Usar entries to other sections until one yields an
 * address. The version asked for acts as a ceiling in both the address book and the schema folder,
 * and a schema version found there replaces the one from the address book. Versions travel through
 * in-out parameters, where 0 on return means that no versioned entry was matched.
 */
#include <algorithm>
#include <vector>

#include "dfe/VornDFe.h"
#include "dfe/VornDFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/StrUtils.h"

namespace {

// Versions go into key and file names with two decimals and a point, whatever the locale.
AnsiString TextoDaVersao(double versao) {
    return FormatarNumero(versao, "0.00");
}

// A version taken from a key or file name: "." or "," as the decimal separator; no number reads as 0.
double VersaoDoTexto(const AnsiString& texto) {
    return TextoParaNumeroPadrao(texto, 0);
}

AnsiString EntreAspas(const AnsiString& texto) {
    return "\"" + texto + "\"";
}

bool MenorSemCaixa(const AnsiString& a, const AnsiString& b) {
    return LowerCase(a) < LowerCase(b);
}

}  // namespace

// Passing false parses the settings' Params again even after an earlier read. Lines already in
// Params are used as they stand, and LerParams runs only when there are none.
void TVornDFe::LerParamsIni(bool ApenasSeNaoLido) {
    if (ApenasSeNaoLido && FParamsLidos)
        return;
    TWebServicesConf& webServices = Configuracoes().WebServices();
    if (webServices.Params.empty())
        webServices.LerParams();
    FArquivoServicos.SetStrings(webServices.Params);
    // Set last, so an exception while loading leaves the next call free to try again.
    FParamsLidos = true;
}

// A missing section leaves Versao as it came and URL empty. An existing section without a usable
// versioned key sets Versao to 0 and tries the key that is just NomeServico.
void TVornDFe::LerServicoDeParams(const AnsiString& Secao, const AnsiString& NomeServico, double& Versao,
                                  AnsiString& URL) {
    URL.clear();
    const double pedida = Versao;
    double achada = 0;
    LerParamsIni(true);
    if (!FArquivoServicos.SectionExists(Secao))
        return;

    const AnsiString prefixo = NomeServico + "_";
    AnsiString chave = prefixo + TextoDaVersao(pedida);
    if (!FArquivoServicos.ReadString(Secao, chave, "").empty())
        achada = pedida;

    if (achada == 0) {
        // The highest listed version not above the one asked for; the first in the text among equals.
        for (const AnsiString& nome : FArquivoServicos.ReadSection(Secao)) {
            if (!nome.starts_with(prefixo))
                continue;
            const double versao = VersaoDoTexto(nome.substr(prefixo.size()));
            // Asked for 4.00 with keys ending in 2.00, 3.10 and 5.00, this settles on 3.10. A
            // suffix that is not a number reads as 0 and cannot exceed the starting value of
            // achada.
            if (versao > achada && versao <= pedida) {
                achada = versao;
                chave = nome;
            }
        }
    }

    Versao = achada;
    URL = FArquivoServicos.ReadString(Secao, achada > 0 ? chave : NomeServico, "");
}

// Ends with a non-empty URL or an exception. Versao is assigned only at the end, so it keeps the
// caller's value when something is thrown.
void TVornDFe::LerServicoDeParams(const AnsiString& ModeloDFe, const AnsiString& UF,
                                  TdcxTipoAmbiente TipoAmbiente, const AnsiString& NomeServico,
                                  double& Versao, AnsiString& URL) {
    if (ModeloDFe.empty())
        throw EVornDFeException::Create(A("ModeloDFe não pode ser vazio"));
    if (UF.empty())
        throw EVornDFeException::Create(A("UF não pode ser vazia"));

    // For example "NFe_SP_H"; an environment other than taProducao gives H.
    AnsiString secao = ModeloDFe + "_" + UF + "_" + (TipoAmbiente == taProducao ? "P" : "H");
    double versaoServico = Versao;
    LerServicoDeParams(secao, NomeServico, versaoServico, URL);

    const AnsiString& recurso = Configuracoes().WebServices().ResourceName;
    std::vector<AnsiString> visitadas;
    while (URL.empty()) {
        if (!secao.empty()) {
            // Whole names: a section whose name merely occurs inside a visited one is no loop.
            if (std::any_of(visitadas.begin(), visitadas.end(),
                            [&](const AnsiString& visitada) { return SameText(visitada, secao); }))
                throw EVornDFeException::Create(A("Redirecionamento circular detectado: Sessão ") +
                                                EntreAspas(secao) + " no arquivo " + EntreAspas(recurso));
            visitadas.push_back(secao);
        }
        // A header without a name never counts: reached through an absent Usar, it would be asked
        // for its own empty Usar forever.
        if (secao.empty() || !FArquivoServicos.SectionExists(secao))
            throw EVornDFeException::Create(A("Sessão ") + EntreAspas(secao) +
                                            A(", não encontrada no arquivo ") + EntreAspas(recurso));
        secao = FArquivoServicos.ReadString(secao, "Usar", "");
        if (!secao.empty()) {
            // Each redirect starts again from the version asked for. The previous section may have
            // set versaoServico to 0, which as a ceiling would rule out all versioned keys in the
            // next one.
            versaoServico = Versao;
            LerServicoDeParams(secao, NomeServico, versaoServico, URL);
        }
    }

    // The installed schema files decide the version over the address book.
    const AnsiString nomeSchema = GetNomeSchema(NomeServico);
    if (!nomeSchema.empty()) {
        // The search starts from the caller's version, not the address book's. If it returns 0,
        // the address book's version stands.
        double versaoSchema = Versao;
        AnsiString arquivo;
        LocalizarSchema(nomeSchema, versaoSchema, arquivo);
        if (versaoSchema > 0)
            versaoServico = versaoSchema;
    }
    Versao = versaoServico;
}

// VersaoBase is a by-value copy that serves as the in-out argument, so the caller's variable is
// untouched.
double TVornDFe::LerVersaoDeParams(const AnsiString& ModeloDFe, const AnsiString& UF,
                                   TdcxTipoAmbiente TipoAmbiente, const AnsiString& NomeServico,
                                   double VersaoBase) {
    AnsiString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
    return VersaoBase;
}

AnsiString TVornDFe::LerURLDeParams(const AnsiString& ModeloDFe, const AnsiString& UF,
                                    TdcxTipoAmbiente TipoAmbiente, const AnsiString& NomeServico,
                                    double VersaoBase) {
    AnsiString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
    return url;
}

// The empty name makes LerServicoDeParams skip the schema search; a descendant overrides this to
// turn it on.
AnsiString TVornDFe::GetNomeSchema(const AnsiString&) {
    return "";
}

void TVornDFe::LocalizarSchema(const AnsiString& NomeSchema, double& Versao, AnsiString& ArquivoSchema) {
    if (NomeSchema.empty())
        return;

    const AnsiString pasta = Configuracoes().Arquivos().PathSchemas();
    if (FListaSchemas.empty()) {
        // The extension in any letter case, as the names are compared below.
        ListarArquivos(pasta + "*.[xX][sS][dD]", FListaSchemas, false);
        // With a fixed order, the strict comparison below picks the same file among equal
        // versions, such as "_v3.1" and "_v3.10", whatever order the folder was listed in.
        std::stable_sort(FListaSchemas.begin(), FListaSchemas.end(), MenorSemCaixa);
        if (FListaSchemas.empty())
            throw EVornDFeException::Create("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta);
    }

    ArquivoSchema.clear();
    double achada = 0;
    // Version 4 looks for the name followed by "_v4.00.xsd"; version 0 looks for the name with
    // just ".xsd".
    const AnsiString exato = NomeSchema + (Versao != 0 ? "_v" + TextoDaVersao(Versao) : "") + ".xsd";
    const auto igual = std::find_if(FListaSchemas.begin(), FListaSchemas.end(),
                                    [&](const AnsiString& entrada) { return SameText(entrada, exato); });
    if (igual != FListaSchemas.end()) {
        ArquivoSchema = *igual;
        achada = Versao;
    } else if (Versao > 0) {
        const AnsiString prefixo = NomeSchema + "_v";
        constexpr std::size_t extensao = 4;  // ".xsd"
        for (const AnsiString& entrada : FListaSchemas) {
            // The length check keeps the unsigned subtraction below from wrapping. For
            // "nfe_v3.10.xsd", 13 - 5 - 4 leaves the four characters "3.10".
            if (!entrada.starts_with(prefixo) || entrada.size() < prefixo.size() + extensao)
                continue;
            const double versao =
                VersaoDoTexto(entrada.substr(prefixo.size(), entrada.size() - prefixo.size() - extensao));
            if (versao > achada && versao <= Versao) {
                achada = versao;
                ArquivoSchema = entrada;
            }
        }
    }

    // Also 0 when an unversioned file matched, so ArquivoSchema, empty or not, tells whether a
    // file was found.
    Versao = achada;
    if (!ArquivoSchema.empty())
        ArquivoSchema = pasta + ArquivoSchema;
}
