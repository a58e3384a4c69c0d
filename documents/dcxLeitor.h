#pragma once

#include <array>
#include <string_view>

#include "documents/SharedText.h"
#include "documents/dcxGerador.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "platform/Variant.h"

// Takes values out of an XML answer by plain text search: groups are cut out by their start and end
// tags, fields and attributes are read from the group cut last. Groups are windows on the text of
// Arquivo, never copies of it.
class TLeitor {
public:
    SharedText Arquivo;  // the whole text to read
    SharedText Grupo;    // the group cut last; empty after an unsuccessful cut
    // Entry 0 holds Arquivo as of the last cut, entry n the last group cut at level n (1 to 9).
    std::array<SharedText, 10> NiveisGrupo;

    // Loads a text file into Arquivo with CR LF line breaks and a final CR LF. Raises
    // std::runtime_error when the file cannot be read.
    bool AbrirArquivo(const AnsiString& NomeArquivo);
    // Cuts the `Ocorrencia`-th group `TagInicio`...`TagFim` out of level `Nivel` - 1 and stores it as
    // level `Nivel` and Grupo. Empty, with the levels untouched, when there is no such group.
    const SharedText& ExtrairGrupo(int Nivel, const AnsiString& TagInicio, const AnsiString& TagFim = "",
                                   int Ocorrencia = 1);
    // The content of the first element `Tag` (any letter case) of Grupo, converted by kind; the empty
    // value of the kind when it is absent, or when `TagParada` comes first. Raises for fcBooleano and
    // for malformed dates and times.
    Variant LerCampo(TdcxFormatoCampo Tipo, const AnsiString& Tag, const AnsiString& TagParada = "");
    // CNPJ, or CPF when there is no CNPJ.
    AnsiString LerCampoCNPJCPF(const AnsiString& TagParada = "");
    // The decoded value of the first attribute `Nome` in Grupo (from `Tag` on, when given).
    AnsiString LerAtributo(const AnsiString& Nome, const AnsiString& Tag = "");

private:
    // Where the search for further occurrences of a group resumes: reading the items of a list one
    // occurrence after the other then goes once through the text, not once per item.
    struct Ocorrencias {
        SharedText Fonte;        // the level cut from
        AnsiString Fim;          // the end tag's name
        int Puladas = 0;         // groups skipped so far
        std::size_t Depois = 0;  // offset in Fonte just past the last one skipped
    };
    std::array<Ocorrencias, 10> FOcorrencias;

    std::size_t DepoisDasOcorrencias(int Nivel, std::string_view Fim, int Quantas);
    AnsiString LerTexto(const AnsiString& Tag, const AnsiString& TagParada);
};

// The content of a date or time field read by its kind, from the fixed character positions of the
// kind's form (what follows the form, such as a time-zone offset, is ignored); the zero date when the
// content is empty. Raises std::invalid_argument when those characters are no valid date or time, or when
// `Tipo` is no date or time kind.
TDateTime DataHoraDoConteudo(TdcxFormatoCampo Tipo, std::string_view Conteudo);
