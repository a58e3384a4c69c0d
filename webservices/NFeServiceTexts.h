#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "documents/dcxConsReciNFe.h"
#include "documents/dcxConversao.h"
#include "documents/dcxServicoNFe.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

// The summary lines and names that several NF-e services share.

AnsiString TextoDataHora(TDateTime DataHora);

// One line of a summary: the format's "%s" filled with the value, then CR LF.
using TLinhas = std::initializer_list<std::pair<AnsiString, AnsiString>>;

AnsiString MontarLinhas(TLinhas Linhas);

// The answer's summary lines that most services' logs start with.
AnsiString LinhasDeResumo(const AnsiString& versao, TdcxTipoAmbiente tpAmb, const AnsiString& verAplic,
                          int cStat, const AnsiString& xMotivo);

AnsiString LinhasDeResumo(const TRetornoServico& Retorno);

AnsiString LinhaRecebimento(TDateTime DataHora);

// The leading text of a failed call of a service that names itself.
AnsiString TextoInoperante(const AnsiString& Servico);

// The receipt query's summary: the lines of the polling service, or the first ones of them.
AnsiString LinhasDoRecibo(const TRetConsReciNFe& Retorno, bool ComMensagem);

// The model named by a key's model digits; another text when the key names none.
AnsiString ModeloDaChaveOu(const AnsiString& Chave, const AnsiString& Padrao);

// Where the receipt services' answers stand, in the order they are looked for.
extern const std::vector<AnsiString> kResultadosDoRecibo;
