#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Text.h"

// Free helpers of the document layer. Every text is Windows-1252 unless the name says UTF-8.

// ---- Text ----------------------------------------------------------------------------------------

AnsiString SoDigitos(const AnsiString& texto);
AnsiString SoLetrasEDigitos(const AnsiString& texto);
// Not empty and made of 0-9 only.
bool TextoNumerico(const AnsiString& texto);
// Accented letters to their plain letter; other characters outside printable ASCII (except
// backspace, LF and CR) become blanks.
AnsiString RemoverAcentos(const AnsiString& texto);
AnsiString TrocarQuebrasDeLinha(const AnsiString& texto, const AnsiString& separador = ";");
// Left-pads up to `tamanho`; a longer text keeps its first `tamanho` characters.
AnsiString CompletarEsquerda(const AnsiString& texto, int tamanho, char caractere = ' ');
AnsiString ZerosEsquerda(const AnsiString& texto, int tamanho);
AnsiString ZerosEsquerda(std::int64_t numero, int tamanho);
// The last `tamanho` characters of the zero-padded number.
AnsiString NumeroComZeros(std::int64_t numero, int tamanho);
// 1-based position of the last occurrence of `trecho`; 0 when absent.
int UltimaPosicao(const AnsiString& trecho, const AnsiString& texto);
AnsiString RemoverTexto(const AnsiString& trecho, const AnsiString& texto);
AnsiString RemoverTags(const AnsiString& texto);
AnsiString TextoParaHex(const AnsiString& texto);
// A pair that is not hexadecimal gives a blank.
AnsiString HexParaTexto(const AnsiString& hex);
// Self-inverse: applying it twice with the same key restores the text.
AnsiString EmbaralharTexto(const AnsiString& texto, const AnsiString& chave);

// A secret held only scrambled in memory, with a key taken from the clock when it was stored.
class TTextoEmbaralhado {
public:
    TTextoEmbaralhado() = default;
    TTextoEmbaralhado(const TTextoEmbaralhado&) = default;
    TTextoEmbaralhado& operator=(const TTextoEmbaralhado&) = default;
    // The scrambled text and its key are overwritten, not just freed.
    ~TTextoEmbaralhado();
    AnsiString Texto() const { return EmbaralharTexto(FEmbaralhado, FChave); }
    const AnsiString& Embaralhado() const { return FEmbaralhado; }
    // Whether a key exists and the text scrambles to what is held.
    bool Igual(const AnsiString& texto) const {
        return !FChave.empty() && EmbaralharTexto(texto, FChave) == FEmbaralhado;
    }
    // Stores the text under a new key.
    void Guardar(const AnsiString& texto);

private:
    AnsiString FEmbaralhado;
    AnsiString FChave;
};
// Replaces `lista` with the items of the delimited text (quoted items may hold the delimiter; a
// doubled quote inside them is one quote).
void DividirTexto(const AnsiString& texto, std::vector<AnsiString>& lista, char aspas = '"',
                  char delimitador = ',');

// ---- XML strings ---------------------------------------------------------------------------------

AnsiString CodificarEntidades(const AnsiString& texto);
// With `emUTF8` the text is first converted from UTF-8 (kept as is when it cannot be).
AnsiString DecodificarEntidades(std::string_view texto, bool emUTF8);
// The answer reader's decoding: the five basic references and hexadecimal references, trimmed.
AnsiString DecodificarReferenciasXML(const AnsiString& texto);
AnsiString PrepararTextoXML(bool retirarEspacos, const AnsiString& texto, bool retirarAcentos,
                            bool trocarQuebras);
AnsiString ConteudoEntre(std::string_view texto, std::string_view inicio, std::string_view fim);
// Content of the element (tag name in any letter case, also with the prefix "NS2:"); with `comTags`
// the element itself. Empty when the element is absent.
AnsiString ConteudoDoElemento(const AnsiString& texto, const AnsiString& tag, bool comTags = false);
AnsiString ConteudoDaPrimeiraTag(const std::vector<AnsiString>& tags, const AnsiString& texto,
                                 bool comTags = false);
AnsiString ConteudoDaTag(const AnsiString& texto, const AnsiString& tag, bool ignorarCaixa = false);
AnsiString DeclaracaoXML(const AnsiString& texto);
AnsiString SemDeclaracaoXML(const AnsiString& texto);
bool XMLEmUTF8(const AnsiString& texto);
// UTF-8 text with a declaration; a text already declared as UTF-8 is returned unchanged.
std::string GarantirXMLUTF8(const AnsiString& texto);
std::string AnsiParaUTF8(const AnsiString& texto);
// The input unchanged when it cannot be converted.
AnsiString UTF8ParaAnsi(std::string_view texto);

// ---- Numbers and dates (never dependent on the process locale) ----------------------------------

// "0", "0.00", ... ; with `separadorMilhar` the mask starts with ",".
AnsiString MascaraDecimal(int casas, bool separadorMilhar = false);
// Mask characters: "0" (digit always written), "#" (digit written when needed), "." and ",".
// Rounds half away from zero; an empty mask gives the plain decimal text.
AnsiString FormatarNumero(double valor, const AnsiString& mascara = "", char separador = '.');
// "." and "," both read as the decimal separator. Raises std::invalid_argument when the text is no
// number.
double TextoParaNumero(const AnsiString& texto);
double TextoParaNumeroPadrao(const AnsiString& texto, double padrao);
// Mask letters (any case): d dd m mm yy yyyy h hh n nn s ss z zzz ("m" after an hour is minutes);
// text in quotes and any other character are written as they are.
AnsiString FormatarData(TDateTime data, const AnsiString& mascara = "");
AnsiString FormatarDataHora(TDateTime dataHora, const AnsiString& mascara = "");
AnsiString DataHoraXML(TDateTime dataHora);
// yyyymmddhhnnss; 0 when the text is no valid date-time.
TDateTime DataHoraCompactaParaData(const AnsiString& texto);

// ---- Files (paths use PathDelim, '/') ------------------------------------------------------------

AnsiString CaminhoComBarra(const AnsiString& caminho);
// Raises platform::FileNameError when the folder's name cannot be held in the component's text.
AnsiString PastaDoPrograma();
// Creates the folder with all missing parents; raises std::filesystem::filesystem_error naming it.
void CriarPastas(const AnsiString& pasta);
// Without `acrescentar` the file is replaced atomically (complete or absent) and durably (its folder is
// synced), through a hidden temporary beside it, created fresh for each save and removed when the save
// fails (one left by a killed save is removed by the next save of the file). Raises std::system_error
// when the file cannot be written.
void GravarTexto(const AnsiString& arquivo, const AnsiString& texto, bool acrescentar, bool quebraFinal);
// Replaces the file as GravarTexto does, whole or absent, but without syncing it or its folder: for copies
// nothing depends on, which a power cut may take and nobody misses.
void SaveWholeCopy(const AnsiString& arquivo, const AnsiString& texto);
// Replaces `lista` with the entries matching the mask's file part (* and ?), sorted by name. Raises
// platform::FileNameError for a matching name that the component's text cannot hold.
void ListarArquivos(const AnsiString& mascara, std::vector<AnsiString>& lista, bool comCaminho);

// ---- Time zone -----------------------------------------------------------------------------------

enum TTimeZoneModoDeteccao { tzSistema, tzDCX, tzManual };

class TTimeZoneConf {
public:
    TTimeZoneModoDeteccao ModoDeteccao() const { return FModoDeteccao; }
    void SetModoDeteccao(TTimeZoneModoDeteccao valor);
    const AnsiString& TimeZoneStr() const { return FTimeZoneStr; }
    // Raises EVornDFeException with the reason when a manual offset is malformed.
    void SetTimeZoneStr(const AnsiString& valor);
    // Copies both properties as they are.
    void Assign(const TTimeZoneConf& origem);

private:
    TTimeZoneModoDeteccao FModoDeteccao = tzSistema;
    AnsiString FTimeZoneStr;
};

// The process-wide configuration used when date-times are written.
TTimeZoneConf& ConfiguracaoFusoHorario();
// The system's current offset from UTC, e.g. "-03:00" ("+00:00" for UTC).
AnsiString DeslocamentoDoSistema();
AnsiString DeslocamentoFusoHorario(const AnsiString& sigla, TDateTime dataHora);
bool EmHorarioDeVerao(const AnsiString& sigla, TDateTime dataHora);
// Used by the daylight-saving rule.
TDateTime DomingoDePascoa(int ano);
TDateTime TercaDeCarnaval(int ano);
