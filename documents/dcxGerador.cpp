/*
 * Builds an XML text piece by piece: group calls write tags and keep the indentation level and the
 * tag path, while field calls turn a value into text, check its length and write the element. Bad
 * content and sizes become alerts in ListaDeAlertas, but a value that cannot be read as a date or
 * boolean throws. When LayoutArquivoTXT holds lines, a group with an ID copies its layout lines to
 * the TXT text and the fields after it fill the marked places there. So a group must be written
 * before its fields, and ConcluirArquivoTXT comes last, since it removes the marks left unfilled.
 */
#include "documents/dcxGerador.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/StrUtils.h"

namespace {

// EscreverCampo compares its message with this text to decide whether to quote the value, so both
// places must use the constant.
const AnsiString kNenhumValor = "Nenhum valor informado";
const AnsiString kConteudoInvalido = A("Conteúdo inválido");
const char kMarcaCampoTXT = '\xA8';  // the layout's field mark, a diaeresis in Windows-1252

// `lista` is "|item|item|"; a tag belongs to it when it begins with one of the items.
bool PertenceALista(std::string_view tag, std::string_view lista) {
    while (!lista.empty()) {
        const std::size_t fim = lista.find('|');
        const std::string_view item = lista.substr(0, fim);
        // The outer bars of "|det|" yield the items "", "det" and ""; the empty ones must be
        // skipped because every tag begins with an empty text.
        if (!item.empty() && tag.starts_with(item))
            return true;
        if (fim == std::string_view::npos)
            break;
        lista.remove_prefix(fim + 1);
    }
    return false;
}

// The text form of a value: used for text fields and for the value quoted in size alerts.
AnsiString ValorComoTexto(const Variant& valor) {
    return std::visit(
        [](const auto& v) -> AnsiString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, AnsiString>)
                return v;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return FormatarNumero(v);
            else if constexpr (std::is_same_v<T, Currency>)
                return FormatarNumero(v.ToDouble());
            else
                return FormatarDataHora(v);
        },
        valor);
}

// `numero` is overwritten even when the result is false, for example with NaN for unreadable text,
// so callers must test the result and set their own fallback.
bool ParaNumero(const Variant& valor, double& numero) {
    numero = std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, AnsiString>)
                return TextoParaNumeroPadrao(v, std::nan(""));
            else if constexpr (std::is_same_v<T, Currency>)
                return v.ToDouble();
            else if constexpr (std::is_same_v<T, TDateTime>)
                return v.Value;
            else
                return static_cast<double>(v);
        },
        valor);
    return std::isfinite(numero);
}

// Only whole values convert: text holding an integer, a float or money without fraction.
bool ParaInteiro(const Variant& valor, std::int64_t& inteiro) {
    // Integers are taken directly because a double cannot hold every 64-bit value exactly.
    if (const auto* i = std::get_if<std::int64_t>(&valor)) {
        inteiro = *i;
        return true;
    }
    if (const auto* s = std::get_if<AnsiString>(&valor)) {
        const std::string_view t = TrimView(*s);
        const auto r = std::from_chars(t.data(), t.data() + t.size(), inteiro);
        // The whole text must be used up: "12" converts, "12a" does not. `inteiro` may already
        // hold 12 by then, which is why FormatarCampo resets it on failure.
        return r.ec == std::errc() && r.ptr == t.data() + t.size();
    }
    if (std::holds_alternative<TDateTime>(valor))
        return false;
    double d;
    // The bound lies just under 2^63, about 9.223e18, so the cast below cannot overflow, which
    // would be undefined behaviour.
    if (!ParaNumero(valor, d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18)
        return false;
    inteiro = static_cast<std::int64_t>(d);
    return true;
}

// Text is not taken as a date: without a locale its form would be a guess.
TDateTime ParaDataHora(const Variant& valor) {
    if (const auto* d = std::get_if<TDateTime>(&valor))
        return *d;
    double numero;
    // A plain number is accepted as the raw date value, while even the text "45000" is refused.
    if (std::holds_alternative<AnsiString>(valor) || !ParaNumero(valor, numero))
        throw std::invalid_argument("'" + ValorComoTexto(valor) + "' is not a valid date and time");
    return TDateTime(numero);
}

// Text counts as true or false by those words in any letter case, or else by its number, where
// only zero is false. Text that is neither throws.
bool ParaBooleano(const Variant& valor) {
    if (const auto* s = std::get_if<AnsiString>(&valor)) {
        const AnsiString t = UpperCase(TrimView(*s));
        if (t == "TRUE")
            return true;
        if (t == "FALSE")
            return false;
    }
    double numero;
    if (!ParaNumero(valor, numero))
        throw std::invalid_argument("'" + ValorComoTexto(valor) + "' is not a valid boolean value");
    return numero != 0;
}

// The default serves kinds without decimals. A new decimal kind needs an entry here and in
// FormatarCampo, or it would be formatted with no places.
int CasasDecimais(TdcxFormatoCampo tipo) {
    switch (tipo) {
        case fcDecimal2:
            return 2;
        case fcDecimal3:
            return 3;
        case fcDecimal4:
            return 4;
        case fcDecimal6:
            return 6;
        case fcDecimal10:
            return 10;
        default:
            return 0;
    }
}

// Whether the value's plain text (15 significant digits, as the formatter rounds from) has non-zero
// digits among the ten that follow the allowed places.
bool ExcedeCasas(double valor, int casas) {
    const AnsiString texto = FormatarNumero(valor);
    const std::size_t ponto = texto.find('.');
    if (ponto == AnsiString::npos)
        return false;
    // With two places, "1.256" leaves "6" and exceeds, while "1.25" leaves nothing. The min is
    // needed for a text like "1.5" with four places, where the start would lie past the end and
    // substr would throw.
    const std::string_view alem =
        std::string_view(texto).substr(std::min(texto.size(), ponto + 1 + casas), 10);
    return alem.find_first_not_of('0') != std::string_view::npos;
}

// Pads on the left, so "7" at length 3 becomes "007". Longer text is returned whole, which lets
// the size check in EscreverCampo report it.
AnsiString ZerosAte(AnsiString texto, int tamanho) {
    if (static_cast<int>(texto.size()) < tamanho)
        texto.insert(0, tamanho - texto.size(), '0');
    return texto;
}

// Vazio is kept apart from Texto because a zero has text, such as "0.00", and may still count as
// empty and be left out of the XML.
struct CampoFormatado {
    CampoFormatado(AnsiString texto = {}, bool vazio = false) : Texto(std::move(texto)), Vazio(vazio) {}

    AnsiString Texto;
    bool Vazio;
    AnsiString Alerta;  // a content alert formed while formatting
};

// A value that is no number counts as 0. Zero is empty only in an optional field, so a required
// field is written as zero instead of as an empty element.
CampoFormatado FormatarDecimal(const Variant& valor, int casas, bool obrigatorio,
                               const TGeradorOpcoes& opcoes, int& min, int& max) {
    // The caller's limits count digits only. The separator adds one to each, so a Max of 15 admits
    // 16 characters; with suppression on, the limits are used as given.
    if (!opcoes.SuprimirDecimais) {
        ++min;
        ++max;
    }
    double numero;
    if (!ParaNumero(valor, numero))
        numero = 0;
    CampoFormatado campo;
    // Suppression affects whole numbers only: 2 is written as "2", but 2.5 still takes the mask
    // with all its places.
    if (opcoes.SuprimirDecimais && numero == std::trunc(numero)) {
        campo.Texto = FormatarNumero(numero, "0", opcoes.DecimalChar);
    } else {
        campo.Texto = FormatarNumero(numero, MascaraDecimal(casas), opcoes.DecimalChar);
        if (ExcedeCasas(numero, casas))
            campo.Alerta = A("Numero máximo de casas decimais permitidas ") + std::to_string(casas);
    }
    campo.Texto = ZerosAte(campo.Texto, min);
    campo.Vazio = numero == 0 && !obrigatorio;
    return campo;
}

// Date kinds count as empty when the day part is zero, even if a time is set. Time kinds count as
// empty at 00:00:00, so an optional midnight is not written.
CampoFormatado FormatarDataHoraCampo(TdcxFormatoCampo tipo, const Variant& valor) {
    const TDateTime dataHora = ParaDataHora(valor);
    int hora, minuto, segundo, ms;
    DecodeTime(dataHora, hora, minuto, segundo, ms);
    const bool semData = DateOf(dataHora).Value == 0;
    const bool semHora = hora == 0 && minuto == 0 && segundo == 0;
    switch (tipo) {
        case fcData:
            return {FormatarData(dataHora, "yyyy-mm-dd"), semData};
        case fcDataHora:
            return {DataHoraXML(dataHora), semData};
        case fcHora:
            return {FormatarDataHora(dataHora, "hh:nn:ss"), semHora};
        case fcDataCompacta:
            return {FormatarData(dataHora, "yyyymmdd"), semData};
        case fcHoraCompacta:
            return {FormatarDataHora(dataHora, "hhnnss"), semHora};
        default:
            return {FormatarData(dataHora, "dd/mm/yyyy"), semData};
    }
}

// The written text of a field and whether it counts as empty. Decimal kinds widen `min` and `max`
// for the separator.
CampoFormatado FormatarCampo(TdcxFormatoCampo tipo, const Variant& valor, bool obrigatorio,
                             const TGeradorOpcoes& opcoes, int& min, int& max) {
    switch (tipo) {
        case fcTexto: {
            const AnsiString texto = Trim(ValorComoTexto(valor));
            return {texto, texto.empty()};
        }
        case fcInteiro: {
            std::int64_t inteiro = 0;
            // Fractions and unreadable text become 0. An optional 0 is left out, a required one is
            // written and padded: with a minimum of 2 it gives "00".
            if (!ParaInteiro(valor, inteiro))
                inteiro = 0;
            return {ZerosAte(std::to_string(inteiro), min), inteiro == 0 && !obrigatorio};
        }
        case fcDigitos: {
            CampoFormatado campo{Trim(ValorComoTexto(valor))};
            const auto* texto = std::get_if<AnsiString>(&valor);
            // Only a text value can be empty here; an integer 0 is written as a digit even in an
            // optional field.
            campo.Vazio = texto && texto->empty();
            // The content is still written as it stands; the alert only reports it.
            if (!TextoNumerico(campo.Texto))
                campo.Alerta = kConteudoInvalido;
            return campo;
        }
        case fcDecimal2:
        case fcDecimal3:
        case fcDecimal4:
        case fcDecimal10:
        case fcDecimal6:
            return FormatarDecimal(valor, CasasDecimais(tipo), obrigatorio, opcoes, min, max);
        case fcData:
        case fcDataHora:
        case fcHora:
        case fcDataCompacta:
        case fcHoraCompacta:
        case fcDataBR:
            return FormatarDataHoraCampo(tipo, valor);
        case fcDataHoraCompacta:
            return {};
        case fcBooleano:
            // A boolean is never empty, so "false" is written for optional fields too.
            return {ParaBooleano(valor) ? "true" : "false"};
    }
    return {};
}

AnsiString JuntarLinhas(const std::vector<AnsiString>& linhas) {
    AnsiString texto;
    for (const AnsiString& linha : linhas)
        texto += linha + "\r\n";
    return texto;
}

// Every "|NAME" + mark place of the layout.
std::set<AnsiString> LugaresDoLayout(const std::vector<AnsiString>& layout) {
    std::set<AnsiString> lugares;
    for (const AnsiString& linha : layout) {
        for (std::size_t marca = linha.find(kMarcaCampoTXT); marca != AnsiString::npos;
             marca = linha.find(kMarcaCampoTXT, marca + 1)) {
            // Searching back from the mark finds the bar that opens the name: in "B|nNF" plus
            // mark, the bar is at 1 and the mark at 5, so five characters, "|nNF" and the mark,
            // are kept.
            const std::size_t barra = linha.rfind('|', marca);
            if (barra != AnsiString::npos)
                lugares.insert(linha.substr(barra, marca - barra + 1));
        }
    }
    return lugares;
}

}  // namespace

// Appends without indentation, line break or escaping, so the caller must pass text that is
// already valid XML.
void TGerador::EscreverTexto(const AnsiString& Texto) {
    ArquivoFormatoXML += Texto;
}

void TGerador::EscreverLinha(const AnsiString& Linha) {
    if (!Opcoes.IdentarXML) {
        ArquivoFormatoXML += Linha;
        return;
    }
    const int espacos = Opcoes.TamanhoIdentacao * Opcoes.NivelIdentacao;
    // The level can fall below zero when more groups are closed than opened; a negative count
    // would turn into a huge unsigned length in append.
    ArquivoFormatoXML.append(std::max(espacos, 0), ' ');
    ArquivoFormatoXML += Linha + "\r\n";
}

void TGerador::EscreverGrupo(const AnsiString& Tag, const AnsiString& ID, bool Identar) {
    // Set before the TXT steps, which find their lines by it. An empty ID also replaces the former
    // one, so fields written after such a call no longer reach the previous group's lines.
    IDNivel = UpperCase(ID);
    if (!ID.empty())
        IncluirLinhasDoGrupoTXT();

    if (Tag.find("=\"") != AnsiString::npos || Tag.find("= \"") != AnsiString::npos) {
        const std::size_t branco = Tag.find(' ');
        const std::size_t igual = Tag.find('=', branco);
        const std::size_t aspas = Tag.find('"');
        const std::size_t fechaAspas = Tag.find('"', aspas + 1);
        // For infInut Id="X" the name Id lies between the first blank and the equals sign, and X
        // between the first two quotes; further attributes are not used. Without a blank both
        // positions are npos and the comparison fails.
        if (branco < igual && fechaAspas != AnsiString::npos)
            PreencherCampoTXT(Tag.substr(branco + 1, igual - branco - 1),
                              Tag.substr(aspas + 1, fechaAspas - aspas - 1));
    }

    if (!PertenceALista(Tag, TagsForaDoCaminho))
        AtualizarCaminhoTags(Tag);

    const bool fechamento = Tag.starts_with('/');
    // A closing tag steps back before it is written and an opening tag steps in afterwards, so
    // both stand at the same depth with the content one deeper. The two calls must pass the same
    // `Identar`, or the level drifts.
    if (Identar && fechamento)
        --Opcoes.NivelIdentacao;
    // This step back applies whatever `Identar` says. List items are compared with the start of
    // the tag text, so a closing tag matches only an item that begins with "/".
    if (PertenceALista(Tag, TagsSemRecuo))
        --Opcoes.NivelIdentacao;
    EscreverLinha("<" + Tag + ">");
    if (Identar && !fechamento)
        ++Opcoes.NivelIdentacao;
}

void TGerador::AtualizarCaminhoTags(const AnsiString& Tag) {
    if (!Tag.starts_with('/')) {
        CaminhoTags += "<" + Tag + ">";
        return;
    }
    const AnsiString nome = Tag.substr(1);
    // Items of an invoice are closed wholesale: everything from the first item group on goes.
    const AnsiString entrada = nome.starts_with("det") ? "<det" : "<" + nome + ">";
    // In "<ide><det><prod>", closing det cuts from "<det" and leaves "<ide>", while closing prod
    // removes only "<prod>". A name that is not found leaves the path unchanged.
    const std::size_t p = CaminhoTags.find(entrada);
    if (p == AnsiString::npos)
        return;
    if (nome.starts_with("det"))
        CaminhoTags.erase(p);
    else
        CaminhoTags.erase(p, entrada.size());
}

// Runs in a fixed order: format, report content, check size, then fill the TXT place and write the
// XML. One field can therefore raise two alerts, one for its content and one for its size.
void TGerador::EscreverCampo(TdcxFormatoCampo Tipo, const AnsiString& ID, const AnsiString& Tag,
                             std::int16_t Min, std::int16_t Max, int Ocorrencias, const Variant& Valor,
                             const AnsiString& Descricao, bool TratarTexto, const AnsiString& Atributo) {
    const AnsiString id = Trim(ID);
    const AnsiString tag = Trim(Tag);
    const AnsiString atributo = Trim(Atributo);
    const bool obrigatorio = Ocorrencias > 0;
    // Working copies, because FormatarCampo may widen them for the decimal separator and the size
    // checks must use the widened limits.
    int min = Min;
    int max = Max;

    const CampoFormatado campo = FormatarCampo(Tipo, Valor, obrigatorio, Opcoes, min, max);
    RegistrarAlerta(id, tag, Descricao, campo.Alerta);

    const int tamanho = static_cast<int>(campo.Texto.size());
    AnsiString mensagem;
    // At most one size message survives: a missing required value comes before the short text
    // check, and text above the maximum replaces either. A 10 character text with limits 15 and
    // 255 is reported as too short.
    if (obrigatorio && campo.Vazio && min > 0)
        mensagem = kNenhumValor;
    else if (tamanho < min && tamanho >= 2)
        mensagem = A("Tamanho menor que o mínimo permitido");
    if (tamanho > max)
        mensagem = A("Tamanho maior que o máximo permitido");
    // Quotes the value as it was passed in, not the padded or masked text.
    if (!mensagem.empty() && mensagem != kNenhumValor && !campo.Vazio)
        mensagem += " [" + ValorComoTexto(Valor) + "]";
    RegistrarAlerta(id, tag, Descricao, mensagem);

    // Placed after both alerts, so validation reports the same problems as writing but leaves the
    // XML and TXT texts untouched.
    if (Opcoes.SomenteValidar)
        return;
    PreencherCampoTXT(tag, campo.Vazio ? AnsiString() : campo.Texto);

    const AnsiString inicio = "<" + tag + (atributo.empty() ? "" : " " + atributo);
    // A required field always leaves an element, either "<tag/>" or "<tag></tag>" when empty. An
    // optional empty field leaves nothing in the XML.
    if (obrigatorio && campo.Vazio) {
        EscreverLinha(Opcoes.TagVaziaNoFormatoResumido ? inicio + "/>" : inicio + "></" + tag + ">");
    } else if (obrigatorio || !campo.Vazio) {
        // With `TratarTexto` off the text goes in unchanged, so markup characters in it must
        // already be escaped.
        const AnsiString conteudo =
            TratarTexto ? PrepararTextoXML(Opcoes.RetirarEspacos, campo.Texto, Opcoes.RetirarAcentos, true)
                        : campo.Texto;
        EscreverLinha(inicio + ">" + conteudo + "</" + tag + ">");
    }
}

// The count of digits picks the element once punctuation is dropped. With `CompletarZeros`, "123"
// becomes "00000000123" and is written as CPF.
void TGerador::EscreverCampoCNPJCPF(const AnsiString& IDCNPJ, const AnsiString& IDCPF,
                                    const AnsiString& Documento, int Ocorrencia, bool CompletarZeros) {
    AnsiString digitos = SoDigitos(Trim(Documento));
    std::size_t tamanho = digitos.size();
    if (tamanho >= 1 && tamanho <= 11) {
        if (CompletarZeros && tamanho != 11) {
            digitos = CompletarEsquerda(digitos, 11, '0');
            tamanho = 11;
        }
        // The minimum is 0, so EscreverCampo does not report a short number; that is left to the
        // checks in this method. The digits are written even if those checks fail.
        EscreverCampo(fcTexto, IDCPF, "CPF", 0, 11, Ocorrencia, digitos);
        if (!CPFValido(digitos))
            RegistrarAlerta(IDCPF, "CPF", "CPF", kConteudoInvalido);
    } else {
        // An empty document is padded only when required, which writes fourteen zeros; an optional
        // one stays empty and gets no element.
        if (CompletarZeros && tamanho != 14 && (Ocorrencia > 0 || tamanho > 0)) {
            digitos = CompletarEsquerda(digitos, 14, '0');
            tamanho = 14;
        }
        EscreverCampo(fcTexto, IDCNPJ, "CNPJ", 0, 14, Ocorrencia, digitos);
        if (tamanho > 0 && !CNPJValido(digitos))
            RegistrarAlerta(IDCNPJ, "CNPJ", "CNPJ", kConteudoInvalido);
    }
    // Catches lengths left as they were, such as 9 digits without padding, and names both IDs in
    // the alert.
    if (tamanho != 0 && tamanho != 11 && tamanho != 14)
        RegistrarAlerta(IDCNPJ + "-" + IDCPF, "CNPJ-CPF", "CNPJ/CPF", kConteudoInvalido);
}

void TGerador::RegistrarAlerta(const AnsiString& ID, const AnsiString& Tag, const AnsiString& Descricao,
                               const AnsiString& Alerta) {
    if (TrimView(Alerta).empty())
        return;
    AnsiString texto = Opcoes.FormatoAlerta;
    // The replacements run in turn, so a placeholder inside an inserted text is itself replaced if
    // its turn comes later. "%TAG%" cannot match inside "%TAGNIVEL%" because of its closing
    // percent sign.
    texto = StringReplaceAll(texto, "%TAGNIVEL%", CaminhoTags);
    texto = StringReplaceAll(texto, "%TAG%", Tag);
    texto = StringReplaceAll(texto, "%ID%", ID);
    texto = StringReplaceAll(texto, "%MSG%", Alerta);
    texto = StringReplaceAll(texto, "%DESCRICAO%", Trim(Descricao));
    ListaDeAlertas.push_back(texto);
}

void TGerador::IncluirLinhasDoGrupoTXT() {
    const AnsiString marcaGrupo = "<" + IDNivel + ">";
    // Each call copies the lines again, which gives a repeated group its own set. The bare CR
    // becomes CR LF when PreencherCampoTXT or ConcluirArquivoTXT next splits and joins the text.
    for (const AnsiString& linha : LayoutArquivoTXT)
        if (UpperCase(linha).find(marcaGrupo) != AnsiString::npos)
            ArquivoFormatoTXT += linha + "\r";
}

void TGerador::PreencherCampoTXT(const AnsiString& Tag, const AnsiString& Valor) {
    if (LayoutArquivoTXT.empty())
        return;
    const AnsiString marcaGrupo = "<" + IDNivel + ">";
    const AnsiString lugar = "|" + UpperCase(Tag) + kMarcaCampoTXT;
    const AnsiString alvo = "|" + UpperCase(Trim(Tag)) + kMarcaCampoTXT;
    std::vector<AnsiString> linhas = platform::SplitLines(ArquivoFormatoTXT);
    for (AnsiString& linha : linhas) {
        if (linha.find(marcaGrupo) == AnsiString::npos || UpperCase(linha).find(lugar) == AnsiString::npos)
            continue;
        const std::size_t p = linha.find(alvo);
        // The mark disappears with the name, so a filled place cannot match again: a repeated
        // group fills its newly copied line and keeps the values written earlier.
        if (p != AnsiString::npos)
            linha.replace(p, alvo.size(), "|" + Valor);
    }
    ArquivoFormatoTXT = JuntarLinhas(linhas);
}

void TGerador::ConcluirArquivoTXT(const AnsiString& Texto) {
    if (LayoutArquivoTXT.empty())
        return;
    const std::set<AnsiString> lugares = LugaresDoLayout(LayoutArquivoTXT);
    std::vector<AnsiString> resultado;
    for (AnsiString linha : platform::SplitLines(ArquivoFormatoTXT)) {
        // A line that still equals its layout line received no value and is dropped. Lines without
        // any mark are fixed text and stay. The comparison needs the untouched line, so it must
        // precede the edits below.
        const bool naoPreenchida =
            linha.find(kMarcaCampoTXT) != AnsiString::npos &&
            std::find(LayoutArquivoTXT.begin(), LayoutArquivoTXT.end(), linha) != LayoutArquivoTXT.end();
        if (naoPreenchida)
            continue;
        const std::size_t id = linha.find("^ID^");
        if (id != AnsiString::npos && id > 0)
            linha.replace(id, 4, Texto);
        // Unfilled places shrink to their bar, which keeps the number of columns: two of them in a
        // row become "||".
        for (const AnsiString& lugar : lugares)
            linha = StringReplaceAll(linha, lugar, "|");
        // Cuts the group marker that steered the filling, so "<B01>B|35|" becomes "B|35|".
        const std::size_t fimDoGrupo = linha.find('>');
        if (fimDoGrupo != AnsiString::npos)
            linha.erase(0, fimDoGrupo + 1);
        linha = Trim(linha);

        const std::size_t barra = linha.find('|');
        // Lowers the last letter of a record name of three or more characters: "B12A|" becomes
        // "B12a|", while "A|" stays as it is.
        if (barra != AnsiString::npos && barra > 2 && linha.substr(0, barra) != "NOTA FISCAL") {
            char& ultima = linha[barra - 1];
            if (ultima >= 'A' && ultima <= 'Z')
                ultima = static_cast<char>(ultima - 'A' + 'a');
        }
        resultado.push_back(linha);
    }
    ArquivoFormatoTXT = JuntarLinhas(resultado);
}
