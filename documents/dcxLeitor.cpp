/*
 * Reads values from an XML text by searching for tag texts, without building a tree. AbrirArquivo
 * loads the text, ExtrairGrupo cuts one occurrence of a group out of the level above it, and the
 * field and attribute readers work on the group cut last. Levels must be extracted from the
 * outside in, because each one searches the text stored for the level before. Missing tags give
 * empty or zero values, while malformed dates and unsupported kinds throw.
 */
#include "documents/dcxLeitor.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "documents/VornUtil.h"
#include "platform/DateTime.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/StrUtils.h"
#include "platform/TextSearch.h"

namespace {

constexpr auto npos = std::string_view::npos;

using platform::FindText;
using platform::FindTextIgnoringCase;

// A tag text built by appending: GCC 12 at -O3 warns falsely on "<" + std::string(...).
AnsiString Marca(std::string_view antes, std::string_view nome, std::string_view depois) {
    AnsiString marca(antes);
    marca.append(nome).append(depois);
    return marca;
}

// Just past the first end tag "</fim>", or else the first "</fim:"; npos when there is neither.
std::size_t DepoisDoFechamento(std::string_view texto, std::string_view fim) {
    // The whole text is searched for the plain form first, so a later "</fim>" wins over an
    // earlier "</fim:".
    for (const char seguinte : {'>', ':'}) {
        const AnsiString fechamento = Marca("</", fim, {&seguinte, 1});
        const std::size_t p = FindText(texto, fechamento);
        if (p != npos)
            return p + fechamento.size();
    }
    return npos;
}

// The first start tag "<inicio>", else "<inicio " (with attributes), else "<inicio:".
std::size_t InicioDoGrupo(std::string_view texto, std::string_view inicio) {
    // The character after the name keeps a search for det from stopping at "<detPag>".
    for (const char seguinte : {'>', ' ', ':'}) {
        const std::size_t p = FindText(texto, Marca("<", inicio, {&seguinte, 1}));
        if (p != npos)
            return p;
    }
    return npos;
}

// Digits only; 0 when there are none or too many for an integer.
std::int64_t InteiroDosDigitos(std::string_view conteudo) {
    const AnsiString digitos = SoDigitos(AnsiString(conteudo));
    std::int64_t valor = 0;
    // Both an empty digit text and one beyond 64 bits set an error and give 0. Separators vanish
    // beforehand, so "1.234" reads as 1234.
    if (std::from_chars(digitos.data(), digitos.data() + digitos.size(), valor).ec != std::errc())
        return 0;
    return valor;
}

// 1-based character positions of each part in the text of a date or time kind; 0 = not present.
// Years take four characters, the other parts two.
struct PosicoesDataHora {
    TdcxFormatoCampo Tipo;
    int Ano, Mes, Dia, Hora, Minuto, Segundo;
};

// In "2024-05-17T10:20:30" the month starts at 6, the hour at 12 and the seconds at 18. Text after
// the last listed part, such as a zone offset, is not read.
constexpr PosicoesDataHora kPosicoes[] = {
    {fcData, 1, 6, 9, 0, 0, 0},
    {fcDataHora, 1, 6, 9, 12, 15, 18},
    {fcHora, 0, 0, 0, 1, 4, 7},
    {fcDataCompacta, 1, 5, 7, 0, 0, 0},
    {fcHoraCompacta, 0, 0, 0, 1, 3, 5},
    {fcDataBR, 7, 4, 1, 0, 0, 0},
    {fcDataHoraCompacta, 1, 5, 7, 9, 11, 13},
};

int NumeroNaPosicao(std::string_view texto, int posicao, std::size_t tamanho) {
    // The start is held within the text, so content that is too short gives an empty part and the
    // exception below, not an out-of-range error from substr. "2024-5-17" also fails, as its month
    // part is "5-".
    const std::string_view parte = texto.substr(std::min<std::size_t>(posicao - 1, texto.size()), tamanho);
    if (parte.empty() || parte.find_first_not_of("0123456789") != npos)
        throw std::invalid_argument("'" + AnsiString(parte) + "' is not a valid integer value");
    int valor = 0;
    std::from_chars(parte.data(), parte.data() + parte.size(), valor);
    return valor;
}

}  // namespace

TDateTime DataHoraDoConteudo(TdcxFormatoCampo Tipo, std::string_view Conteudo) {
    const auto pos = std::find_if(std::begin(kPosicoes), std::end(kPosicoes),
                                  [Tipo](const PosicoesDataHora& p) { return p.Tipo == Tipo; });
    if (pos == std::end(kPosicoes))
        throw std::invalid_argument("field kind " + std::to_string(Tipo) + " holds no date or time");
    // Tested after the kind, so a kind without positions throws even for empty content, while a
    // missing date reads as the default value.
    if (Conteudo.empty())
        return TDateTime();
    TDateTime resultado;
    if (pos->Ano > 0)
        resultado = EncodeDate(NumeroNaPosicao(Conteudo, pos->Ano, 4), NumeroNaPosicao(Conteudo, pos->Mes, 2),
                               NumeroNaPosicao(Conteudo, pos->Dia, 2));
    // The time is added to the date's value; fcHora has no year, so its result is the time alone.
    if (pos->Hora > 0)
        resultado = resultado + EncodeTime(NumeroNaPosicao(Conteudo, pos->Hora, 2),
                                           NumeroNaPosicao(Conteudo, pos->Minuto, 2),
                                           NumeroNaPosicao(Conteudo, pos->Segundo, 2))
                                    .Value;
    return resultado;
}

// Returns true or throws. Arquivo is replaced only after the whole file has been read, so a
// failure leaves the former text in place.
bool TLeitor::AbrirArquivo(const AnsiString& NomeArquivo) {
    std::ifstream arquivo(platform::ToSystemPath(NomeArquivo), std::ios::binary);
    if (!arquivo)
        throw std::runtime_error("Cannot open file \"" + NomeArquivo + "\"");
    const std::string texto{std::istreambuf_iterator<char>(arquivo), std::istreambuf_iterator<char>()};
    if (arquivo.bad())
        throw std::runtime_error("Cannot read file \"" + NomeArquivo + "\"");
    // Every line break (CR LF, CR or LF) as CR LF, and one after the last line.
    AnsiString linhas;
    for (const AnsiString& linha : platform::SplitLines(texto))
        linhas.append(linha).append("\r\n");
    Arquivo = std::move(linhas);
    return true;
}

// Finds the position after `Quantas` end tags, continuing from the count kept for this level.
// Reading occurrences 1, 2, 3 in turn thus does not search again from the start each time.
std::size_t TLeitor::DepoisDasOcorrencias(int Nivel, std::string_view Fim, int Quantas) {
    const SharedText& fonte = NiveisGrupo[Nivel - 1];
    Ocorrencias& salto = FOcorrencias[Nivel];
    // The kept count holds only for the same parent text and end tag, and it cannot go backwards,
    // so asking for an earlier occurrence starts again from zero.
    if (!salto.Fonte.SameWindow(fonte) || salto.Fim != Fim || salto.Puladas > Quantas)
        salto = {fonte, AnsiString(Fim), 0, 0};
    const std::string_view texto = fonte;
    const AnsiString fechamento = Marca("</", Fim, ">");
    for (; salto.Puladas < Quantas; ++salto.Puladas) {
        const std::size_t p = FindText(texto, fechamento, salto.Depois);
        if (p == npos)
            return npos;
        salto.Depois = p + fechamento.size();
    }
    return salto.Depois;
}

// `Ocorrencia` counts from 1, and a blank `TagFim` means the start name. A miss returns an empty
// group but leaves the text stored for this level as it was, so callers must check the result
// before extracting a deeper level.
const SharedText& TLeitor::ExtrairGrupo(int Nivel, const AnsiString& TagInicio, const AnsiString& TagFim,
                                        int Ocorrencia) {
    // Refreshed on each call so that a newly loaded Arquivo is seen by level 1.
    NiveisGrupo[0] = Arquivo;
    Grupo.clear();
    if (Nivel < 1 || Nivel >= static_cast<int>(NiveisGrupo.size()))
        return Grupo;
    const std::string_view inicio = TrimView(TagInicio);
    const std::string_view fim = TrimView(TagFim).empty() ? inicio : TrimView(TagFim);

    std::string_view texto = NiveisGrupo[Nivel - 1];
    const std::size_t depois = DepoisDasOcorrencias(Nivel, fim, Ocorrencia - 1);
    if (depois == npos)
        return Grupo;
    texto.remove_prefix(depois);
    const std::size_t corte = DepoisDoFechamento(texto, fim);
    if (corte == npos)
        return Grupo;
    texto = texto.substr(0, corte);
    const std::size_t comeco = InicioDoGrupo(texto, inicio);
    if (comeco == npos)
        return Grupo;
    // The end tag found above is also the first one after the start: the group runs up to it.
    texto.remove_prefix(comeco);
    // A group closed by "</fim>" is one more skipped for the next occurrence.
    if (Ocorrencias& salto = FOcorrencias[Nivel]; texto.back() == '>') {
        // DepoisDasOcorrencias counts only "</fim>", so a group ended by "</fim:" must not be
        // added. After occurrence 1 the count is 1 and the position, measured in the parent text,
        // lies just past it, ready for occurrence 2.
        ++salto.Puladas;
        salto.Depois = depois + corte;
    }

    NiveisGrupo[Nivel] = NiveisGrupo[Nivel - 1].Part(texto);
    Grupo = NiveisGrupo[Nivel];
    return Grupo;
}

Variant TLeitor::LerCampo(TdcxFormatoCampo Tipo, const AnsiString& Tag, const AnsiString& TagParada) {
    const AnsiString nome = UpperCase(TrimView(Tag));
    const std::string_view grupo = Grupo;
    // The bracket directly after the name means that an element with attributes is not found here.
    const AnsiString abertura = "<" + nome + ">";
    const std::size_t p = FindTextIgnoringCase(grupo, abertura);
    std::size_t q = p;
    // When the stop tag comes before the field, the field counts as missing, which keeps a value
    // of a later block from being taken for this one. A stop tag that is absent has no effect.
    if (const std::string_view parada = TrimView(TagParada); !parada.empty()) {
        const std::size_t posParada = FindTextIgnoringCase(grupo, Marca("<", UpperCase(parada), ">"));
        if (posParada != npos)
            q = posParada;
    }
    std::string_view conteudo;
    if (p != npos && q >= p) {
        const std::size_t de = p + abertura.size();
        const std::size_t ate = FindTextIgnoringCase(grupo, "</" + nome + ">", de);
        if (ate != npos)
            conteudo = TrimView(grupo.substr(de, ate - de));
    }

    // fcBooleano is the last kind and has no reading, so it throws whether or not the tag exists.
    if (Tipo >= fcBooleano)
        throw std::runtime_error("Tag <" + nome + A("> com conteúdo inválido. ") + AnsiString(conteudo));
    switch (Tipo) {
        case fcTexto:
            return DecodificarReferenciasXML(AnsiString(conteudo));
        // Returned as found: references are not decoded and the characters are not checked to be
        // digits.
        case fcDigitos:
            return AnsiString(conteudo);
        case fcInteiro:
            return InteiroDosDigitos(conteudo);
        case fcDecimal2:
        case fcDecimal3:
        case fcDecimal4:
        case fcDecimal10:
        case fcDecimal6:
            return TextoParaNumeroPadrao(AnsiString(conteudo), 0.0);
        default:
            return DataHoraDoConteudo(Tipo, conteudo);
    }
}

AnsiString TLeitor::LerTexto(const AnsiString& Tag, const AnsiString& TagParada) {
    // Relies on the fcTexto branch returning an AnsiString; another type there would make std::get
    // throw.
    return std::get<AnsiString>(LerCampo(fcTexto, Tag, TagParada));
}

AnsiString TLeitor::LerCampoCNPJCPF(const AnsiString& TagParada) {
    const AnsiString cnpj = LerTexto("CNPJ", TagParada);
    // An empty CNPJ element counts the same as a missing one and leads to CPF.
    return cnpj.empty() ? LerTexto("CPF", TagParada) : cnpj;
}

AnsiString TLeitor::LerAtributo(const AnsiString& Nome, const AnsiString& Tag) {
    const std::string_view nome = TrimView(Nome);
    const std::string_view tag = TrimView(Tag);
    const std::string_view grupo = Grupo;
    if (nome.empty())
        return "";
    std::size_t a = FindText(grupo, nome);
    if (!tag.empty()) {
        const std::size_t posTag = FindText(grupo, tag);
        // A match before the tag belongs to an earlier element, so the search restarts at the tag.
        // If the tag is absent, the first match stands.
        if (posTag != npos && (a == npos || a < posTag))
            a = FindText(grupo, nome, posTag);
    }
    if (a == npos)
        return "";

    std::string_view resto = TrimView(grupo.substr(a + nome.size()));
    const std::size_t dupla = resto.find('"');
    const std::size_t simples = resto.find('\'');
    // The quote that comes first delimits the value, so the other kind may appear inside it. After
    // versao, ="4.00" has its quote at 1 and the closing one 4 characters later, giving 4.00.
    const char aspas = dupla != npos && (simples == npos || dupla < simples) ? '"' : '\'';
    const std::size_t abre = resto.find(aspas);
    if (abre == npos)
        return "";
    resto = TrimView(resto.substr(abre + 1));
    const std::size_t fecha = resto.find(aspas);
    if (fecha == npos || fecha == 0)
        return "";
    return DecodificarReferenciasXML(AnsiString(resto.substr(0, fecha)));
}
