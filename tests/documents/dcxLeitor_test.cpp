/*
 * Checks the XML reader, which finds tags by searching the text. Arquivo holds the whole answer;
 * ExtrairGrupo cuts a group from the level above, stores it in NiveisGrupo and makes it the
 * current Grupo, from which LerCampo, LerAtributo and LerCampoCNPJCPF read. Level 1 must therefore
 * be cut before level 2, and a read always concerns the latest cut. Tests of reading alone assign
 * Grupo directly. Absent content gives the empty value of its kind, whereas malformed dates and
 * boolean fields raise.
 */
#include "documents/dcxLeitor.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/DateTime.h"

namespace {

// Each event has its own versao and cStat, so a result shows which one was cut. The second also
// has infEventoExtra ahead of infEvento, to catch a search that stops at a name's beginning.
const AnsiString kTresEventos =
    "<retEnvEvento versao=\"1.00\"><idLote>7</idLote>"
    "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat></infEvento></retEvento>"
    "<retEvento versao=\"2.00\"><infEventoExtra>x</infEventoExtra><infEvento Id=\"ID2\"><cStat>136</cStat>"
    "</infEvento></retEvento>"
    "<retEvento versao=\"3.00\"><infEvento><cStat>155</cStat></infEvento></retEvento>"
    "</retEnvEvento>";

TEST(Leitor, CutsTheWantedOccurrenceOfAGroup) {
    struct Caso {
        const char* nome;
        AnsiString arquivo;
        // Blanks around the names are ignored, and an empty fim means that the end tag has the
        // same name as the start tag.
        AnsiString inicio, fim;
        int ocorrencia;
        AnsiString esperado;
    };
    // A start tag may carry attributes, but its name must match in full and without a prefix. The
    // end is looser: in "</ret:fim>" the search accepts "</ret" and the cut takes one more
    // character, giving "</ret:". Without both a start and an end the result is empty, never a
    // partial group.
    const std::vector<Caso> casos = {
        {"first occurrence, start tag with attributes", kTresEventos, "retEvento", "", 1,
         "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat></infEvento></retEvento>"},
        {"second occurrence", kTresEventos, " retEvento ", "", 2,
         "<retEvento versao=\"2.00\"><infEventoExtra>x</infEventoExtra><infEvento "
         "Id=\"ID2\"><cStat>136</cStat>"
         "</infEvento></retEvento>"},
        {"beyond the last occurrence", kTresEventos, "retEvento", "", 4, ""},
        {"a longer name is another element", "<a><infEventoX>1</infEventoX></a>", "infEvento", "", 1, ""},
        {"occurrences counted by end tags", "<b x=\"1\">1</b><b>2</b>", "b", "", 2, "<b>2</b>"},
        {"distinct end tag", "<x><ini>1<meio/></fimx></x>", "ini", "fimx", 1, "<ini>1<meio/></fimx>"},
        {"end tag followed by a colon", "<a><ret><c>1</c></ret:fim></a>", "ret", "", 1,
         "<ret><c>1</c></ret:"},
        {"prefixed start tag is not found", "<ns2:ret><c>1</c></ns2:ret>", "ret", "", 1, ""},
        {"missing end tag", "<ret><c>1</c>", "ret", "", 1, ""},
        {"missing start tag", "<c>1</c></ret>", "ret", "", 1, ""},
        {"truncated text", "<ret><c>1</c></re", "ret", "", 1, ""},
        {"empty answer", "", "ret", "", 1, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TLeitor leitor;
        leitor.Arquivo = caso.arquivo;
        EXPECT_EQ(leitor.ExtrairGrupo(1, caso.inicio, caso.fim, caso.ocorrencia), caso.esperado);
        EXPECT_EQ(leitor.Grupo, caso.esperado);
        // Level 0 is the complete text and remains whole after a cut.
        EXPECT_EQ(leitor.NiveisGrupo[0], caso.arquivo);
    }
}

TEST(Leitor, DeeperLevelsSearchOnlyInsideTheirParent) {
    TLeitor leitor;
    leitor.Arquivo = kTresEventos;
    // The third event is chosen because its cStat, 155, differs from the 135 that a search of the
    // whole text would meet first.
    leitor.ExtrairGrupo(1, "retEvento", "", 3);
    EXPECT_EQ(leitor.ExtrairGrupo(2, "infEvento"), "<infEvento><cStat>155</cStat></infEvento>");
    EXPECT_EQ(std::get<std::int64_t>(leitor.LerCampo(fcInteiro, "cStat")), 155);
    // 25 is the length of the start tag, so this checks which event level 1 holds without
    // repeating its body.
    EXPECT_EQ(leitor.NiveisGrupo[1].substr(0, 25), "<retEvento versao=\"3.00\">");
    EXPECT_EQ(leitor.NiveisGrupo[2], leitor.Grupo);

    // A failed cut empties Grupo but keeps every level.
    EXPECT_EQ(leitor.ExtrairGrupo(2, "retEnvEvento"), "");
    EXPECT_EQ(leitor.Grupo, "");
    EXPECT_EQ(leitor.NiveisGrupo[2], "<infEvento><cStat>155</cStat></infEvento>");
    EXPECT_EQ(std::get<std::int64_t>(leitor.LerCampo(fcInteiro, "cStat")), 0);

    // Cutting level 1 again moves the parent: the same level 2 request now finds the infEvento of
    // the second event.
    leitor.ExtrairGrupo(1, "retEvento", "", 2);
    EXPECT_EQ(leitor.ExtrairGrupo(2, "infEvento"), "<infEvento Id=\"ID2\"><cStat>136</cStat></infEvento>");
}

// Groups are windows on the text read, and the occurrence asked for is found whatever was asked
// before: in any order, after deeper cuts, and after the text or a level was replaced.
TEST(Leitor, GroupsAreWindowsOnTheTextInAnyOrderOfOccurrences) {
    TLeitor leitor;
    leitor.Arquivo = kTresEventos;
    const std::string_view arquivo = leitor.Arquivo;
    // Goes forward, past the end, backward and twice to the same place, so a position remembered
    // from one request cannot be blindly reused for the next.
    for (const int ocorrencia : {1, 2, 3, 4, 2, 1, 3, 3}) {
        SCOPED_TRACE(ocorrencia);
        const std::string_view grupo = leitor.ExtrairGrupo(1, "retEvento", "", ocorrencia);
        // A reader with no earlier cuts gives the reference answer.
        TLeitor novo;
        novo.Arquivo = kTresEventos;
        EXPECT_EQ(grupo, novo.ExtrairGrupo(1, "retEvento", "", ocorrencia));
        // The empty result for the fourth occurrence need not point into the text, so its address
        // is not compared.
        if (!grupo.empty()) {
            // Both ends must lie within the buffer of Arquivo; a copied group would fail here even
            // with the right characters.
            EXPECT_GE(grupo.data(), arquivo.data());
            EXPECT_LE(grupo.data() + grupo.size(), arquivo.data() + arquivo.size());
        }
        leitor.ExtrairGrupo(2, "infEvento");
    }

    leitor.ExtrairGrupo(1, "retEvento", "", 2);
    // The previous request was for occurrence 2, so going on to 3 from a position in the old text
    // would miss "c". Earlier views are not used after this point, as the text they looked at has
    // been replaced.
    leitor.Arquivo = "<retEvento>a</retEvento><retEvento>b</retEvento><retEvento>c</retEvento>";
    EXPECT_EQ(leitor.ExtrairGrupo(1, "retEvento", "", 3), "<retEvento>c</retEvento>");
    leitor.NiveisGrupo[1] = "<l><i>1</i><i>2</i></l>";
    EXPECT_EQ(leitor.ExtrairGrupo(2, "i", "", 2), "<i>2</i>");
    // Same length and same occurrence as before, with only the digits changed: noticing a
    // replacement by size alone would give the old "<i>2</i>".
    leitor.NiveisGrupo[1] = "<l><i>3</i><i>4</i></l>";
    EXPECT_EQ(leitor.ExtrairGrupo(2, "i", "", 2), "<i>4</i>");
}

// Level 0 is the text itself and cannot be the target of a cut. Levels outside the list give an
// empty result instead of an exception, and Grupo is emptied too.
TEST(Leitor, LevelsOutsideTheListGiveNothing) {
    TLeitor leitor;
    leitor.Arquivo = kTresEventos;
    for (int nivel : {0, -1, 10}) {
        EXPECT_EQ(leitor.ExtrairGrupo(nivel, "retEvento"), "") << nivel;
        EXPECT_EQ(leitor.Grupo, "");
    }
    EXPECT_EQ(leitor.ExtrairGrupo(9, "retEvento"), "");  // level 8 was never cut
}

TEST(Leitor, ReadsEachFieldKind) {
    struct Caso {
        TdcxFormatoCampo tipo;
        AnsiString conteudo;
        // Comparing variants also compares the type held, so a decimal field that returned an
        // integer would fail even with an equal number.
        Variant esperado;
    };
    // Text is trimmed and decoded once: "&amp;lt;" becomes "&lt;" and goes no further. Hexadecimal
    // references are read as pairs of digits, so "&#x4142;" gives the two characters AB. Digit
    // fields are trimmed but not decoded. Integers keep only their digits, so "-5" is 5 and
    // "1.234" is 1234, and a number beyond 64 bits gives 0. Decimals take a comma or a point, but
    // a text with both gives 0. A time zone offset is dropped without shifting the hour.
    const std::vector<Caso> casos = {
        {fcTexto, "  Evento registrado &amp; vinculado  ", AnsiString("Evento registrado & vinculado")},
        {fcTexto, "a &amp;lt; b", AnsiString("a &lt; b")},
        {fcTexto, "&quot;x&quot; &#39;y&#39; &lt;&gt; &#x41;&#x4142;", AnsiString("\"x\" 'y' <> AAB")},
        {fcTexto, "", AnsiString("")},
        {fcDigitos, " 00&amp;12 ", AnsiString("00&amp;12")},
        {fcInteiro, "-5", std::int64_t{5}},
        {fcInteiro, "1.234", std::int64_t{1234}},
        {fcInteiro, "abc", std::int64_t{0}},
        {fcInteiro, "99999999999999999999", std::int64_t{0}},
        {fcDecimal2, "1,5", 1.5},
        {fcDecimal3, "2.125", 2.125},
        {fcDecimal4, "abc", 0.0},
        {fcDecimal6, "1.234,5", 0.0},
        {fcDecimal10, "", 0.0},
        {fcData, "2015-06-05", EncodeDate(2015, 6, 5)},
        {fcDataHora, "2015-06-05T10:20:30-03:00", EncodeDateTime(2015, 6, 5, 10, 20, 30)},
        {fcHora, "10:20:30", EncodeTime(10, 20, 30)},
        {fcDataCompacta, "20150605", EncodeDate(2015, 6, 5)},
        {fcHoraCompacta, "102030", EncodeTime(10, 20, 30)},
        {fcDataBR, "05/06/2015", EncodeDate(2015, 6, 5)},
        {fcDataHoraCompacta, "20150605102030", EncodeDateTime(2015, 6, 5, 10, 20, 30)},
        {fcDataHora, "", TDateTime()},
        {fcHoraCompacta, "", TDateTime()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(static_cast<int>(caso.tipo));
        SCOPED_TRACE(caso.conteudo);
        TLeitor leitor;
        // The field in front makes sure that the value is found by its tag and not by its
        // position.
        leitor.Grupo = "<ret><outro>9</outro><campo>" + caso.conteudo + "</campo></ret>";
        EXPECT_EQ(leitor.LerCampo(caso.tipo, " campo "), caso.esperado);
    }
}

// The result has the type of the requested kind even when nothing is found, so std::get on it does
// not throw. The price is that an absent number looks the same as a zero. A start tag without its
// end tag counts as absent: semFim gives 0, not 7.
TEST(Leitor, AbsentFieldsGiveTheEmptyValueOfTheirKind) {
    TLeitor leitor;
    leitor.Grupo = "<ret><campo a=\"1\">5</campo><semFim>7</ret>";
    EXPECT_EQ(leitor.LerCampo(fcTexto, "campo"), Variant(AnsiString()));  // attributes hide it
    EXPECT_EQ(leitor.LerCampo(fcInteiro, "semFim"), Variant(std::int64_t{0}));
    EXPECT_EQ(leitor.LerCampo(fcInteiro, "cStat"), Variant(std::int64_t{0}));
    EXPECT_EQ(leitor.LerCampo(fcDecimal2, "vNF"), Variant(0.0));
    EXPECT_EQ(leitor.LerCampo(fcDataHora, "dhRegEvento"), Variant(TDateTime()));
    EXPECT_EQ(leitor.LerCampo(fcDigitos, "nProt"), Variant(AnsiString()));
}

TEST(Leitor, FieldTagsIgnoreLetterCaseAndStopTagsLimitTheRead) {
    struct Caso {
        const char* nome;
        // Name of a tag at which the search ends; when it is empty or does not occur, the whole
        // group is read. This keeps a header's cStat, 128, from being confused with the 135 inside
        // an event.
        AnsiString grupo, parada;
        std::int64_t esperado;
    };
    const std::vector<Caso> casos = {
        {"any letter case", "<r><CSTAT>135</cstat></r>", "", 135},
        {"field before the stop tag", "<r><cStat>128</cStat><retEvento><cStat>135</cStat></retEvento></r>",
         "retEvento", 128},
        {"field only after the stop tag", "<r><retEvento><cStat>135</cStat></retEvento></r>", "RETEVENTO", 0},
        {"stop tag absent", "<r><cStat>135</cStat></r>", "retEvento", 135},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TLeitor leitor;
        leitor.Grupo = caso.grupo;
        EXPECT_EQ(std::get<std::int64_t>(leitor.LerCampo(fcInteiro, "cStat", caso.parada)), caso.esperado);
    }
}

// Only empty content means "no date". Anything else must fit the form of its kind in full: a
// date-time needs its time, "5/6/2015" lacks the leading zeros, and zeros alone are an error, not
// an empty date.
TEST(Leitor, MalformedDatesRaise) {
    struct Caso {
        TdcxFormatoCampo tipo;
        AnsiString conteudo;
    };
    const std::vector<Caso> casos = {
        {fcData, "2015-13-05"},         {fcData, "2015-06"},
        {fcDataHora, "2015-06-05"},     {fcDataHora, "2015-06-05T25:00:00"},
        {fcHora, "1a:00:00"},           {fcDataBR, "5/6/2015"},
        {fcDataCompacta, "0000-00-00"},
    };
    for (const Caso& caso : casos) {
        TLeitor leitor;
        leitor.Grupo = "<c>" + caso.conteudo + "</c>";
        EXPECT_THROW(leitor.LerCampo(caso.tipo, "c"), std::invalid_argument) << caso.conteudo;
    }
}

// Answer documents read dates out of texts they cut themselves (a decompressed invoice).
TEST(Leitor, DateContentIsReadWithoutAGroup) {
    EXPECT_EQ(DataHoraDoConteudo(fcDataHora, "2015-06-05T10:20:30-02:00"),
              EncodeDateTime(2015, 6, 5, 10, 20, 30));
    EXPECT_EQ(DataHoraDoConteudo(fcDataBR, ""), TDateTime());
    // Kinds that are not dates are refused even though the text is a valid date, so the kind
    // itself is what raises.
    for (const TdcxFormatoCampo tipo : {fcTexto, fcInteiro, fcDigitos, fcDecimal2, fcBooleano})
        EXPECT_THROW(DataHoraDoConteudo(tipo, "2015-06-05"), std::invalid_argument) << tipo;
}

TEST(Leitor, BooleanFieldsAreRefused) {
    TLeitor leitor;
    leitor.Grupo = "<r><ativo> true </ativo></r>";
    // Caught by hand because the message is compared as well: it shows the tag in capitals and the
    // content trimmed. FAIL leaves the test if nothing is thrown.
    try {
        leitor.LerCampo(fcBooleano, "ativo");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), A("Tag <ATIVO> com conteúdo inválido. true"));
    }
}

// CNPJ comes first, and CPF is used when CNPJ is absent or blank.
TEST(Leitor, CnpjOrCpf) {
    struct Caso {
        AnsiString grupo, esperado;
    };
    const std::vector<Caso> casos = {
        {"<r><CNPJ>11222333000181</CNPJ><CPF>11144477735</CPF></r>", "11222333000181"},
        {"<r><CNPJ> </CNPJ><CPF>11144477735</CPF></r>", "11144477735"},
        {"<r><CPF>11144477735</CPF></r>", "11144477735"},
        {"<r></r>", ""},
    };
    for (const Caso& caso : casos) {
        TLeitor leitor;
        leitor.Grupo = caso.grupo;
        EXPECT_EQ(leitor.LerCampoCNPJCPF(), caso.esperado) << caso.grupo;
    }
    TLeitor leitor;
    // Both documents come after the start of dest, the stop tag, so neither may be returned, not
    // even the CNPJ that follows its end.
    leitor.Grupo = "<r><dest><CPF>11144477735</CPF></dest><CNPJ>11222333000181</CNPJ></r>";
    EXPECT_EQ(leitor.LerCampoCNPJCPF("dest"), "");
}

TEST(Leitor, ReadsAttributes) {
    struct Caso {
        const char* nome;
        AnsiString grupo, atributo, tag, esperado;
    };
    // The name is searched as plain text and the next quoted value is taken, so "Id" also matches
    // inside "Ider" and gives 1. Whichever quote comes first must also close the value, so 'x"y'
    // keeps its inner quote. With a tag given, the search starts there and ignores earlier
    // attributes; if the tag does not occur, it starts at the beginning of the group.
    const std::vector<Caso> casos = {
        {"double quotes", "<retEvento versao=\"1.00\"><x/></retEvento>", "versao", "", "1.00"},
        {"single quotes", "<retEvento versao='1.00'><x/></retEvento>", " versao ", "", "1.00"},
        {"blanks around the value", "<r versao = \" 2.00 \">", "versao", "", "2.00"},
        {"single quote before a double one", "<r a='x\"y'>", "a", "", "x\"y"},
        {"decoded", "<r xMotivo=\"a &amp; b &#x41;\">", "xMotivo", "", "a & b A"},
        {"empty value", "<r versao=\"\">", "versao", "", ""},
        {"absent", "<r a=\"1\">", "versao", "", ""},
        {"no quote at all", "<r versao=1>", "versao", "", ""},
        {"plain substring search", "<r><Ider x=\"1\"/><e Id=\"2\"/></r>", "Id", "", "1"},
        {"searched from the tag on", "<r versao=\"1\"><detEvento versao=\"2\"></detEvento></r>", "versao",
         "detEvento", "2"},
        {"tag after the attribute", "<r versao=\"1\"><x/></r>", "versao", "x", ""},
        {"tag absent", "<r versao=\"1\"></r>", "versao", "detEvento", "1"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TLeitor leitor;
        leitor.Grupo = caso.grupo;
        EXPECT_EQ(leitor.LerAtributo(caso.atributo, caso.tag), caso.esperado);
    }
}

// The name has accents: it goes to the system in UTF-8.
TEST(Leitor, OpensAFileWithCrLfLineBreaks) {
    // The process number keeps test runs going on at the same time from sharing a file.
    const std::string nome = "dcxLeitor_Março_" + std::to_string(::getpid()) + ".xml";
    const std::filesystem::path arquivo = std::filesystem::temp_directory_path() / nome;
    {
        // Binary mode writes the three kinds of line break below unchanged, and the end of the
        // block closes the file before it is read.
        std::ofstream f(arquivo, std::ios::binary);
        f << "<a>\n<b>1</b>\r\n<c>2</c>\r<d/>";
    }
    const AnsiString nomeNoComponente = std::filesystem::temp_directory_path().string() + "/" + A(nome);
    TLeitor leitor;
    EXPECT_TRUE(leitor.AbrirArquivo(nomeNoComponente));
    // Each kind of break becomes CR LF, and one is added after the last line, which had none in
    // the file.
    EXPECT_EQ(leitor.Arquivo, "<a>\r\n<b>1</b>\r\n<c>2</c>\r\n<d/>\r\n");
    // Removing the file also prepares the last check, where opening the same name has to fail.
    std::filesystem::remove(arquivo);

    EXPECT_THROW(leitor.AbrirArquivo(nomeNoComponente), std::runtime_error);
}

// A download answer of about 30 MB with a handful of large items must be read in time linear in its
// size: each lookup may scan the text, but none may copy or rescan it per character.
TEST(Leitor, HugeAnswerIsReadQuickly) {
    const int itens = 5;
    const AnsiString documento(6 * 1024 * 1024, 'Q');
    AnsiString resposta = "<retDownloadNFe versao=\"1.00\"><tpAmb>1</tpAmb><cStat>139</cStat>";
    for (int i = 1; i <= itens; ++i)
        resposta += "<retNFe><chNFe>" + std::to_string(i) + "</chNFe><cStat>140</cStat><procNFeZip>" +
                    documento + "</procNFeZip></retNFe>";
    resposta += "</retDownloadNFe>";

    // Started after the answer is built, so only the reader is timed. A steady clock is not
    // disturbed by changes to the system time.
    const auto inicio = std::chrono::steady_clock::now();
    TLeitor leitor;
    leitor.Arquivo = resposta;
    ASSERT_FALSE(leitor.ExtrairGrupo(1, "retDownloadNFe").empty());
    EXPECT_EQ(leitor.LerAtributo("versao"), "1.00");
    EXPECT_EQ(std::get<std::int64_t>(leitor.LerCampo(fcInteiro, "cStat")), 139);
    // An absent field is the costly case for a lookup, since nothing ends the search early; here
    // the current group is the whole 30 MB.
    EXPECT_EQ(leitor.LerCampo(fcDataHora, "dhResp"), Variant(TDateTime()));
    int lidos = 0;
    // Ends at the first occurrence not found, the sixth request for five items.
    for (int k = 1; !leitor.ExtrairGrupo(2, "retNFe", "", k).empty(); ++k) {
        EXPECT_EQ(std::get<AnsiString>(leitor.LerCampo(fcTexto, "chNFe")), std::to_string(k));
        EXPECT_EQ(std::get<std::int64_t>(leitor.LerCampo(fcInteiro, "cStat")), 140);
        EXPECT_EQ(leitor.LerCampo(fcTexto, "xMotivo"), Variant(AnsiString()));
        ++lidos;
    }
    const auto segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    // Without this count, a loop that stopped too soon would pass as a fast one.
    EXPECT_EQ(lidos, itens);
    // The limit is deliberately wide: it should catch work that grows faster than the text, not a
    // slow machine.
    EXPECT_LT(segundos, 20.0);
}

}  // namespace
