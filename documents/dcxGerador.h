#pragma once

#include <cstdint>
#include <vector>

#include "platform/Text.h"
#include "platform/Variant.h"

// How a field's value is written by TGerador and read back by TLeitor. The ordinals are stored, so the
// order is fixed.
enum TdcxFormatoCampo {
    fcTexto,
    fcInteiro,
    fcData,
    fcDataHora,
    fcDigitos,
    fcDecimal2,
    fcDecimal3,
    fcDecimal4,
    fcDecimal10,
    fcHora,
    fcDecimal6,
    fcDataCompacta,
    fcHoraCompacta,
    fcDataBR,
    fcDataHoraCompacta,
    fcBooleano
};

// The alert template of a writer, and of a configuration whose own template has no placeholder.
inline constexpr char FORMATO_ALERTA_PADRAO[] = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

class TGeradorOpcoes {
public:
    char DecimalChar = '.';
    bool SomenteValidar = false;  // check fields and form alerts, but write no field
    bool IdentarXML = false;
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    int TamanhoIdentacao = 3;
    bool SuprimirDecimais = false;          // whole decimal values without decimal part
    bool TagVaziaNoFormatoResumido = true;  // a required empty element as "<tag/>"
    AnsiString FormatoAlerta = FORMATO_ALERTA_PADRAO;
    int NivelIdentacao = 0;  // changed only by the group writer
};

// Appends groups and fields to one XML text, formatting each field by its kind and collecting alerts
// instead of failing on bad values. A TXT layout may be filled alongside.
class TGerador {
public:
    AnsiString ArquivoFormatoXML;
    AnsiString ArquivoFormatoTXT;
    std::vector<AnsiString> LayoutArquivoTXT;  // the TXT side is active only when it holds lines
    std::vector<AnsiString> ListaDeAlertas;    // never cleared by the writer
    AnsiString CaminhoTags;                    // "<tag>" of every open group, for alerts
    AnsiString IDNivel;                        // upper-cased ID of the last group opened or closed
    TGeradorOpcoes Opcoes;
    AnsiString Prefixo;  // held for documents; never added to a tag
    // "|item|item|" lists of tag beginnings.
    AnsiString TagsForaDoCaminho;
    AnsiString TagsSemRecuo;

    void EscreverTexto(const AnsiString& Texto);
    // `Tag` is the text between the angle brackets: a name with optional attributes to open, "/" and
    // the name to close.
    void EscreverGrupo(const AnsiString& Tag, const AnsiString& ID, bool Identar = true);
    // `Ocorrencias`: 0 optional, 1 required. `Min`/`Max`: allowed length of the written text.
    void EscreverCampo(TdcxFormatoCampo Tipo, const AnsiString& ID, const AnsiString& Tag, std::int16_t Min,
                       std::int16_t Max, int Ocorrencias, const Variant& Valor,
                       const AnsiString& Descricao = "", bool TratarTexto = true,
                       const AnsiString& Atributo = "");
    // Writes CPF for up to 11 digits, CNPJ otherwise.
    void EscreverCampoCNPJCPF(const AnsiString& IDCNPJ, const AnsiString& IDCPF, const AnsiString& Documento,
                              int Ocorrencia, bool CompletarZeros);
    // Adds an alert formed from Opcoes.FormatoAlerta unless `Alerta` is blank.
    void RegistrarAlerta(const AnsiString& ID, const AnsiString& Tag, const AnsiString& Descricao,
                         const AnsiString& Alerta);

    void PreencherCampoTXT(const AnsiString& Tag, const AnsiString& Valor);
    void ConcluirArquivoTXT(const AnsiString& Texto);

private:
    void EscreverLinha(const AnsiString& Linha);
    void AtualizarCaminhoTags(const AnsiString& Tag);
    void IncluirLinhasDoGrupoTXT();
};
