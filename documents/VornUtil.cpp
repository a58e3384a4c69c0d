/*
 * Gives the component its common tools for Windows-1252 text, XML fragments, numbers, dates, files
 * and Brazilian time zones. Text is handled byte by byte and becomes UTF-8 only through the
 * explicit conversions. Numbers pass through Decimal and dates through one mask formatter, so the
 * public formatting methods differ mainly in the mask they pass. Whole files are written to a
 * locked temporary and renamed over the target, after a sweep of the folder for temporaries of
 * dead saves. The time-zone setting is a single object shared by the process, and the offset
 * methods read it.
 */
#include "documents/VornUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "documents/VornDFeException.h"
#include "documents/dcxConsts.h"
#include "platform/FileNames.h"
#include "platform/Secrets.h"
#include "platform/StrUtils.h"
#include "platform/TextSearch.h"

namespace {

bool EhDigito(char c) {
    return c >= '0' && c <= '9';
}
bool EhLetra(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
int ValorHex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A reference and the text it stands for.
struct Referencia {
    std::string_view nome;
    std::string_view texto;
};

// Replaces, in place, each listed reference found in one left-to-right pass, so produced characters
// are never decoded again. Every replacement is shorter than its reference, so what is written never
// overtakes what is still to be read. `hexadecimais` also decodes "&#x...;" two hex digits per character.
void DecodificarReferencias(AnsiString& texto, const std::vector<Referencia>& referencias,
                            bool hexadecimais) {
    std::size_t lido = 0;
    std::size_t escrito = 0;
    const auto escrever = [&](std::string_view trecho) {
        std::copy(trecho.begin(), trecho.end(), texto.begin() + escrito);
        escrito += trecho.size();
    };
    while (lido < texto.size()) {
        // Everything up to the next '&' is plain text and moves in one piece; without another '&'
        // this is the rest of the text.
        const std::size_t referencia = std::min(texto.find('&', lido), texto.size());
        // Until the first replacement both positions are equal and nothing has to move.
        if (escrito != lido)
            std::copy(texto.begin() + lido, texto.begin() + referencia, texto.begin() + escrito);
        escrito += referencia - lido;
        lido = referencia;
        if (lido == texto.size())
            break;
        const std::string_view resto = std::string_view(texto).substr(lido);
        const auto ref = std::find_if(referencias.begin(), referencias.end(),
                                      [&](const Referencia& r) { return resto.starts_with(r.nome); });
        if (ref != referencias.end()) {
            lido += ref->nome.size();
            escrever(ref->texto);
            continue;
        }
        if (hexadecimais && resto.starts_with("&#x")) {
            std::size_t fim = 3;
            while (fim < resto.size() && ValorHex(resto[fim]) >= 0)
                ++fim;
            // At least one digit and the closing ';' are needed, otherwise the text stays as it
            // is. "&#xE9;" gives the byte E9, and "&#x20AC;" gives the two bytes 20 and AC.
            if (fim > 3 && fim < resto.size() && resto[fim] == ';') {
                std::string hex(resto.substr(3, fim - 3));
                // An odd count gets a leading zero, so "&#xA;" is read as 0A.
                if (hex.size() % 2 != 0)
                    hex.insert(hex.begin(), '0');
                std::string bytes;
                for (std::size_t k = 0; k < hex.size(); k += 2)
                    bytes += static_cast<char>(ValorHex(hex[k]) * 16 + ValorHex(hex[k + 1]));
                lido += fim + 1;
                escrever(bytes);
                continue;
            }
        }
        // An '&' that starts no known reference is copied as it is. Moving on by one character is
        // also what lets the loop end.
        texto[escrito++] = texto[lido++];
    }
    texto.resize(escrito);
}

const std::vector<Referencia>& ReferenciasBasicas() {
    // Built once, at the first call; its views point to string literals, which live as long as the
    // program.
    static const std::vector<Referencia> referencias = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
    return referencias;
}

// Named letters as Windows-1252 bytes.
const std::vector<Referencia>& ReferenciasComLetras() {
    static const std::vector<Referencia> referencias = {
        {"&amp;", "&"},       {"&lt;", "<"},        {"&gt;", ">"},        {"&quot;", "\""},
        {"&#39;", "'"},       {"&aacute;", "\xE1"}, {"&Aacute;", "\xC1"}, {"&acirc;", "\xE2"},
        {"&Acirc;", "\xC2"},  {"&atilde;", "\xE3"}, {"&Atilde;", "\xC3"}, {"&agrave;", "\xE0"},
        {"&Agrave;", "\xC0"}, {"&eacute;", "\xE9"}, {"&Eacute;", "\xC9"}, {"&ecirc;", "\xEA"},
        {"&Ecirc;", "\xCA"},  {"&iacute;", "\xED"}, {"&Iacute;", "\xCD"}, {"&oacute;", "\xF3"},
        {"&Oacute;", "\xD3"}, {"&otilde;", "\xF5"}, {"&Otilde;", "\xD5"}, {"&ocirc;", "\xF4"},
        {"&Ocirc;", "\xD4"},  {"&uacute;", "\xFA"}, {"&Uacute;", "\xDA"}, {"&uuml;", "\xFC"},
        {"&Uuml;", "\xDC"},   {"&ccedil;", "\xE7"}, {"&Ccedil;", "\xC7"}, {"&apos;", "'"}};
    return referencias;
}

// Maps accented Windows-1252 letters to their plain letter, one byte for one byte, so lengths do
// not change. Backspace, line feed, carriage return and printable ASCII are kept; everything else,
// a tab included, becomes a blank.
char SemAcento(unsigned char c) {
    if (c >= 192 && c <= 196)
        return 'A';
    if (c == 199)
        return 'C';
    if (c >= 200 && c <= 203)
        return 'E';
    if (c >= 204 && c <= 207)
        return 'I';
    if (c == 209)
        return 'N';
    if (c >= 210 && c <= 214)
        return 'O';
    if (c >= 217 && c <= 220)
        return 'U';
    if (c >= 224 && c <= 228)
        return 'a';
    if (c == 231)
        return 'c';
    if (c >= 232 && c <= 235)
        return 'e';
    if (c >= 236 && c <= 239)
        return 'i';
    if (c == 241)
        return 'n';
    if (c >= 242 && c <= 246)
        return 'o';
    if (c >= 249 && c <= 252)
        return 'u';
    if (c == 8 || c == '\n' || c == '\r' || (c >= 32 && c <= 126))
        return static_cast<char>(c);
    return ' ';
}

// ---- numbers ----

// A finite value as its 15 significant decimal digits and the position of the decimal point
// (digits "123", ponto 1 = 1.23), the precision the component's texts have always used.
struct Decimal {
    bool negativo = false;
    std::string digitos;
    int ponto = 0;
};

Decimal ParaDecimal(double valor) {
    std::array<char, 40> buf{};
    // One digit before the point and 14 after it make the 15 significant digits. Needs a finite
    // value: FormatarNumero answers NaN and infinity before it comes here.
    std::snprintf(buf.data(), buf.size(), "%.14e", valor);
    const std::string_view s(buf.data());
    Decimal d;
    std::size_t i = 0;
    if (s[i] == '-')
        d.negativo = true, ++i;
    const std::size_t e = s.find('e');
    // Only digits are taken, so the decimal separator of the current locale does not matter.
    for (; i < e; ++i)
        if (EhDigito(s[i]))
            d.digitos += s[i];
    int expoente = 0;
    // from_chars accepts no '+', so it is stepped over. 0.05 is written with e-02, which makes
    // ponto -1.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), expoente);
    d.ponto = expoente + 1;
    return d;
}

// Digits of the value with exactly `casas` decimal places, rounded half away from zero.
std::string Arredondar(const Decimal& d, int casas, std::string& inteiros) {
    // Digits covering positions from 10^(ponto-1) down to 10^-casas.
    std::string todos = d.digitos;
    int ponto = d.ponto;
    // A value below 1 gets leading zeros until one digit stands before the point: 0.05 has ponto
    // -1, gets two zeros and becomes "005...", read as 0.05.
    if (ponto < 1) {
        todos.insert(0, static_cast<std::size_t>(1 - ponto), '0');
        ponto = 1;
    }
    const std::size_t manter = static_cast<std::size_t>(ponto + casas);
    if (todos.size() < manter)
        todos.append(manter - todos.size(), '0');
    // Decides on the decimal digits and not on the binary value, so 1.005 with two places becomes
    // 1.01. The sign plays no part, hence rounding away from zero.
    const bool arredondaParaCima = todos.size() > manter && todos[manter] >= '5';
    todos.resize(manter);
    if (arredondaParaCima) {
        std::size_t k = todos.size();
        // The carry runs left through the nines.
        while (k > 0 && todos[k - 1] == '9')
            todos[--k] = '0';
        // All digits were nines and the number grows by one place: 9.99 with one place goes from
        // "99" to "100", and ponto from 1 to 2, which reads 10.0.
        if (k == 0) {
            todos.insert(todos.begin(), '1');
            ++ponto;
        } else {
            ++todos[k - 1];
        }
    }
    inteiros = todos.substr(0, static_cast<std::size_t>(ponto));
    return todos.substr(static_cast<std::size_t>(ponto));
}

AnsiString TextoDoNumero(const Decimal& d, int casasMinimas, int casasMaximas, std::size_t inteirosMinimos,
                         char separador) {
    std::string inteiros;
    std::string decimais = Arredondar(d, casasMaximas, inteiros);
    while (static_cast<int>(decimais.size()) > casasMinimas && decimais.back() == '0')
        decimais.pop_back();
    const auto primeiroSignificativo = inteiros.find_first_not_of('0');
    inteiros =
        primeiroSignificativo == std::string::npos ? std::string() : inteiros.substr(primeiroSignificativo);
    if (inteiros.size() < inteirosMinimos)
        inteiros.insert(0, inteirosMinimos - inteiros.size(), '0');
    // Looks at the rounded digits, so -0.001 with two places reads "0.00" and not "-0.00".
    const bool zero = inteiros.find_first_not_of('0') == std::string::npos &&
                      decimais.find_first_not_of('0') == std::string::npos;
    AnsiString texto = d.negativo && !zero ? "-" : "";
    texto += inteiros;
    if (!decimais.empty())
        texto += separador + decimais;
    // Zero with no required digit on either side would otherwise give an empty text.
    return texto.empty() ? AnsiString("0") : texto;
}

// ---- dates ----

AnsiString ComZeros(int valor, int tamanho) {
    std::array<char, 24> buf{};
    std::snprintf(buf.data(), buf.size(), "%0*d", tamanho, valor);
    return buf.data();
}

AnsiString DoisDigitos(int valor) {
    return ComZeros(valor, 2);
}

// Reads the mask as runs of one letter, in either case, and the length of the run chooses between
// plain and padded values. Letters without a meaning, and all other characters, are copied.
AnsiString FormatarComMascara(TDateTime dataHora, const AnsiString& mascara) {
    int ano, mes, dia, hora, minuto, segundo, milissegundo;
    DecodeDateTime(dataHora, ano, mes, dia, hora, minuto, segundo, milissegundo);
    AnsiString resultado;
    // 'm' is the month, except when the last letter run was the hour: "dd/mm" gives the month and
    // "hh:mm" the minutes.
    bool depoisDeHora = false;
    std::size_t i = 0;
    while (i < mascara.size()) {
        const char c = mascara[i];
        const char letra = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (c == '"' || c == '\'') {
            // Text between a pair of equal quotes is copied without being read as a mask; without
            // a closing quote it runs to the end.
            const std::size_t fim = mascara.find(c, i + 1);
            const std::size_t ate = fim == AnsiString::npos ? mascara.size() : fim;
            resultado.append(mascara, i + 1, ate - i - 1);
            i = ate == mascara.size() ? ate : ate + 1;
            continue;
        }
        std::size_t n = 1;
        while (i + n < mascara.size() && (mascara[i + n] | 0x20) == letra && EhLetra(c))
            ++n;
        switch (letra) {
            case 'd':
                resultado += n >= 2 ? DoisDigitos(dia) : std::to_string(dia);
                break;
            case 'm':
                if (depoisDeHora)
                    resultado += n >= 2 ? DoisDigitos(minuto) : std::to_string(minuto);
                else
                    resultado += n >= 2 ? DoisDigitos(mes) : std::to_string(mes);
                break;
            case 'y':
                // Three or more letters give the four-digit year, fewer give its last two digits.
                resultado += n >= 3 ? ComZeros(ano, 4) : DoisDigitos(ano % 100);
                break;
            case 'h':
                resultado += n >= 2 ? DoisDigitos(hora) : std::to_string(hora);
                break;
            case 'n':
                resultado += n >= 2 ? DoisDigitos(minuto) : std::to_string(minuto);
                break;
            case 's':
                resultado += n >= 2 ? DoisDigitos(segundo) : std::to_string(segundo);
                break;
            case 'z':
                resultado += n >= 3 ? ComZeros(milissegundo, 3) : std::to_string(milissegundo);
                break;
            default:
                resultado.append(mascara, i, n);
                break;
        }
        // Separators leave the state alone, so the ':' in "hh:mm" does not hide the hour. Any
        // other letter run ends it.
        if (EhLetra(c))
            depoisDeHora = letra == 'h';
        i += n;
    }
    return resultado;
}

bool LerInteiro(std::string_view texto, int& valor) {
    // from_chars would accept a minus sign, so only digits are let through. A number too large for
    // int gives false as well.
    if (texto.empty() || !std::all_of(texto.begin(), texto.end(), EhDigito))
        return false;
    return std::from_chars(texto.data(), texto.data() + texto.size(), valor).ec == std::errc();
}

// ---- time zone ----

AnsiString TextoDoDeslocamento(long minutosAEste) {
    // Splits the magnitude and adds the sign afterwards: -210 minutes must read "-03:30", while
    // dividing the negative value would give two negative parts.
    const long absoluto = minutosAEste < 0 ? -minutosAEste : minutosAEste;
    return AnsiString(minutosAEste < 0 ? "-" : "+") + DoisDigitos(static_cast<int>(absoluto / 60)) + ":" +
           DoisDigitos(static_cast<int>(absoluto % 60));
}

// DayOfWeek 1 is Sunday. The first Sunday of the month plus 14 days is the third: 1 October 2017
// is a Sunday, so the result is the 15th.
TDateTime TerceiroDomingo(int ano, int mes) {
    TDateTime dia = EncodeDate(ano, mes, 1);
    while (DayOfWeek(dia) != 1)
        dia = dia + 1;
    return dia + 14;
}

TDateTime InicioDoHorarioDeVerao(int ano) {
    return TerceiroDomingo(ano, 10);
}

// The season ends on the third Sunday of February, a week later when that is carnival Sunday.
TDateTime FimDoHorarioDeVerao(int ano) {
    const TDateTime fim = TerceiroDomingo(ano, 2);
    // Carnival Sunday is two days before the Tuesday. In 2015 both fall on 15 February, so the
    // season ends on the 22nd.
    return TercaDeCarnaval(ano) - 2 == fim ? fim + 7 : fim;
}

bool Contem(std::initializer_list<std::string_view> siglas, const AnsiString& sigla) {
    return std::find(siglas.begin(), siglas.end(), sigla) != siglas.end();
}

bool SiglaComHorarioDeVerao(const AnsiString& sigla) {
    return Contem({"MT", "MS", "GO", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"}, sigla);
}

}  // namespace

// ---- Text ----------------------------------------------------------------------------------------

AnsiString SoDigitos(const AnsiString& texto) {
    AnsiString resultado;
    std::copy_if(texto.begin(), texto.end(), std::back_inserter(resultado), EhDigito);
    return resultado;
}

// Accented letters are dropped, not replaced: "São João" gives "SoJoo".
AnsiString SoLetrasEDigitos(const AnsiString& texto) {
    AnsiString resultado;
    std::copy_if(texto.begin(), texto.end(), std::back_inserter(resultado),
                 [](char c) { return EhDigito(c) || EhLetra(c); });
    return resultado;
}

// Empty text is not numeric, and neither is one with a sign, a blank or a separator.
bool TextoNumerico(const AnsiString& texto) {
    return !texto.empty() && std::all_of(texto.begin(), texto.end(), EhDigito);
}

AnsiString RemoverAcentos(const AnsiString& texto) {
    AnsiString resultado = texto;
    for (char& c : resultado)
        c = SemAcento(static_cast<unsigned char>(c));
    return resultado;
}

AnsiString TrocarQuebrasDeLinha(const AnsiString& texto, const AnsiString& separador) {
    if (Trim(texto).empty())
        return texto;
    // Pairs are reduced first, so that CR LF gives one separator and not two: with ";" the text
    // "a\r\nb\rc" becomes "a;b;c".
    AnsiString resultado = StringReplaceAll(texto, "\r\n", "\n");
    if (separador != "\n")
        resultado = StringReplaceAll(resultado, "\n", separador);
    if (separador != "\r")
        resultado = StringReplaceAll(resultado, "\r", separador);
    return resultado;
}

// A text longer than tamanho loses its end: "12345" in 3 gives "123". A tamanho of zero or less
// gives an empty text.
AnsiString CompletarEsquerda(const AnsiString& texto, int tamanho, char caractere) {
    const std::size_t alvo = tamanho > 0 ? static_cast<std::size_t>(tamanho) : 0;
    if (texto.size() >= alvo)
        return texto.substr(0, alvo);
    return AnsiString(alvo - texto.size(), caractere) + texto;
}

AnsiString ZerosEsquerda(const AnsiString& texto, int tamanho) {
    return CompletarEsquerda(Trim(texto), tamanho, '0');
}

AnsiString ZerosEsquerda(std::int64_t numero, int tamanho) {
    return ZerosEsquerda(std::to_string(numero), tamanho);
}

// Unlike ZerosEsquerda, a number that is too long keeps its last digits: 12345 in 3 gives "345".
AnsiString NumeroComZeros(std::int64_t numero, int tamanho) {
    if (tamanho <= 0)
        return {};
    const AnsiString texto = AnsiString(static_cast<std::size_t>(tamanho), '0') + std::to_string(numero);
    return texto.substr(texto.size() - static_cast<std::size_t>(tamanho));
}

// Counts from 1, so that 0 can mean not found: "b" in "abcb" gives 4.
int UltimaPosicao(const AnsiString& trecho, const AnsiString& texto) {
    if (trecho.empty())
        return 0;
    const std::size_t pos = texto.rfind(trecho);
    return pos == AnsiString::npos ? 0 : static_cast<int>(pos) + 1;
}

AnsiString RemoverTexto(const AnsiString& trecho, const AnsiString& texto) {
    return StringReplaceAll(texto, trecho, "");
}

AnsiString RemoverTags(const AnsiString& texto) {
    AnsiString resultado;
    for (const char c : texto) {
        // Each '>' removes what was kept since the nearest '<' before it, so "a<b>c" gives "ac". A
        // '>' with no '<' before it is ordinary text.
        const std::size_t abertura = c == '>' ? resultado.rfind('<') : AnsiString::npos;
        if (abertura != AnsiString::npos)
            resultado.erase(abertura);
        else
            resultado += c;
    }
    return resultado;
}

AnsiString TextoParaHex(const AnsiString& texto) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    AnsiString resultado;
    resultado.reserve(texto.size() * 2);
    for (const char c : texto) {
        // Made unsigned first, since a byte above 7F could be negative as a char and give an index
        // outside the table.
        const auto byte = static_cast<unsigned char>(c);
        resultado += kHex[byte >> 4];
        resultado += kHex[byte & 0x0F];
    }
    return resultado;
}

AnsiString HexParaTexto(const AnsiString& hex) {
    AnsiString resultado;
    // Takes the digits in pairs and ignores a last single one. A pair with a character that is no
    // hex digit becomes a blank, so the positions of the others hold.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int alto = ValorHex(hex[i]);
        const int baixo = ValorHex(hex[i + 1]);
        resultado += alto < 0 || baixo < 0 ? ' ' : static_cast<char>(alto * 16 + baixo);
    }
    return resultado;
}

// XORs the text with the repeated key, so a second pass with the same key gives the text back,
// provided it holds no NUL byte. An empty key changes nothing.
AnsiString EmbaralharTexto(const AnsiString& texto, const AnsiString& chave) {
    if (chave.empty())
        return texto;
    AnsiString resultado = texto;
    for (std::size_t i = 0; i < resultado.size(); ++i) {
        const char k = chave[i % chave.size()];
        // A byte equal to its key byte would turn into NUL; it is left as it is, and the second
        // pass leaves it again.
        if (resultado[i] != k)
            resultado[i] = static_cast<char>(resultado[i] ^ k);
    }
    return resultado;
}

void TTextoEmbaralhado::Guardar(const AnsiString& texto) {
    // A fresh key taken from the clock.
    platform::ReplaceSecret(FChave, FormatarDataHora(Now(), "hhnnsszzz"));
    AnsiString embaralhado = EmbaralharTexto(texto, FChave);
    platform::ReplaceSecret(FEmbaralhado, embaralhado);
    platform::WipeSecret(embaralhado);
}

TTextoEmbaralhado::~TTextoEmbaralhado() {
    platform::WipeSecret(FEmbaralhado);
    platform::WipeSecret(FChave);
}

// Splits at the delimiter, which loses its meaning inside quotes: with ';' and '"' the text
// a;"b;c"; gives a, then b;c, then an empty item. Blanks before an item are skipped, while those
// at the end of an unquoted item stay. Empty text gives an empty list.
void DividirTexto(const AnsiString& texto, std::vector<AnsiString>& lista, char aspas, char delimitador) {
    lista.clear();
    std::size_t i = 0;
    const auto pularBrancos = [&] {
        while (i < texto.size() && IsBlankOrControl(texto[i]))
            ++i;
    };
    pularBrancos();
    while (i < texto.size()) {
        AnsiString item;
        if (texto[i] == aspas) {
            // A doubled quote inside a quoted item stands for one quote.
            for (++i; i < texto.size(); ++i) {
                if (texto[i] != aspas)
                    item += texto[i];
                else if (i + 1 < texto.size() && texto[i + 1] == aspas)
                    item += texto[++i];
                else
                    break;
            }
            // Steps over the closing quote, which is missing when the text ended inside the
            // quotes.
            if (i < texto.size())
                ++i;
            pularBrancos();
        } else {
            const std::size_t fim = std::min(texto.find(delimitador, i), texto.size());
            item = texto.substr(i, fim - i);
            i = fim;
        }
        lista.push_back(item);
        if (i < texto.size() && texto[i] == delimitador) {
            ++i;
            pularBrancos();
            // A delimiter at the very end announces one more item, which is empty. The loop would
            // stop without adding it.
            if (i >= texto.size())
                lista.emplace_back();
        }
    }
}

// ---- XML strings ---------------------------------------------------------------------------------

AnsiString CodificarEntidades(const AnsiString& texto) {
    // '&' must come first, or the '&' of the entities produced by the other steps would be encoded
    // again.
    AnsiString resultado = StringReplaceAll(texto, "&", "&amp;");
    resultado = StringReplaceAll(resultado, "<", "&lt;");
    resultado = StringReplaceAll(resultado, ">", "&gt;");
    resultado = StringReplaceAll(resultado, "\"", "&quot;");
    return StringReplaceAll(resultado, "'", "&#39;");
}

AnsiString DecodificarEntidades(std::string_view texto, bool emUTF8) {
    // One copy of the text, decoded in place: answers may be tens of megabytes.
    AnsiString resultado = emUTF8 ? UTF8ParaAnsi(texto) : AnsiString(texto);
    DecodificarReferencias(resultado, ReferenciasComLetras(), false);
    return resultado;
}

AnsiString DecodificarReferenciasXML(const AnsiString& texto) {
    AnsiString resultado = texto;
    // Only the five basic references and the hexadecimal ones are decoded here; named letters stay
    // as they are.
    DecodificarReferencias(resultado, ReferenciasBasicas(), true);
    return Trim(resultado);
}

// Accents go first, then the entities are written, blanks are joined and line breaks become ";".
// Trimming comes last, so a break at the end of the text has already become a ";" and stays.
AnsiString PrepararTextoXML(bool retirarEspacos, const AnsiString& texto, bool retirarAcentos,
                            bool trocarQuebras) {
    AnsiString resultado = CodificarEntidades(retirarAcentos ? RemoverAcentos(texto) : texto);
    if (retirarEspacos) {
        // One pass may leave pairs behind, as four blanks become two, so it repeats until none is
        // left.
        while (resultado.find("  ") != AnsiString::npos)
            resultado = StringReplaceAll(resultado, "  ", " ");
    }
    if (trocarQuebras)
        resultado = TrocarQuebrasDeLinha(resultado, ";");
    return Trim(resultado);
}

AnsiString ConteudoEntre(std::string_view texto, std::string_view inicio, std::string_view fim) {
    const std::size_t posInicio = platform::FindText(texto, inicio);
    if (posInicio == AnsiString::npos)
        return {};
    const std::size_t depois = posInicio + inicio.size();
    // The end mark is sought only after the start mark, so an earlier one does not count. If
    // either is missing the result is empty.
    const std::size_t posFim = platform::FindText(texto, fim, depois);
    if (posFim == AnsiString::npos)
        return {};
    return AnsiString(texto.substr(depois, posFim - depois));
}

AnsiString ConteudoDoElemento(const AnsiString& texto, const AnsiString& tag, bool comTags) {
    // Tags in any letter case, found without an upper-case copy of answers of megabytes.
    const auto achar = [&](const AnsiString& alvo, std::size_t de = 0) {
        return platform::FindTextIgnoringCase(texto, alvo, de);
    };
    const auto cortar = [&](std::size_t de, std::size_t ate) {
        return de != AnsiString::npos && ate != AnsiString::npos && ate > de ? texto.substr(de, ate - de)
                                                                             : AnsiString();
    };
    if (comTags) {
        // Sought without the '>', so that a start tag with attributes is found too.
        std::size_t inicio = achar("<" + tag);
        AnsiString fechamento = "</" + tag + ">";
        if (inicio == AnsiString::npos) {
            // Second try with the NS2 prefix; the end tag then has to carry it as well.
            inicio = achar("<NS2:" + tag);
            fechamento = "</NS2:" + tag + ">";
        }
        if (inicio == AnsiString::npos)
            return {};
        const std::size_t fim = achar(fechamento, inicio);
        return cortar(inicio, fim == AnsiString::npos ? fim : fim + fechamento.size());
    }
    // Content start: after the ">" closing the start tag; end: at the "<" before "/" + name.
    const auto limites = [&](const AnsiString& nomeBuscado, std::size_t& inicio, std::size_t& fim) {
        const std::size_t abertura = achar("<" + nomeBuscado);
        const std::size_t fechaAbertura =
            abertura == AnsiString::npos ? AnsiString::npos : texto.find('>', abertura);
        inicio = fechaAbertura == AnsiString::npos ? AnsiString::npos : fechaAbertura + 1;
        const std::size_t barra = achar("/" + nomeBuscado);
        // Steps back from the '/' to its '<'. In "<a>x</a>" the content starts at 3, the '/' is at
        // 5 and the end is 4, which leaves "x".
        fim = barra == AnsiString::npos || barra == 0 ? AnsiString::npos : barra - 1;
        return inicio != AnsiString::npos && fim != AnsiString::npos;
    };
    std::size_t inicio, fim;
    if (!limites(tag, inicio, fim) && !limites("NS2:" + tag, inicio, fim))
        return {};
    // If the end found lies before the start, cortar returns an empty text.
    return cortar(inicio, fim);
}

// The order of tags is their priority: the first one with content that is not blank wins, and the
// others are not searched.
AnsiString ConteudoDaPrimeiraTag(const std::vector<AnsiString>& tags, const AnsiString& texto, bool comTags) {
    for (const AnsiString& tag : tags) {
        AnsiString conteudo = Trim(ConteudoDoElemento(texto, tag, comTags));
        if (!conteudo.empty())
            return conteudo;
    }
    return {};
}

AnsiString ConteudoDaTag(const AnsiString& texto, const AnsiString& tag, bool ignorarCaixa) {
    const auto achar = [&](const AnsiString& alvo, std::size_t de = 0) {
        return ignorarCaixa ? platform::FindTextIgnoringCase(texto, alvo, de)
                            : platform::FindText(texto, alvo, de);
    };
    // Sought with its '>', so only a start tag without attributes matches, unlike in
    // ConteudoDoElemento.
    const AnsiString abertura = "<" + tag + ">";
    const std::size_t posAbertura = achar(abertura);
    if (posAbertura == AnsiString::npos)
        return {};
    const std::size_t inicio = posAbertura + abertura.size();
    const std::size_t fim = achar("</" + tag + ">", inicio);
    // Without an end tag the content runs up to the last character but one.
    const std::size_t ate = fim != AnsiString::npos ? fim : texto.empty() ? 0 : texto.size() - 1;
    return ate > inicio ? texto.substr(inicio, ate - inicio) : AnsiString();
}

AnsiString DeclaracaoXML(const AnsiString& texto) {
    const std::size_t inicio = texto.find("<?");
    if (inicio == AnsiString::npos)
        return {};
    // Starts behind "<?", so that the '?' of "<?>" cannot serve as both the opening and the
    // closing one.
    const std::size_t fim = texto.find("?>", inicio + 2);
    if (fim == AnsiString::npos)
        return {};
    return texto.substr(inicio, fim + 2 - inicio);
}

AnsiString SemDeclaracaoXML(const AnsiString& texto) {
    const AnsiString declaracao = DeclaracaoXML(texto);
    if (declaracao.empty())
        return texto;
    AnsiString resultado = texto;
    // Removes the first occurrence only; the rest of the text stays, including any line break
    // after the declaration.
    return resultado.erase(texto.find(declaracao), declaracao.size());
}

bool XMLEmUTF8(const AnsiString& texto) {
    // Only the first 50 characters are read, which is enough for a usual declaration and cheap on
    // large texts. The attribute must be in double quotes; letter case does not matter.
    return LowerCase(texto.substr(0, 50)).find("encoding=\"utf-8\"") != AnsiString::npos;
}

std::string GarantirXMLUTF8(const AnsiString& texto) {
    // A text that declares UTF-8 is returned as it is, without checking its bytes. Any other is
    // taken as Windows-1252.
    if (XMLEmUTF8(texto))
        return texto;
    return DECLARACAO_UTF8 + AnsiParaUTF8(texto);
}

std::string AnsiParaUTF8(const AnsiString& texto) {
    return platform::Cp1252ToUtf8(texto);
}

AnsiString UTF8ParaAnsi(std::string_view texto) {
    AnsiString resultado;
    // Returned by name, not through ?:, which would copy a text of megabytes.
    if (!platform::Utf8ToCp1252(texto, resultado))
        return AnsiString(texto);
    return resultado;
}

// ---- Numbers and dates ---------------------------------------------------------------------------

AnsiString MascaraDecimal(int casas, bool separadorMilhar) {
    // Two places give "0.00"; zero or fewer give "0", with no point.
    const AnsiString mascara = casas <= 0 ? "0" : "0." + AnsiString(static_cast<std::size_t>(casas), '0');
    return separadorMilhar ? "," + mascara : mascara;
}

AnsiString FormatarNumero(double valor, const AnsiString& mascara, char separador) {
    // Handled first, because these values have no digits for ParaDecimal to collect.
    if (std::isnan(valor))
        return "NAN";
    if (std::isinf(valor))
        return valor < 0 ? "-INF" : "INF";
    const Decimal d = ParaDecimal(valor);
    // Without a mask the 15 significant digits set the limit: 1234.5 has ponto 4, so up to 11
    // decimals are allowed, and dropping zeros leaves "1234.5".
    if (mascara.empty())
        return TextoDoNumero(d, 0, std::max(0, 15 - d.ponto), 1, separador);
    const std::size_t ponto = mascara.find('.');
    const std::string_view inteira = std::string_view(mascara).substr(0, ponto);
    const std::string_view fracao =
        ponto == AnsiString::npos ? std::string_view() : std::string_view(mascara).substr(ponto + 1);
    const auto contar = [](std::string_view parte, std::string_view quais) {
        return static_cast<int>(std::count_if(
            parte.begin(), parte.end(), [&](char c) { return quais.find(c) != std::string_view::npos; }));
    };
    // Zeros after the point are the decimals always written, zeros and '#' together the most
    // allowed, and zeros before the point the least integer digits. "0.00##" writes 1.5 as "1.50".
    return TextoDoNumero(d, contar(fracao, "0"), contar(fracao, "0#"),
                         static_cast<std::size_t>(contar(inteira, "0")), separador);
}

double TextoParaNumero(const AnsiString& texto) {
    AnsiString numero = Trim(texto);
    // Comma and point both count as the decimal separator, so there is no thousands separator:
    // "1.234,5" becomes "1.234.5" and is refused.
    std::replace(numero.begin(), numero.end(), ',', '.');
    const char* inicio = numero.data();
    const char* fim = numero.data() + numero.size();
    // from_chars takes no leading '+', so it is skipped, but not in "+-5", which would otherwise
    // pass as -5.
    if (inicio != fim && *inicio == '+' && (fim - inicio == 1 || inicio[1] != '-'))
        ++inicio;
    // from_chars would also take "inf" and "nan", which are no numbers here.
    const bool soNumerico = std::all_of(inicio, fim, [](char c) {
        return EhDigito(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    });
    double valor = 0;
    const auto [ptr, ec] = std::from_chars(inicio, fim, valor);
    // ptr must reach the end, so a number followed by other text fails, and so does one out of
    // range for double.
    if (!soNumerico || inicio == fim || ec != std::errc() || ptr != fim)
        throw std::invalid_argument("'" + texto + A("' não é um número válido"));
    return valor;
}

double TextoParaNumeroPadrao(const AnsiString& texto, double padrao) {
    if (Trim(texto).empty())
        return padrao;
    try {
        return TextoParaNumero(texto);
    } catch (const std::invalid_argument&) {
        return padrao;
    }
}

AnsiString FormatarData(TDateTime data, const AnsiString& mascara) {
    // The time is cut off first, so a mask with hours shows midnight.
    return FormatarComMascara(DateOf(data), mascara.empty() ? "DD/MM/YYYY" : mascara);
}

AnsiString FormatarDataHora(TDateTime dataHora, const AnsiString& mascara) {
    return FormatarComMascara(dataHora, mascara.empty() ? "DD/MM/YYYY hh:nn:ss" : mascara);
}

AnsiString DataHoraXML(TDateTime dataHora) {
    return FormatarComMascara(dataHora, "yyyy-mm-dd\"T\"hh:nn:ss");
}

// Reads yyyymmddhhnnss, as in "20240131235959", and ignores what follows. A short text, a
// character that is no digit or an impossible date gives the zero date instead of an error.
TDateTime DataHoraCompactaParaData(const AnsiString& texto) {
    if (texto.size() < 14)
        return TDateTime();
    const std::string_view t(texto);
    int ano, mes, dia, hora, minuto, segundo;
    TDateTime data, horario;
    if (!LerInteiro(t.substr(0, 4), ano) || !LerInteiro(t.substr(4, 2), mes) ||
        !LerInteiro(t.substr(6, 2), dia) || !LerInteiro(t.substr(8, 2), hora) ||
        !LerInteiro(t.substr(10, 2), minuto) || !LerInteiro(t.substr(12, 2), segundo) ||
        !TryEncodeDate(ano, mes, dia, data) || !TryEncodeTime(hora, minuto, segundo, 0, horario))
        return TDateTime();
    // The time is a fraction of a day, so adding it to the date gives the moment.
    return data + horario.Value;
}

// ---- Files ---------------------------------------------------------------------------------------

AnsiString CaminhoComBarra(const AnsiString& caminho) {
    AnsiString resultado = Trim(caminho);
    // An empty path stays empty; a slash alone would turn it into the root folder.
    if (!resultado.empty() && resultado.back() != '/')
        resultado += '/';
    return resultado;
}

AnsiString PastaDoPrograma() {
    std::error_code erro;
    // This link names the running executable, whatever the current folder is. If it cannot be read
    // the result is empty.
    const std::filesystem::path executavel = std::filesystem::read_symlink("/proc/self/exe", erro);
    if (erro)
        return {};
    return CaminhoComBarra(platform::FromSystemPath(executavel.parent_path()));
}

void CriarPastas(const AnsiString& pasta) {
    std::error_code erro;
    // A folder that is already there is no error, so this may be called before every use.
    std::filesystem::create_directories(platform::ToSystemPath(pasta), erro);
    // Named in the component's text: the system's name would show as UTF-8 inside the message.
    if (erro)
        throw std::filesystem::filesystem_error(A("Não foi possível criar a pasta ") + pasta, erro);
}

namespace {

// Closes the descriptor on every path out.
class Descritor {
public:
    explicit Descritor(int fd) : fd_(fd) {}
    ~Descritor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The source is left with -1, so only one of the two objects closes the descriptor.
    Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close is reported.
    int Fechar() {
        const int resultado = ::close(fd_);
        // Cleared even when close failed, so that the destructor does not close a number that may
        // already belong to another file.
        fd_ = -1;
        return resultado;
    }

private:
    int fd_;
};

// Takes the cause from errno, so nothing that may change errno should run between the failed call
// and this one.
[[noreturn]] void FalhaAoGravar(const AnsiString& arquivo) {
    throw std::system_error(errno, std::generic_category(),
                            A("Não foi possível gravar o arquivo ") + arquivo);
}

void EscreverTudo(int fd, std::string_view dados, const AnsiString& arquivo) {
    while (!dados.empty()) {
        // write may take only part of the data, so the loop goes on with the rest; a call
        // interrupted by a signal is repeated.
        const ssize_t escritos = ::write(fd, dados.data(), dados.size());
        if (escritos < 0) {
            if (errno == EINTR)
                continue;
            FalhaAoGravar(arquivo);
        }
        dados.remove_prefix(static_cast<std::size_t>(escritos));
    }
}

// Temporaries of a target: "." + name + "." + 16 hex digits + ".tmp", hidden beside it.
constexpr std::string_view kTemporaryEnd = ".tmp";
// Enough for the 64 random bits drawn in NewTemporaryName, whose format must write the same number
// of digits.
constexpr std::size_t kTemporaryDigits = 16;

std::string TemporaryStart(const std::filesystem::path& destino) {
    return "." + destino.filename().native() + ".";
}

// A name of a temporary of any target: "." + name + "." + 16 hex digits + ".tmp".
bool IsTemporary(std::string_view nome) {
    // The tail is 1 + 16 + 4 = 21 characters. With the leading dot and at least one character of
    // the target's name, the shortest temporary has 23.
    const std::size_t cauda = 1 + kTemporaryDigits + kTemporaryEnd.size();
    if (nome.size() <= cauda + 1 || nome[0] != '.' || !nome.ends_with(kTemporaryEnd) ||
        nome[nome.size() - cauda] != '.')
        return false;
    // Only lower-case digits count, as NewTemporaryName writes them that way.
    const std::string_view digitos = nome.substr(nome.size() - cauda + 1, kTemporaryDigits);
    return std::all_of(digitos.begin(), digitos.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::filesystem::path NewTemporaryName(const std::filesystem::path& destino, const AnsiString& arquivo) {
    std::uint64_t sorteio = 0;
    if (::getrandom(&sorteio, sizeof sorteio, 0) != static_cast<ssize_t>(sizeof sorteio))
        FalhaAoGravar(arquivo);
    char digitos[kTemporaryDigits + 1];
    std::snprintf(digitos, sizeof digitos, "%016llx", static_cast<unsigned long long>(sorteio));
    // Placed in the target's own folder, because a rename cannot cross file systems.
    return destino.parent_path() / (TemporaryStart(destino) + digitos + std::string(kTemporaryEnd));
}

// A fresh temporary, never one found in place: whatever sits at a name (a file of another user, a FIFO,
// a link) makes us draw another. It is locked for this save alone, so that RemoveDeadTemporaries can tell
// it from one left by a killed save; one removed before we held the lock is drawn again.
Descritor CreateTemporary(const std::filesystem::path& destino, std::filesystem::path& temporario,
                          const AnsiString& arquivo) {
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        temporario = NewTemporaryName(destino, arquivo);
        // O_EXCL makes the open fail with EEXIST when anything already sits at the name, even a
        // dangling link.
        Descritor fd(::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            FalhaAoGravar(arquivo);
        }
        struct stat aberto, nome;
        if (::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &aberto) != 0 || !S_ISREG(aberto.st_mode)) {
            // unlink may change errno, so the cause is kept and put back for the message.
            const int causa = errno;
            ::unlink(temporario.c_str());
            errno = causa;
            FalhaAoGravar(arquivo);
        }
        // Another process may have removed the file between open and flock. The name must still
        // lead to the same device and inode, or the save would write to a file without a name.
        if (::lstat(temporario.c_str(), &nome) == 0 && nome.st_dev == aberto.st_dev &&
            nome.st_ino == aberto.st_ino)
            return fd;
    }
    // All attempts met a taken or lost name, and errno may hold something else by now.
    errno = EEXIST;
    FalhaAoGravar(arquivo);
}

struct FecharPasta {
    void operator()(DIR* pasta) const { ::closedir(pasta); }
};

// A killed save leaves its temporary behind. Ours (regular, of this user) and unlocked means that its
// save is dead; anything else at such a name is left alone. A folder may hold thousands of documents, so
// it is read once per process, at its first save: what a killed run left goes at the next run's first save.
void RemoveDeadTemporaries(const std::filesystem::path& destino) {
    const std::filesystem::path pasta = destino.parent_path().empty() ? "." : destino.parent_path();
    const std::unique_ptr<DIR, FecharPasta> aberta(::opendir(pasta.c_str()));
    struct stat dela;
    // The sweep is an extra: if the folder cannot be read it is skipped without an error and the
    // save goes on.
    if (!aberta || ::fstat(::dirfd(aberta.get()), &dela) != 0)
        return;
    {
        // Guards only the list of swept folders and is released before the folder is read, so
        // other threads do not wait for the sweep.
        static std::mutex guarda;
        static std::set<std::pair<dev_t, ino_t>> varridas;
        static pid_t dono = 0;
        const std::lock_guard trava(guarda);
        // A forked child is another run: its copy of the list is not its own.
        if (dono != ::getpid()) {
            varridas.clear();
            dono = ::getpid();
        }
        // Device and inode identify the folder, so two paths to the same one count once. It is
        // noted before the sweep, so a second thread goes straight on to its save.
        if (!varridas.emplace(dela.st_dev, dela.st_ino).second)
            return;
    }
    const int fdPasta = ::dirfd(aberta.get());
    while (const dirent* entrada = ::readdir(aberta.get())) {
        const char* nome = entrada->d_name;
        if (!IsTemporary(nome))
            continue;
        struct stat antes, aberto, depois;
        if (::fstatat(fdPasta, nome, &antes, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(antes.st_mode) ||
            antes.st_uid != ::geteuid())
            continue;
        // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the check
        // above.
        Descritor fd(::openat(fdPasta, nome, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A running save holds the exclusive lock, so failing to get it at once means the file is
        // in use and must stay. The comparison makes sure that the locked file is the one
        // examined.
        if (fd.get() < 0 || ::fstat(fd.get(), &aberto) != 0 || aberto.st_ino != antes.st_ino ||
            aberto.st_dev != antes.st_dev || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the same file under that name: its save did not rename it meanwhile.
        if (::fstatat(fdPasta, nome, &depois, AT_SYMLINK_NOFOLLOW) == 0 && depois.st_ino == aberto.st_ino &&
            depois.st_dev == aberto.st_dev)
            ::unlinkat(fdPasta, nome, 0);
    }
}

// A rename is an entry of the folder: until the folder is synced a power cut may undo it.
void SincronizarPasta(const std::filesystem::path& pasta, const AnsiString& arquivo) {
    // A target without a folder part lies in the current folder.
    Descritor fd(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // EINVAL: the file system cannot sync a folder; its renames are as durable as it makes them.
    if (fd.get() < 0 || (::fsync(fd.get()) != 0 && errno != EINVAL) || fd.Fechar() != 0)
        FalhaAoGravar(arquivo);
}

// Written beside the target and renamed over it, so the file is always complete or absent. Concurrent
// saves each use their own temporary: the last rename wins. Synced, the file and its folder reach the
// disk before this returns.
void ReplaceWhole(const std::filesystem::path& destino, const AnsiString& conteudo, const AnsiString& arquivo,
                  bool sincronizar) {
    RemoveDeadTemporaries(destino);
    std::filesystem::path temporario;
    // The lock lasts as long as fd, which stays open past the rename, so a sweep in another
    // process finds the temporary in use.
    Descritor fd = CreateTemporary(destino, temporario, arquivo);
    // If anything fails up to the rename, the temporary is removed and the target keeps its former
    // content.
    try {
        EscreverTudo(fd.get(), conteudo, arquivo);
        // The content is synced before the rename; the other way round, a power cut could leave
        // the new name on a file whose data never reached the disk.
        if ((sincronizar && ::fsync(fd.get()) != 0) || ::rename(temporario.c_str(), destino.c_str()) != 0)
            FalhaAoGravar(arquivo);
    } catch (...) {
        ::unlink(temporario.c_str());
        throw;
    }
    // From here on the new text is in place, so a failure is reported although the target has
    // already been replaced.
    if (sincronizar)
        SincronizarPasta(destino.parent_path(), arquivo);
    if (fd.Fechar() != 0)
        FalhaAoGravar(arquivo);
}

}  // namespace

void GravarTexto(const AnsiString& arquivo, const AnsiString& texto, bool acrescentar, bool quebraFinal) {
    const AnsiString conteudo = quebraFinal ? texto + "\r\n" : texto;
    const std::filesystem::path destino = platform::ToSystemPath(arquivo);
    // Appending writes to the file itself, with neither a temporary nor a sync, so a failure
    // halfway may leave part of the text behind.
    if (acrescentar) {
        Descritor fd(::open(destino.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        // Other writers wait while we append; readers are not blocked.
        if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX) != 0)
            FalhaAoGravar(arquivo);
        EscreverTudo(fd.get(), conteudo, arquivo);
        if (fd.Fechar() != 0)
            FalhaAoGravar(arquivo);
        return;
    }
    ReplaceWhole(destino, conteudo, arquivo, true);
}

void SaveWholeCopy(const AnsiString& arquivo, const AnsiString& texto) {
    // Without the sync readers still see a whole file, but a power cut shortly afterwards may lose
    // it.
    ReplaceWhole(platform::ToSystemPath(arquivo), texto, arquivo, false);
}

void ListarArquivos(const AnsiString& mascara, std::vector<AnsiString>& lista, bool comCaminho) {
    lista.clear();
    const std::size_t barra = mascara.rfind('/');
    const AnsiString pasta = barra == AnsiString::npos ? AnsiString() : mascara.substr(0, barra + 1);
    const AnsiString padrao = mascara.substr(pasta.size());
    std::error_code erro;
    std::filesystem::directory_iterator it(platform::ToSystemPath(pasta.empty() ? "." : pasta), erro);
    // A folder that is missing or cannot be opened gives an empty list, not an error.
    if (erro)
        return;
    for (const auto& entrada : it) {
        // Matched first, so that a name the code page cannot hold fails the listing only when it is asked
        // for.
        const std::filesystem::path nomeNoSistema = entrada.path().filename();
        const AnsiString aproximado = platform::FromSystemPathLossy(nomeNoSistema);
        if (aproximado.find("..") != AnsiString::npos ||
            ::fnmatch(padrao.c_str(), aproximado.c_str(), 0) != 0)
            continue;
        const AnsiString nome = platform::FromSystemPath(nomeNoSistema);
        lista.push_back(comCaminho ? pasta + nome : nome);
    }
    // The system returns names in no fixed order; sorting makes the result repeatable.
    std::sort(lista.begin(), lista.end());
}

// ---- Time zone -----------------------------------------------------------------------------------

void TTimeZoneConf::SetModoDeteccao(TTimeZoneModoDeteccao valor) {
    FModoDeteccao = valor;
    // An offset text is held only in manual mode. Entering that mode without one starts from the
    // system's current offset.
    if (valor != tzManual)
        FTimeZoneStr.clear();
    else if (FTimeZoneStr.empty())
        FTimeZoneStr = DeslocamentoDoSistema();
}

void TTimeZoneConf::SetTimeZoneStr(const AnsiString& valor) {
    if (valor == FTimeZoneStr)
        return;
    // Outside manual mode the value is dropped, so the mode has to be set before the offset.
    if (FModoDeteccao != tzManual) {
        FTimeZoneStr.clear();
        return;
    }
    if (Trim(valor).empty()) {
        FTimeZoneStr = DeslocamentoDoSistema();
        return;
    }
    if (valor.size() != 6)
        throw EVornDFeException(A("Tamanho de TimeZone deve ser 6. Ex: -03:00"));
    if (valor[0] != '+' && valor[0] != '-')
        throw EVornDFeException(A("Primeiro caractere deve ser \"+,-\". Ex: -03:00"));
    if (valor[3] != ':')
        throw EVornDFeException(A("Quarto caractere deve ser \":\". Ex: -03:00"));
    int hora = 0, minuto = 0;
    const bool horaNumerica = LerInteiro(std::string_view(valor).substr(1, 2), hora);
    // The sign is applied before the range test, because the limits differ on each side: "+14:00"
    // is accepted and "-12:00" is not.
    if (valor[0] == '-')
        hora = -hora;
    if (!horaNumerica || hora < -11 || hora > 14)
        throw EVornDFeException(A("Hora deve estar entre -11 a +14. Ex: -03:00"));
    // Only digits can be read here, so the lower limit needs no test.
    if (!LerInteiro(std::string_view(valor).substr(4, 2), minuto) || minuto > 59)
        throw EVornDFeException(A("Minuto deve estar entre 0 a 59. Ex: -03:00"));
    FTimeZoneStr = valor;
}

void TTimeZoneConf::Assign(const TTimeZoneConf& origem) {
    FModoDeteccao = origem.FModoDeteccao;
    FTimeZoneStr = origem.FTimeZoneStr;
}

TTimeZoneConf& ConfiguracaoFusoHorario() {
    // Created at the first call and shared by the whole process, so a change made through it
    // affects every later offset.
    static TTimeZoneConf configuracao;
    return configuracao;
}

AnsiString DeslocamentoDoSistema() {
    const std::time_t agora = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&agora, &local) == nullptr)
        return TextoDoDeslocamento(0);
    // tm_gmtoff is in seconds east of UTC: -10800 / 60 = -180, which reads "-03:00". It is the
    // offset of the present moment, not of a given date.
    return TextoDoDeslocamento(local.tm_gmtoff / 60);
}

AnsiString DeslocamentoFusoHorario(const AnsiString& sigla, TDateTime dataHora) {
    const TTimeZoneConf& configuracao = ConfiguracaoFusoHorario();
    switch (configuracao.ModoDeteccao()) {
        case tzSistema:
            return DeslocamentoDoSistema();
        case tzManual:
            return configuracao.TimeZoneStr();
        case tzDCX:
            break;
    }
    // An empty sigla, "90" and "91" take the offset of DF.
    const AnsiString uf = sigla.empty() || sigla == "90" || sigla == "91" ? AnsiString("DF") : sigla;
    // Used only in the table mode; the other two modes have returned above without looking at the
    // state or the date. For SP, 1 January 2018 gives "-02:00" and 1 July 2018 gives "-03:00".
    const bool verao = EmHorarioDeVerao(uf, dataHora);
    // verao is true only for states listed in SiglaComHorarioDeVerao, so AM, RR and RO stay at
    // "-04:00" all year.
    if (Contem({"AM", "RR", "RO", "MT", "MS"}, uf))
        return verao ? "-03:00" : "-04:00";
    if (Contem({"AP", "PA", "MA", "PI", "TO", "GO", "CE", "RN", "PB", "PE", "AL",
                "SE", "BA", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"},
               uf))
        return verao ? "-02:00" : "-03:00";
    if (uf == "AC")
        return "-05:00";
    return "-03:00";
}

bool EmHorarioDeVerao(const AnsiString& sigla, TDateTime dataHora) {
    // Daylight-saving time was abolished after the season that ended on 17 February 2019.
    if (!SiglaComHorarioDeVerao(sigla) || dataHora >= EncodeDate(2019, 2, 17))
        return false;
    // A season is named by the year in which it starts, so the months before October belong to the
    // previous year's: January 2018 is tested against October 2017 to February 2018.
    const int ano = YearOf(dataHora) - (MonthOf(dataHora) < 10 ? 1 : 0);
    if (ano < 1)
        return false;
    // Both limits are midnights, so on the closing Sunday only 00:00 itself still counts.
    return dataHora >= InicioDoHorarioDeVerao(ano) && dataHora <= FimDoHorarioDeVerao(ano + 1);
}

TDateTime DomingoDePascoa(int ano) {
    // Gauss's method: the sum of both remainders is the number of days after 22 March. For 2024
    // the remainders are 4 and 5, and 4 + 5 + 22 gives 31 March. From a sum of 10 on the date
    // falls in April: 2015 gives 13 + 1 - 9, so 5 April.
    const int a = (19 * (ano % 19) + 24) % 30;
    const int b = (2 * (ano % 4) + 4 * (ano % 7) + 6 * a + 5) % 7;
    return a + b < 10 ? EncodeDate(ano, 3, a + b + 22) : EncodeDate(ano, 4, a + b - 9);
}

TDateTime TercaDeCarnaval(int ano) {
    // Shrove Tuesday is 47 days before Easter Sunday: 31 March 2024 gives 13 February.
    return DomingoDePascoa(ano) - 47;
}
