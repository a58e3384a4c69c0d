/*
 * Checks the XML writer by feeding it values and comparing the exact text it builds. Each test or
 * table row starts with a new TGerador, sets its options, calls the writing methods in document
 * order and then compares ArquivoFormatoXML, ListaDeAlertas or the state kept for open groups.
 * Options act at the moment of each call, so they are set before the writes they should affect.
 * Bad content mostly yields an alert beside the written element; a value that cannot be a date or
 * boolean raises instead. The last tests fill a pipe-separated text from a layout through the same
 * group and field calls.
 */
#include "documents/dcxGerador.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/DateTime.h"

namespace {

using Alertas = std::vector<AnsiString>;

// One row of the field table. The value is written as element "c" with min and max as size limits,
// and ocorrencias is 0 for an optional field or 1 for a required one. xml is the whole expected
// output, so "" means that not even the tag was written. Rows may end before ajustar, whose null
// default keeps the standard options.
struct CasoCampo {
    const char* nome;
    TdcxFormatoCampo tipo;
    int min, max, ocorrencias;
    Variant valor;
    AnsiString xml;
    Alertas alertas;  // messages only: the template is "%MSG%"
    std::function<void(TGeradorOpcoes&)> ajustar = nullptr;
};

const AnsiString kNenhum = "Nenhum valor informado";
// Literals with accents pass through A so that they compare equal to the text the component forms.
// Plain ASCII ones, like the message above, do not need it.
const AnsiString kMaior = A("Tamanho maior que o máximo permitido");
const AnsiString kMenor = A("Tamanho menor que o mínimo permitido");
const AnsiString kInvalido = A("Conteúdo inválido");
// n is the number of places of the field kind, not the number found in the value: 1.0005 in a
// three-place field reports 3.
AnsiString Casas(int n) {
    return A("Numero máximo de casas decimais permitidas ") + std::to_string(n);
}

// Day and month differ, so swapping them would show: 05/06/2015 against 2015-06-05. This value has
// no time part and therefore also serves as midnight.
const TDateTime kDia = EncodeDate(2015, 6, 5);
const TDateTime kDiaHora = EncodeDateTime(2015, 6, 5, 10, 20, 30);

// Presence is decided before size. An optional empty text, zero number or zero date writes
// nothing, while a required one writes an empty element or a zero. A boolean false is a real value
// and is written even when optional. Text that cannot be read as a number counts as zero without
// any alert: a required "12a" gives 0 and an optional "x" gives nothing.
TEST(Gerador, FormatsEachFieldKindAndChecksPresenceAndSize) {
    // Changes only the separator written. Reading needs no option: the six-place row takes "2,5"
    // and writes 2.500000 with the default point.
    const auto virgula = [](TGeradorOpcoes& o) { o.DecimalChar = ','; };
    // Drops the decimals only when all of them are zero: 7.0 becomes 7, but 7.25 stays 7.25.
    const auto suprimir = [](TGeradorOpcoes& o) { o.SuprimirDecimais = true; };
    // Decimal limits do not count the separator, so both are raised by one. With minimum 5, 1.5 is
    // padded to six characters, 001.50; with maximum 6, the seven characters of 1234.50 still fit,
    // but with maximum 5 they do not. Halves round away from zero, 0.125 to 0.13, and the lost
    // digit is reported; 0.1 + 0.2 gives 0.30 with no report, since its tiny binary error is not a
    // third decimal. A text of one character is not reported as too short, even with minimum 2.
    const std::vector<CasoCampo> casos = {
        // text
        {"optional empty text", fcTexto, 1, 10, 0, AnsiString("  "), "", {}},
        {"required empty text", fcTexto, 1, 10, 1, AnsiString(""), "<c/>", {kNenhum}},
        {"required empty text, no minimum", fcTexto, 0, 10, 1, AnsiString(""), "<c/>", {}},
        {"text trimmed", fcTexto, 1, 10, 1, AnsiString("  abc \r\n"), "<c>abc</c>", {}},
        {"one char below minimum 2", fcTexto, 2, 10, 1, AnsiString("a"), "<c>a</c>", {}},
        {"two chars below minimum 3", fcTexto, 3, 10, 1, AnsiString("ab"), "<c>ab</c>", {kMenor + " [ab]"}},
        {"above maximum", fcTexto, 1, 2, 1, AnsiString("abc"), "<c>abc</c>", {kMaior + " [abc]"}},
        {"escaped and plain",
         fcTexto,
         1,
         60,
         1,
         A("Ação & cia  <x>\r\nfim"),
         "<c>Acao &amp; cia &lt;x&gt;;fim</c>",
         {}},
        {"number as text", fcTexto, 1, 10, 1, 1234.5, "<c>1234.5</c>", {}},
        {"size counted before escaping", fcTexto, 1, 3, 1, AnsiString("a&b"), "<c>a&amp;b</c>", {}},
        // integers
        {"required zero", fcInteiro, 1, 3, 1, std::int64_t{0}, "<c>0</c>", {}},
        {"zero padded to minimum", fcInteiro, 3, 3, 1, std::int64_t{0}, "<c>000</c>", {}},
        {"optional zero", fcInteiro, 1, 3, 0, std::int64_t{0}, "", {}},
        {"padded event code", fcInteiro, 6, 6, 1, std::int64_t{210200}, "<c>210200</c>", {}},
        {"integer text", fcInteiro, 1, 5, 1, AnsiString(" 42 "), "<c>42</c>", {}},
        {"whole float", fcInteiro, 1, 5, 1, 5.0, "<c>5</c>", {}},
        {"fraction is no integer", fcInteiro, 1, 5, 1, 5.5, "<c>0</c>", {}},
        {"text is no integer", fcInteiro, 1, 5, 1, AnsiString("12a"), "<c>0</c>", {}},
        {"optional non-integer", fcInteiro, 1, 5, 0, AnsiString("x"), "", {}},
        {"integer too long",
         fcInteiro,
         1,
         5,
         1,
         std::int64_t{123456},
         "<c>123456</c>",
         {kMaior + " [123456]"}},
        // digits
        {"digits", fcDigitos, 1, 5, 1, AnsiString(" 0123 "), "<c>0123</c>", {}},
        {"digits with a letter", fcDigitos, 1, 5, 1, AnsiString("12a"), "<c>12a</c>", {kInvalido}},
        {"required empty digits", fcDigitos, 1, 5, 1, AnsiString(""), "<c/>", {kInvalido, kNenhum}},
        // decimals
        {"two places, comma", fcDecimal2, 1, 15, 1, 1234.5, "<c>1234,50</c>", {}, virgula},
        {"suppressed whole value", fcDecimal2, 1, 15, 1, 7.0, "<c>7</c>", {}, suprimir},
        {"suppressed, large whole value", fcDecimal2, 1, 15, 1, 12345.0, "<c>12345</c>", {}, suprimir},
        {"suppressed keeps a fraction", fcDecimal2, 1, 15, 1, 7.25, "<c>7.25</c>", {}, suprimir},
        {"half away from zero", fcDecimal2, 1, 15, 1, 0.125, "<c>0.13</c>", {Casas(2)}},
        {"negative half away from zero", fcDecimal2, 1, 15, 1, -0.125, "<c>-0.13</c>", {Casas(2)}},
        {"three places exceeded", fcDecimal3, 1, 15, 1, 1.0005, "<c>1.001</c>", {Casas(3)}},
        {"binary noise is no excess", fcDecimal2, 1, 15, 1, 0.1 + 0.2, "<c>0.30</c>", {}},
        {"money with four places", fcDecimal4, 1, 15, 1, Currency::FromScaled(12345), "<c>1.2345</c>", {}},
        {"six places", fcDecimal6, 1, 15, 1, AnsiString("2,5"), "<c>2.500000</c>", {}},
        {"ten places", fcDecimal10, 1, 15, 1, std::int64_t{3}, "<c>3.0000000000</c>", {}},
        {"optional decimal zero", fcDecimal2, 1, 15, 0, 0.0, "", {}},
        {"required decimal zero", fcDecimal2, 1, 15, 1, 0.0, "<c>0.00</c>", {}},
        {"unconvertible decimal", fcDecimal2, 1, 15, 1, AnsiString("abc"), "<c>0.00</c>", {}},
        {"unconvertible, four places", fcDecimal4, 1, 15, 1, AnsiString("abc"), "<c>0.0000</c>", {}},
        {"minimum widened and padded", fcDecimal2, 5, 15, 1, 1.5, "<c>001.50</c>", {}},
        {"maximum widened for separator", fcDecimal2, 1, 6, 1, 1234.5, "<c>1234.50</c>", {}},
        {"decimal too long", fcDecimal2, 1, 5, 1, 1234.5, "<c>1234.50</c>", {kMaior + " [1234.5]"}},
        // dates and times
        {"date", fcData, 10, 10, 1, kDia, "<c>2015-06-05</c>", {}},
        {"date-time", fcDataHora, 19, 19, 1, kDiaHora, "<c>2015-06-05T10:20:30</c>", {}},
        {"time", fcHora, 8, 8, 1, kDiaHora, "<c>10:20:30</c>", {}},
        {"compact date", fcDataCompacta, 8, 8, 1, kDiaHora, "<c>20150605</c>", {}},
        {"compact time", fcHoraCompacta, 6, 6, 1, kDiaHora, "<c>102030</c>", {}},
        {"Brazilian date", fcDataBR, 10, 10, 1, kDia, "<c>05/06/2015</c>", {}},
        {"optional zero date", fcData, 10, 10, 0, TDateTime(), "", {}},
        {"required zero date", fcData, 10, 10, 1, TDateTime(), "<c/>", {kNenhum}},
        {"time on the zero date is empty", fcDataHora, 19, 19, 0, EncodeTime(10, 0, 0), "", {}},
        {"optional midnight", fcHora, 8, 8, 0, kDia, "", {}},
        {"compact date-time is never written", fcDataHoraCompacta, 0, 14, 0, kDiaHora, "<c></c>", {}},
        // booleans
        {"true from an integer", fcBooleano, 4, 5, 1, std::int64_t{1}, "<c>true</c>", {}},
        {"false from text", fcBooleano, 4, 5, 0, AnsiString("False"), "<c>false</c>", {}},
    };
    for (const CasoCampo& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Output and alerts pile up in the object, so sharing one between rows would mix their
        // results.
        TGerador g;
        // Reduces each alert to its bare message, which lets the rows list messages without tag,
        // ID or path.
        g.Opcoes.FormatoAlerta = "%MSG%";
        // Calling an empty std::function would throw std::bad_function_call.
        if (caso.ajustar)
            caso.ajustar(g.Opcoes);
        g.EscreverCampo(caso.tipo, "ID1", "c", caso.min, caso.max, caso.ocorrencias, caso.valor);
        EXPECT_EQ(g.ArquivoFormatoXML, caso.xml);
        EXPECT_EQ(g.ListaDeAlertas, caso.alertas);
    }
}

// Dates must arrive as date values: even a well-formed ISO text is refused. Booleans do accept
// text such as "False", but not any word.
TEST(Gerador, ValuesThatAreNoDateOrBooleanRaise) {
    TGerador g;
    EXPECT_THROW(g.EscreverCampo(fcData, "", "c", 0, 10, 1, AnsiString("2015-06-05")), std::invalid_argument);
    EXPECT_THROW(g.EscreverCampo(fcBooleano, "", "c", 0, 5, 1, AnsiString("sim")), std::invalid_argument);
    // The exception comes before any output, so a refused value leaves no half-written tag behind.
    EXPECT_EQ(g.ArquivoFormatoXML, "");
}

// Each row gets the generator itself, since some need options or groups besides the single field.
TEST(Gerador, WritingOptions) {
    struct Caso {
        const char* nome;
        std::function<void(TGerador&)> escrever;
        AnsiString xml;
    };
    // Builds the common row action. The captures are copies because the returned function runs
    // long after these parameters are gone. Minimum 0 keeps size and presence alerts out of the
    // way.
    const auto campo = [](TdcxFormatoCampo tipo, int ocorrencias, Variant valor, bool tratar = true,
                          AnsiString atributo = "") {
        return [=](TGerador& g) {
            g.EscreverCampo(tipo, "X1", "c", 0, 60, ocorrencias, valor, "", tratar, atributo);
        };
    };
    // Attributes are trimmed and set off by exactly one blank, also before the slash of a short
    // empty element. With tratar false the text skips every treatment: the ampersand is not
    // escaped, and the double blank and the accent stay.
    const std::vector<Caso> casos = {
        {"attribute in the start tag", campo(fcTexto, 1, AnsiString("x"), true, " a=\"1\" "),
         "<c a=\"1\">x</c>"},
        {"attribute on a required empty element", campo(fcTexto, 1, AnsiString(""), true, "a=\"1\""),
         "<c a=\"1\"/>"},
        {"long form of an empty element",
         [](TGerador& g) {
             g.Opcoes.TagVaziaNoFormatoResumido = false;
             g.EscreverCampo(fcTexto, "X1", "c", 0, 60, 1, AnsiString(""));
         },
         "<c></c>"},
        {"untreated text is written as it is", campo(fcTexto, 1, A("a&b  ç"), false), A("<c>a&b  ç</c>")},
        {"accents and blanks kept on request",
         [](TGerador& g) {
             // The two options are independent of escaping. Left on, they would turn this value
             // into "Sao Paulo", with one blank.
             g.Opcoes.RetirarAcentos = false;
             g.Opcoes.RetirarEspacos = false;
             g.EscreverCampo(fcTexto, "X1", "c", 0, 60, 1, A("São  Paulo"));
         },
         A("<c>São  Paulo</c>")},
        {"only validating writes groups but no field",
         [](TGerador& g) {
             // Groups still reach the output in this mode; only the field between them is left
             // out.
             g.Opcoes.SomenteValidar = true;
             g.EscreverGrupo("g", "G1");
             g.EscreverCampo(fcTexto, "X1", "c", 0, 60, 1, AnsiString("x"));
             g.EscreverGrupo("/g", "G1");
         },
         "<g></g>"},
        {"raw text appended", [](TGerador& g) { g.EscreverTexto("<a>&</a>"); }, "<a>&</a>"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TGerador g;
        caso.escrever(g);
        EXPECT_EQ(g.ArquivoFormatoXML, caso.xml);
    }
}

// Skipping the output must not skip the checks: "abc" exceeds the maximum of 2 and is reported
// although no element is written.
TEST(Gerador, OnlyValidatingStillFormsAlerts) {
    TGerador g;
    g.Opcoes.SomenteValidar = true;
    g.Opcoes.FormatoAlerta = "%MSG%";
    g.EscreverCampo(fcTexto, "X1", "c", 1, 2, 1, AnsiString("abc"));
    EXPECT_EQ(g.ListaDeAlertas, Alertas{kMaior + " [abc]"});
}

TEST(Gerador, AlertTextFollowsTheTemplate) {
    TGerador g;
    // The open groups, with their attributes, become the %TAGNIVEL% part of the first alert.
    g.EscreverGrupo("envEvento versao=\"1.00\"", "HP01");
    g.EscreverGrupo("evento", "HP04");
    g.EscreverCampo(fcInteiro, "HP08", "cOrgao", 1, 2, 1, std::int64_t{123}, "  Orgao  ");
    // An alert is formatted when it is registered, so the one already in the list keeps the
    // default form. %TAG% stands twice here to show that each occurrence is replaced.
    g.Opcoes.FormatoAlerta = "[%MSG%] %TAG%/%TAG% %DESCRICAO%@%ID%";
    g.RegistrarAlerta("HP12", "chNFe", "", A("Chave de NFe inválida"));
    // A message made only of blanks adds no alert, which is why just two are expected.
    g.RegistrarAlerta("HP12", "chNFe", "x", " \t ");

    const Alertas esperados = {
        A("TAG:<envEvento versao=\"1.00\"><evento> ID:HP08/cOrgao(Orgao) - Tamanho maior que o máximo "
          "permitido [123]."),
        A("[Chave de NFe inválida] chNFe/chNFe @HP12")};
    EXPECT_EQ(g.ListaDeAlertas, esperados);
}

// Tests that leave Opcoes alone depend on these values: compact output, accents and repeated
// blanks removed, and the short form for empty elements.
TEST(Gerador, DefaultOptions) {
    const TGeradorOpcoes o;
    EXPECT_EQ(o.DecimalChar, '.');
    EXPECT_FALSE(o.SomenteValidar);
    EXPECT_FALSE(o.IdentarXML);
    EXPECT_TRUE(o.RetirarEspacos);
    EXPECT_TRUE(o.RetirarAcentos);
    EXPECT_EQ(o.TamanhoIdentacao, 3);
    EXPECT_FALSE(o.SuprimirDecimais);
    EXPECT_TRUE(o.TagVaziaNoFormatoResumido);
    EXPECT_EQ(o.FormatoAlerta, "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    EXPECT_EQ(o.NivelIdentacao, 0);
}

TEST(Gerador, PathOfOpenGroups) {
    struct Caso {
        const char* nome;
        std::vector<AnsiString> grupos;
        AnsiString caminho;
        AnsiString foraDoCaminho = "";
    };
    // Closing "/x" removes the first exact "<x>" from the path, not the innermost one: in a, b, a
    // the first a goes and "<b><a>" remains. "<infEvento Id=\"X\">" is not an exact match for
    // "<infEvento>", so it stays after its group is closed. The det item groups are the exception
    // and do leave the path in spite of their attribute.
    const std::vector<Caso> casos = {
        {"plain groups close again", {"a", "b", "/b", "/a"}, ""},
        {"open groups", {"a", "b"}, "<a><b>"},
        {"closing removes the first plain entry", {"a", "b", "a", "/a"}, "<b><a>"},
        {"entry with attributes stays",
         {"a", "infEvento Id=\"X\"", "/infEvento", "/a"},
         "<infEvento Id=\"X\">"},
        {"item groups cut the path", {"NFe", "det nItem=\"1\"", "prod", "/prod", "/det"}, "<NFe>"},
        {"closing an unknown group", {"a", "/b"}, "<a>"},
        {"tags outside the path",
         {"a", "Signature xmlns=\"s\"", "SignedInfo"},
         "<a><SignedInfo>",
         "|Signature|"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TGerador g;
        // Names stand between bars and are compared without attributes. The list has to be set
        // before the groups are opened, as the path is built while they are written.
        g.TagsForaDoCaminho = caso.foraDoCaminho;
        for (const AnsiString& grupo : caso.grupos)
            g.EscreverGrupo(grupo, "");
        EXPECT_EQ(g.CaminhoTags, caso.caminho);
    }
}

// IDNivel follows the argument of the latest group call, closing calls included, so an empty ID on
// closing clears it.
TEST(Gerador, GroupIdIsKeptInUpperCase) {
    TGerador g;
    g.EscreverGrupo("infEvento", "hp06");
    EXPECT_EQ(g.IDNivel, "HP06");
    g.EscreverGrupo("/infEvento", "");
    EXPECT_EQ(g.IDNivel, "");
}

TEST(Gerador, IndentedOutputPutsOneElementPerLine) {
    TGerador g;
    g.Opcoes.IdentarXML = true;
    g.EscreverGrupo("a x=\"1\"", "A01");
    g.EscreverGrupo("b", "B01");
    g.EscreverCampo(fcTexto, "B02", "c", 0, 5, 1, AnsiString("v"));
    g.EscreverCampo(fcTexto, "B03", "d", 0, 5, 1, AnsiString(""), "", true, "k=\"2\"");
    g.EscreverGrupo("/b", "B01");
    // The false keeps this tag from raising the level, as no closing tag follows. The level runs 1
    // after a, 2 after b, 1 after /b, still 1 here and 0 after /a; otherwise "</a>" would be
    // indented and the final level would be 1.
    g.EscreverGrupo("e", "E01", false);
    g.EscreverGrupo("/a", "A01");
    EXPECT_EQ(g.ArquivoFormatoXML,
              "<a x=\"1\">\r\n"
              "   <b>\r\n"
              "      <c>v</c>\r\n"
              "      <d k=\"2\"/>\r\n"
              "   </b>\r\n"
              "   <e>\r\n"
              "</a>\r\n");
    EXPECT_EQ(g.Opcoes.NivelIdentacao, 0);
}

TEST(Gerador, IndentationSizeAndTagsWrittenOneLevelOut) {
    TGerador g;
    g.Opcoes.IdentarXML = true;
    g.Opcoes.TamanhoIdentacao = 2;
    g.TagsSemRecuo = "|SignatureMethod|";
    g.EscreverGrupo("a", "");
    // Written at level 1, it would have two blanks; being listed in TagsSemRecuo it gets none. Its
    // closing slash means that it opens nothing, so b follows at level 1 with two blanks.
    g.EscreverGrupo("SignatureMethod Algorithm=\"x\" /", "");
    g.EscreverGrupo("b", "");
    g.EscreverGrupo("/b", "");
    g.EscreverGrupo("/a", "");
    EXPECT_EQ(g.ArquivoFormatoXML,
              "<a>\r\n"
              "<SignatureMethod Algorithm=\"x\" />\r\n"
              "  <b>\r\n"
              "  </b>\r\n"
              "</a>\r\n");
}

// Punctuation is dropped and the digits counted: up to 11 make a CPF, more make a CNPJ, and no
// digits at all also give CNPJ. Completing pads with zeros on the left to 11 or 14 before the
// checks, so "123" then fails only its check digits. Without it, a count other than 11 or 14 adds
// a second alert under the joint name CNPJ-CPF. A required empty document is written empty without
// alerts, unless it is completed to 14 zeros, which are invalid.
TEST(Gerador, CnpjOrCpfByDigitCount) {
    const AnsiString cpf = "CPF:" + kInvalido, cnpj = "CNPJ:" + kInvalido, ambos = "CNPJ-CPF:" + kInvalido;
    struct Caso {
        const char* documento;
        int ocorrencia;
        bool completar;
        AnsiString xml;
        Alertas alertas;  // "%TAG%:%MSG%"
    };
    const std::vector<Caso> casos = {
        {"123", 1, true, "<CPF>00000000123</CPF>", {cpf}},
        {"123", 1, false, "<CPF>123</CPF>", {cpf, ambos}},
        {"111.444.777-35", 1, false, "<CPF>11144477735</CPF>", {}},
        {"111.444.777-36", 1, false, "<CPF>11144477736</CPF>", {cpf}},
        {" 11.222.333/0001-81 ", 1, false, "<CNPJ>11222333000181</CNPJ>", {}},
        {"1222333000181", 1, true, "<CNPJ>01222333000181</CNPJ>", {cnpj}},
        {"112223330001", 1, false, "<CNPJ>112223330001</CNPJ>", {cnpj, ambos}},
        {"112223330001810",
         1,
         false,
         "<CNPJ>112223330001810</CNPJ>",
         {"CNPJ:" + kMaior + " [112223330001810]", cnpj, ambos}},
        {"", 0, true, "", {}},
        {"", 1, false, "<CNPJ/>", {}},
        {"", 1, true, "<CNPJ>00000000000000</CNPJ>", {cnpj}},
    };
    for (const Caso& caso : casos) {
        // The suffix tells apart rows that use the same document with and without completion.
        SCOPED_TRACE(caso.documento + std::string(caso.completar ? " completed" : ""));
        TGerador g;
        g.Opcoes.FormatoAlerta = "%TAG%:%MSG%";
        g.EscreverCampoCNPJCPF("HP10", "HP11", caso.documento, caso.ocorrencia, caso.completar);
        EXPECT_EQ(g.ArquivoFormatoXML, caso.xml);
        EXPECT_EQ(g.ListaDeAlertas, caso.alertas);
    }
}

TEST(Gerador, CnpjOrCpfAlertNamesBothIds) {
    TGerador g;
    g.EscreverCampoCNPJCPF("HP10", "HP11", "123456789012", 1, false);
    // Stops the test here if the second alert is absent, since indexing it would then be
    // undefined.
    ASSERT_EQ(g.ListaDeAlertas.size(), 2u);
    EXPECT_EQ(g.ListaDeAlertas[1], A("TAG: ID:HP10-HP11/CNPJ-CPF(CNPJ/CPF) - Conteúdo inválido."));
}

TEST(Gerador, TxtLayoutIsFilledAlongsideTheXml) {
    // Given as an escape so that it is a single byte whatever the encoding of the source.
    const AnsiString marca = "\xA8";
    TGerador g;
    // Each layout line is chosen by the group ID in front, which is not copied to the output. A
    // field name in capitals followed by the mark is a slot for that field's value.
    g.LayoutArquivoTXT = {"<A01>NOTA FISCAL|1|", "<B01>B|CUF" + marca + "|CNF" + marca + "|",
                          "<E01>ENDER|XLGR" + marca + "|^ID^|", "<X01>X|MODFRETE" + marca + "|"};
    g.EscreverGrupo("NFe", "A01");
    g.EscreverGrupo("ide versao=\"4.00\"", "B01");
    g.EscreverCampo(fcTexto, "B02", "cUF", 2, 2, 1, AnsiString("35"));
    g.EscreverGrupo("/ide", "");
    g.EscreverGrupo("enderEmit", "E01");
    g.EscreverCampo(fcTexto, "E02", "xLgr", 1, 60, 1, AnsiString("Rua A"));
    g.EscreverGrupo("/enderEmit", "");
    g.EscreverGrupo("transp", "X01");
    // Supplies the value for ^ID^. CNF never got a value and is left empty between its bars, while
    // the X01 line, none of whose slots was filled, is dropped; the A01 line has no slots and
    // stays.
    g.ConcluirArquivoTXT("NFe123");
    EXPECT_EQ(g.ArquivoFormatoTXT,
              "NOTA FISCAL|1|\r\n"
              "B|35||\r\n"
              "ENDEr|Rua A|NFe123|\r\n");
}

// Callers can make the same calls with or without a layout: the text stays empty and the XML is
// unaffected.
TEST(Gerador, TxtSideIsInactiveWithoutLayout) {
    TGerador g;
    g.EscreverGrupo("ide", "B01");
    g.EscreverCampo(fcTexto, "B02", "cUF", 2, 2, 1, AnsiString("35"));
    g.ConcluirArquivoTXT("x");
    EXPECT_EQ(g.ArquivoFormatoTXT, "");
    EXPECT_EQ(g.ArquivoFormatoXML, "<ide><cUF>35</cUF>");
}

}  // namespace
