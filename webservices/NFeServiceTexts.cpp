/*
 * Formats the log texts shared by the services and holds two lookups they have in common: the
 * model named by a key, and the result elements of a receipt answer. The summary functions all go
 * through MontarLinhas, so placeholder filling and line ends are settled in one place. The
 * functions keep no state between calls.
 */
#include "webservices/NFeServiceTexts.h"

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"

AnsiString TextoDataHora(TDateTime DataHora) {
    // A default-constructed TDateTime stands for "no date" and gives an empty text instead of a
    // formatted zero date.
    return DataHora == TDateTime() ? AnsiString() : FormatarDataHora(DataHora, "dd/mm/yyyy hh:nn:ss");
}

AnsiString MontarLinhas(TLinhas Linhas) {
    AnsiString Texto;
    for (const auto& [Formato, Valor] : Linhas) {
        AnsiString Linha = Formato;
        // Only the first "%s" is filled, and the inserted value is not scanned again, so a "%s"
        // inside an answer's text stays as it is. "UF: %s " with 35 becomes "UF: 35 "; a format
        // without a placeholder is kept unchanged.
        if (const std::size_t p = Linha.find("%s"); p != AnsiString::npos)
            Linha.replace(p, 2, Valor);
        Texto += Linha + "\r\n";
    }
    return Texto;
}

AnsiString LinhasDeResumo(const AnsiString& versao, TdcxTipoAmbiente tpAmb, const AnsiString& verAplic,
                          int cStat, const AnsiString& xMotivo) {
    return MontarLinhas({{A("Versão Layout: %s "), versao},
                         {"Ambiente: %s ", TipoAmbienteParaTexto(tpAmb)},
                         {A("Versão Aplicativo: %s "), verAplic},
                         {A("Status Código: %s "), std::to_string(cStat)},
                         {A("Status Descrição: %s "), xMotivo}});
}

AnsiString LinhasDeResumo(const TRetornoServico& Retorno) {
    return LinhasDeResumo(Retorno.versao, Retorno.tpAmb, Retorno.verAplic, Retorno.cStat, Retorno.xMotivo);
}

AnsiString LinhaRecebimento(TDateTime DataHora) {
    return MontarLinhas({{"Recebimento: %s ", TextoDataHora(DataHora)}});
}

AnsiString TextoInoperante(const AnsiString& Servico) {
    return Servico + "\r\n- Inativo ou Inoperante tente novamente.";
}

AnsiString LinhasDoRecibo(const TRetConsReciNFe& Retorno, bool ComMensagem) {
    // The lines are listed here and not taken from LinhasDeResumo because the receipt stands
    // between the application version and the status.
    AnsiString Texto = MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                                     {"Ambiente: %s ", TipoAmbienteParaTexto(Retorno.tpAmb)},
                                     {A("Versão Aplicativo: %s "), Retorno.verAplic},
                                     {"Recibo: %s ", Retorno.nRec},
                                     {A("Status Código: %s "), std::to_string(Retorno.cStat)},
                                     {A("Status Descrição: %s "), Retorno.xMotivo},
                                     {"UF: %s ", std::to_string(Retorno.cUF)}});
    if (ComMensagem)
        Texto += MontarLinhas({{"cMsg: %s ", Retorno.cMsg}, {"xMsg: %s ", Retorno.xMsg}});
    return Texto;
}

AnsiString ModeloDaChaveOu(const AnsiString& Chave, const AnsiString& Padrao) {
    const AnsiString Modelo = ModeloDaChave(Chave);
    // Any model other than 65 or 55 gives Padrao, so callers choose what an unusable key means.
    return Modelo == "65" ? "NFCe" : Modelo == "55" ? "NFe" : Padrao;
}

// Filled during program start-up, so another file's static initialisers must not depend on it.
const std::vector<AnsiString> kResultadosDoRecibo = {"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult",
                                                     "nfeResultMsg", "nfeRetRecepcao2Result"};
