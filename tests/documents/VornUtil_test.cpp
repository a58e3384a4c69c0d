/*
 * Pins down the behaviour of the text, XML, number, date and file helpers, largely through tables
 * of input and expected output. The helpers work on text with one byte per character, so UTF-8
 * literals go through A() where accented letters are compared. File tests share a fixture that
 * gives each test a fresh folder. The tests of GravarTexto also fork processes that are killed,
 * that compete for one file or that meet planted entries, and then examine both the target and
 * what else lies in the folder.
 */
#include "documents/VornUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/FileNames.h"

namespace {

namespace fs = std::filesystem;

struct CasoTexto {
    AnsiString entrada;
    AnsiString esperado;
};

// ---- Text ----------------------------------------------------------------------------------------

TEST(VornUtilTexto, DigitosELetras) {
    EXPECT_EQ(SoDigitos("11.222.333/0001-81"), "11222333000181");
    EXPECT_EQ(SoDigitos(""), "");
    EXPECT_EQ(SoDigitos(A("NFe ção ²³ 35")), "35");  // superscripts are no digits
    // Accented letters are dropped, not replaced by their plain form: of "Ação" just "A" and "o"
    // remain.
    EXPECT_EQ(SoLetrasEDigitos(A("Ação-1 b_2!")), "Ao1b2");

    // Numeric means at least one character and nothing but digits, so a sign, a decimal point or a
    // blank is enough to say no.
    const struct {
        const char* texto;
        bool numerico;
    } casos[] = {{"0123", true}, {"", false}, {" 1", false}, {"1.0", false}, {"-1", false}};
    for (const auto& c : casos)
        EXPECT_EQ(TextoNumerico(c.texto), c.numerico) << "'" << c.texto << "'";
}

TEST(VornUtilTexto, PreenchimentoAEsquerda) {
    EXPECT_EQ(CompletarEsquerda("123", 5, '0'), "00123");
    // A text longer than the width is cut and keeps its left part.
    EXPECT_EQ(CompletarEsquerda("1234567", 5, '0'), "12345");
    EXPECT_EQ(CompletarEsquerda("abc", 3, '0'), "abc");
    EXPECT_EQ(CompletarEsquerda("abc", 0, '0'), "");
    EXPECT_EQ(CompletarEsquerda("abc", -1, '0'), "");
    EXPECT_EQ(CompletarEsquerda("x", 3), "  x");
    // Blanks around the text are removed before the zeros are added; otherwise " 42 " would
    // already fill four of the five places.
    EXPECT_EQ(ZerosEsquerda(" 42 ", 5), "00042");
    EXPECT_EQ(ZerosEsquerda(42, 5), "00042");
    // The two number functions cut at opposite ends: with width 4, ZerosEsquerda keeps the first
    // digits of 123456 and NumeroComZeros the last ones, 3456. They are not interchangeable for
    // numbers that overflow the width.
    EXPECT_EQ(ZerosEsquerda(123456, 4), "1234");
    EXPECT_EQ(NumeroComZeros(123456, 4), "3456");
    EXPECT_EQ(NumeroComZeros(7, 3), "007");
    EXPECT_EQ(NumeroComZeros(0, 1), "0");
    EXPECT_EQ(NumeroComZeros(5, 0), "");
}

// Letter i here corresponds to letter i of kSemAcento, 48 in each, so a letter added to one needs
// its partner at the same place in the other.
const char* const kAcentuadasUtf8 = "ÀÁÂÃÄÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜàáâãäçèéêëìíîïñòóôõöùúûü";
const char* const kSemAcento = "AAAAACEEEEIIIINOOOOOUUUUaaaaaceeeeiiiinooooouuuu";

TEST(VornUtilTexto, RemoverAcentos) {
    EXPECT_EQ(RemoverAcentos(A(kAcentuadasUtf8)), kSemAcento);
    // Backspace, LF and CR survive; other controls and non-ASCII characters become blanks.
    EXPECT_EQ(RemoverAcentos(AnsiString("a\bb\nc\rd\te\x01"
                                        "f",
                                        11)),
              AnsiString("a\bb\nc\rd e f"));
    // Each character gives exactly one character, so the length stays the same: 11 in, 11 out,
    // with runs of blanks left as they are.
    EXPECT_EQ(RemoverAcentos(A("1º €5 ½ ÿ Ý")), "1   5      ");
    // A zero byte is a control like the others and does not end the text.
    EXPECT_EQ(RemoverAcentos(AnsiString("a\0b", 3)), "a b");
    // The neighbours of every range of the table are no accented vowels and become blanks.
    EXPECT_EQ(RemoverAcentos(A("¿ÅÆÐ×ØÝÞßåæð÷øýþÿ")), AnsiString(17, ' '));
}

TEST(VornUtilTexto, ConversaoUTF8DasLetrasAcentuadas) {
    const AnsiString ansi = A(kAcentuadasUtf8);
    ASSERT_EQ(ansi.size(), 48u);  // one byte per letter
    EXPECT_EQ(AnsiParaUTF8(ansi), kAcentuadasUtf8);
    EXPECT_EQ(UTF8ParaAnsi(kAcentuadasUtf8), ansi);
    // Letters are also converted one at a time, so that a failure names the byte concerned.
    for (const char letra : ansi) {
        const AnsiString uma(1, letra);
        EXPECT_EQ(UTF8ParaAnsi(AnsiParaUTF8(uma)), uma)
            << static_cast<int>(static_cast<unsigned char>(letra));
    }
    EXPECT_EQ(AnsiParaUTF8("plain"), "plain");
}

TEST(VornUtilTexto, UTF8InconversivelFicaComoEsta) {
    // Conversion is all or nothing. The euro sign in the last sample could be converted, as the
    // check after the loop shows, but the emoji beside it cannot, so the whole text stays in
    // UTF-8.
    for (const std::string& entrada : {std::string("a\xE7\xE3o"),  // Windows-1252 bytes, not UTF-8
                                       std::string("\xC3"),        // truncated sequence
                                       std::string("\xC4\x81"),    // U+0101, no Windows-1252 letter
                                       std::string("\xE2\x82\xAC ok \xF0\x9F\x98\x80")}) {  // emoji
        EXPECT_EQ(UTF8ParaAnsi(entrada), entrada);
    }
    EXPECT_EQ(UTF8ParaAnsi("\xE2\x82\xAC"), "\x80");  // the euro sign has a Windows-1252 byte
}

TEST(VornUtilTexto, TrocarQuebrasDeLinha) {
    // CR LF counts as one break, so "a\r\n\r\nb" holds two and gets two separators. A separator
    // that is itself a line break must not be replaced again, which the rows with "\n" and "\r"
    // check.
    const struct {
        AnsiString texto;
        AnsiString separador;
        AnsiString esperado;
    } casos[] = {
        {"a\r\nb\nc\rd", ";", "a;b;c;d"},
        {"a\r\nb\nc\rd", "\n", "a\nb\nc\nd"},
        {"a\r\nb\nc\rd", "\r", "a\rb\rc\rd"},
        {"a\r\n\r\nb", " | ", "a |  | b"},
        {" \r\n ", ";", " \r\n "},  // blank text unchanged
        {"", ";", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TrocarQuebrasDeLinha(c.texto, c.separador), c.esperado);
}

TEST(VornUtilTexto, PosicaoRemocaoETags) {
    // Positions count from 1 and 0 means not found: in the 14 characters of "<a></a><a></a>" the
    // last "</a>" starts at 11. The text searched for is the first argument.
    EXPECT_EQ(UltimaPosicao("</a>", "<a></a><a></a>"), 11);
    EXPECT_EQ(UltimaPosicao("x", "abc"), 0);
    EXPECT_EQ(UltimaPosicao("", "abc"), 0);
    EXPECT_EQ(UltimaPosicao("a", "a"), 1);

    EXPECT_EQ(RemoverTexto("ab", "xabyabab"), "xy");
    // The removal does not rescan what is left: the first two characters of "aaa" go and the
    // single "a" that remains is no match.
    EXPECT_EQ(RemoverTexto("aa", "aaa"), "a");
    EXPECT_EQ(RemoverTexto("", "abc"), "abc");

    // In "<a<b>c>" taking out the inner <b> leaves "<ac>", which is a tag in turn, so nothing
    // remains. In "a<b<c>d" taking out <c> leaves "a<bd", which has no ">" and therefore stays.
    const CasoTexto tags[] = {
        {"<p>Ol<b>a</b></p>", "Ola"}, {"a < b <i>c</i>", "a < b c"},
        {"a<b<c>d", "a<bd"},  // the innermost "<" starts the tag
        {"x > y", "x > y"},           {"<a<b>c>", ""},
        {"sem tags", "sem tags"},
    };
    for (const auto& c : tags)
        EXPECT_EQ(RemoverTags(c.entrada), c.esperado) << c.entrada;
}

TEST(VornUtilTexto, Hexadecimal) {
    // The literal is split because "\xFFA" would be read as one longer hex escape. The explicit
    // length 5 is needed since the first byte is zero and would otherwise end the text.
    EXPECT_EQ(TextoParaHex(AnsiString("\x00\x01\xAB\xFF"
                                      "A",
                                      5)),
              "0001ABFF41");
    EXPECT_EQ(HexParaTexto("0001abFF41"), AnsiString("\x00\x01\xAB\xFF"
                                                     "A",
                                                     5));
    // The pairs are 41, 4Z, Z2 and 42: the outer ones give A and B, the two with a Z one blank
    // each.
    EXPECT_EQ(HexParaTexto("414ZZ242"), "A  B");  // invalid pairs give blanks
    EXPECT_EQ(HexParaTexto("414"), "A");          // a lone digit is no pair
    EXPECT_EQ(HexParaTexto(""), "");
    const AnsiString todos = [] {
        AnsiString s;
        for (int i = 0; i < 256; ++i)
            s += static_cast<char>(i);
        return s;
    }();
    EXPECT_EQ(HexParaTexto(TextoParaHex(todos)), todos);
}

TEST(VornUtilTexto, Embaralhar) {
    // Position i uses key position i mod length, the last key character when that is 0.
    EXPECT_EQ(EmbaralharTexto("abc", "ab"), AnsiString("ab\x02"));
    // Characters are combined with the key by XOR, and one that equals its key character is kept
    // instead of becoming zero. Here "x" meets "x" and stays, "y" gives 1 and "z" gives 2. With
    // the key "ab" above, the third character uses "a" again and "c" gives 2.
    EXPECT_EQ(EmbaralharTexto("xyz", "x"), AnsiString("x\x01\x02"));
    EXPECT_EQ(EmbaralharTexto("abc", ""), "abc");

    const AnsiString chave = "103015123";  // a "hhnnsszzz" key
    for (const AnsiString& senha :
         {AnsiString("minha senha"), A("Ação&Reação"), AnsiString("1030151231030"), AnsiString()}) {
        const AnsiString embaralhada = EmbaralharTexto(senha, chave);
        // The long digit sample is the key repeated, so every character equals its key character
        // and the text comes out unchanged, like the empty one. Both would fail a check for a
        // difference.
        if (!senha.empty() && senha != "1030151231030") {
            EXPECT_NE(embaralhada, senha);
        }
        // The same call scrambles and restores, so there is no separate function for the way back.
        EXPECT_EQ(EmbaralharTexto(embaralhada, chave), senha);
    }
    EXPECT_EQ(EmbaralharTexto("1030151231030", chave), "1030151231030");  // equal characters stay
}

TEST(VornUtilTexto, DividirTexto) {
    // Blanks around an item are dropped and those inside it kept. A doubled quote inside quotes
    // stands for one quote, and a missing closing quote lets the item run to the end. A trailing
    // delimiter adds an empty item, so "a,b," has three, while an empty text has none at all.
    const struct {
        AnsiString texto;
        char aspas;
        char delimitador;
        std::vector<AnsiString> itens;
    } casos[] = {
        {"a,b,c", '"', ',', {"a", "b", "c"}},
        {"a, b,\t c", '"', ',', {"a", "b", "c"}},
        {"a b,c", '"', ',', {"a b", "c"}},
        {"a,b,", '"', ',', {"a", "b", ""}},
        {"a,,b", '"', ',', {"a", "", "b"}},
        {"\"x,y\",z", '"', ',', {"x,y", "z"}},
        {"\"diz \"\"oi\"\"\";z", '"', ';', {"diz \"oi\"", "z"}},
        {"'a;b' ; c", '\'', ';', {"a;b", "c"}},
        {"  primeiro|segundo", '"', '|', {"primeiro", "segundo"}},
        {"", '"', ',', {}},
        {"\"aberto", '"', ',', {"aberto"}},
    };
    for (const auto& c : casos) {
        // Starts with an old entry to show that the list is replaced, not extended, even when the
        // text is empty.
        std::vector<AnsiString> lista = {"antigo"};
        DividirTexto(c.texto, lista, c.aspas, c.delimitador);
        EXPECT_EQ(lista, c.itens) << c.texto;
    }
}

// ---- XML strings ---------------------------------------------------------------------------------

TEST(VornUtilXML, CodificarEntidades) {
    EXPECT_EQ(CodificarEntidades("a&b<c>\"d'e"), "a&amp;b&lt;c&gt;&quot;d&#39;e");
    // Text that is already encoded is encoded once more, so callers must do it exactly once. The
    // next check shows the opposite guarantee: the "&" of a reference just written is not encoded
    // again.
    EXPECT_EQ(CodificarEntidades("&amp;"), "&amp;amp;");
    EXPECT_EQ(CodificarEntidades("<&>"), "&lt;&amp;&gt;");
}

TEST(VornUtilXML, DecodificarEntidades) {
    const CasoTexto casos[] = {
        {"a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&apos;", "a & b <c> \"d\" 'e'"},
        {"&amp;lt;", "&lt;"},  // no double decoding
        {"&amp;amp;", "&amp;"},
        {"&amp;aacute;", "&aacute;"},
        {"&aacute;&Aacute;&acirc;&Acirc;&atilde;&Atilde;&agrave;&Agrave;", A("áÁâÂãÃàÀ")},
        {"&eacute;&Eacute;&ecirc;&Ecirc;&iacute;&Iacute;", A("éÉêÊíÍ")},
        {"&oacute;&Oacute;&otilde;&Otilde;&ocirc;&Ocirc;", A("óÓõÕôÔ")},
        {"&uacute;&Uacute;&uuml;&Uuml;&ccedil;&Ccedil;", A("úÚüÜçÇ")},
        {"&nbsp; &#xE9; &AMP; & ;", "&nbsp; &#xE9; &AMP; & ;"},  // not in the list
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DecodificarEntidades(c.entrada, false), c.esperado) << c.entrada;

    // The UTF-8 conversion has to come before the entities are decoded. &ccedil; gives a single
    // byte that is not valid UTF-8, and with it in the text the conversion would leave everything
    // as it was, as the next line shows.
    EXPECT_EQ(DecodificarEntidades("a\xC3\xA7\xC3\xA3o &amp; &ccedil;", true), A("ação & ç"));
    EXPECT_EQ(DecodificarEntidades("a\xE7\xE3o &amp;", true), "a\xE7\xE3o &");  // not UTF-8: kept
    EXPECT_EQ(DecodificarEntidades("a\xC3\xA7\xC3\xA3o", false), "a\xC3\xA7\xC3\xA3o");
}

TEST(VornUtilXML, DecodificarReferenciasXML) {
    // Differs from DecodificarEntidades in three ways: the result is trimmed, named letters such
    // as &aacute; stay as they are, and hexadecimal references are decoded byte by byte.
    // Incomplete references, with no digits, wrong digits or no semicolon, are left in the text.
    const CasoTexto casos[] = {
        {"a &amp; b &lt;c&gt; &quot;d&quot; &#39;e", "a & b <c> \"d\" 'e"},
        {"fim &amp;", "fim &"},
        {"&amp;lt;", "&lt;"},
        {"&amp;#xE9;", "&#xE9;"},
        {"caf&#xE9;", "caf\xE9"},
        {"&#xe9;&#x41;", AnsiString{'\xE9', 'A'}},
        {"x&#x0041;", AnsiString{'x', '\0', 'A'}},  // two hex digits per character
        {"&#xA;x", "x"},                            // a line feed, then trimmed
        {"&#x;&#xZZ;&#x41", "&#x;&#xZZ;&#x41"},
        {"&aacute;&apos;", "&aacute;&apos;"},  // the reader knows only the basic references
        {"  \r\n texto \t", "texto"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DecodificarReferenciasXML(c.entrada), c.esperado) << c.entrada;
}

TEST(VornUtilXML, PrepararTextoXML) {
    // The first flag collapses runs of blanks, the third argument removes accents and the fourth
    // turns line breaks into semicolons. The "º" becomes a blank before blanks are collapsed, so
    // "nº 5" ends as "n 5" with one blank. In "&amp;;" the first semicolon belongs to the
    // reference and the second is the line break.
    EXPECT_EQ(PrepararTextoXML(true, A(" Rua  Ação\r\nnº 5 &\nfundos   "), true, true),
              "Rua Acao;n 5 &amp;;fundos");
    EXPECT_EQ(PrepararTextoXML(true, "a    b", false, false), "a b");
    // With all flags off the text is still trimmed and its special characters encoded, but inner
    // blanks, accents and line breaks stay.
    EXPECT_EQ(PrepararTextoXML(false, A("  a  <b>\r\nção  "), false, false), A("a  &lt;b&gt;\r\nção"));
    EXPECT_EQ(PrepararTextoXML(false, "a\r\nb", false, true), "a;b");
    EXPECT_EQ(PrepararTextoXML(true, "", true, true), "");
}

TEST(VornUtilXML, ConteudoEntre) {
    EXPECT_EQ(ConteudoEntre("x<dhEmi>2015</dhEmi><dhEmi>2016</dhEmi>", "<dhEmi>", "</dhEmi"), "2015");
    // The end mark counts only after the start mark. A missing mark and an empty content both give
    // an empty text, so the caller cannot tell them apart.
    EXPECT_EQ(ConteudoEntre("fim antes inicio", "inicio", "fim"), "");
    EXPECT_EQ(ConteudoEntre("abc", "x", "c"), "");
    EXPECT_EQ(ConteudoEntre("abc", "a", "x"), "");
    EXPECT_EQ(ConteudoEntre("ab", "a", "b"), "");
}

const AnsiString kSoap =
    "<soap:Envelope><soap:Body><nfeDownloadNFResult xmlns=\"urn:x\"><retDownloadNFe versao=\"1.00\">"
    "<cStat>139</cStat></retDownloadNFe></nfeDownloadNFResult></soap:Body></soap:Envelope>";

TEST(VornUtilXML, ConteudoDoElemento) {
    const AnsiString conteudo = "<retDownloadNFe versao=\"1.00\"><cStat>139</cStat></retDownloadNFe>";
    // The start tag may carry attributes and the name is compared without regard to case. With the
    // last argument true the element comes back with its own tags, attributes included.
    EXPECT_EQ(ConteudoDoElemento(kSoap, "nfeDownloadNFResult"), conteudo);
    EXPECT_EQ(ConteudoDoElemento(kSoap, "NFEDOWNLOADNFRESULT"), conteudo);
    EXPECT_EQ(ConteudoDoElemento(kSoap, "nfeDownloadNFResult", true),
              "<nfeDownloadNFResult xmlns=\"urn:x\">" + conteudo + "</nfeDownloadNFResult>");
    EXPECT_EQ(ConteudoDoElemento(kSoap, "cstat"), "139");
    EXPECT_EQ(ConteudoDoElemento(kSoap, "ausente"), "");
    EXPECT_EQ(ConteudoDoElemento(kSoap, "ausente", true), "");
    EXPECT_EQ(ConteudoDoElemento("", "a"), "");
    // An element without an end tag counts as absent, whether or not its tags are asked for.
    EXPECT_EQ(ConteudoDoElemento("<a>sem fim", "a"), "");
    EXPECT_EQ(ConteudoDoElemento("<a>sem fim", "a", true), "");

    // The prefix NS2 (any letter case) is tried when the plain element is absent.
    for (const AnsiString prefixo : {"ns2", "NS2", "Ns2", "nS2"}) {
        const AnsiString texto = "<S:Body><" + prefixo + ":nfeResultMsg xmlns:" + prefixo +
                                 "=\"urn:x\"><ret>Ok</ret></" + prefixo + ":nfeResultMsg></S:Body>";
        // The caller passes the plain name and need not know about the prefix; when the tags are
        // asked for, they keep the prefix in the letter case of the document.
        EXPECT_EQ(ConteudoDoElemento(texto, "nfeResultMsg"), "<ret>Ok</ret>") << prefixo;
        EXPECT_EQ(ConteudoDoElemento(texto, "nfeResultMsg", true),
                  "<" + prefixo + ":nfeResultMsg xmlns:" + prefixo + "=\"urn:x\"><ret>Ok</ret></" + prefixo +
                      ":nfeResultMsg>")
            << prefixo;
    }
}

TEST(VornUtilXML, ConteudoDaPrimeiraTag) {
    // Names are tried in the order of the list until one has content: "outra" is absent and
    // "vazia" holds just blanks, so "cStat" answers, trimmed. The next check shows that the order
    // in the document plays no part.
    EXPECT_EQ(ConteudoDaPrimeiraTag({"outra", "vazia", "cStat"}, "<vazia>  </vazia><cStat> 139 </cStat>"),
              "139");
    EXPECT_EQ(ConteudoDaPrimeiraTag({"b", "a"}, "<a>1</a><b>2</b>"), "2");
    EXPECT_EQ(ConteudoDaPrimeiraTag({"x", "y"}, "<a>1</a>"), "");
    EXPECT_EQ(ConteudoDaPrimeiraTag({}, "<a>1</a>"), "");
}

TEST(VornUtilXML, ConteudoDaTag) {
    EXPECT_EQ(ConteudoDaTag("<a><procNFe>doc</procNFe></a>", "procNFe"), "doc");
    EXPECT_EQ(ConteudoDaTag("<PROCNFE>doc</procnfe>", "procNFe"), "");  // case matters by default
    EXPECT_EQ(ConteudoDaTag("<PROCNFE>doc</procnfe>", "procNFe", true), "doc");
    EXPECT_EQ(ConteudoDaTag("<a x=\"1\">doc</a>", "a"), "");  // no attributes in the start tag
    // Without an end tag the content runs to the end of the text less its last character, so the X
    // is lost. ConteudoDoElemento gives an empty result in the same situation.
    EXPECT_EQ(ConteudoDaTag("<a>doc sem fimX", "a"), "doc sem fim");
    EXPECT_EQ(ConteudoDaTag("<a>", "a"), "");
    EXPECT_EQ(ConteudoDaTag("", "a"), "");
}

TEST(VornUtilXML, DeclaracaoXML) {
    const AnsiString declaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    EXPECT_EQ(DeclaracaoXML(declaracao + "<a/>"), declaracao);
    EXPECT_EQ(DeclaracaoXML("<a/>"), "");
    EXPECT_EQ(DeclaracaoXML("<?xml sem fim"), "");
    // Just the declaration at the start is removed; a second one further on stays where it is.
    EXPECT_EQ(SemDeclaracaoXML(declaracao + "<a/>" + declaracao), "<a/>" + declaracao);
    EXPECT_EQ(SemDeclaracaoXML("<a/>"), "<a/>");

    EXPECT_TRUE(XMLEmUTF8(declaracao + "<a/>"));
    // Both the attribute name and its value are compared without regard to case, but the value
    // must stand in double quotes.
    EXPECT_TRUE(XMLEmUTF8("<?xml version='1.0' ENCODING=\"utf-8\"?><a/>"));
    EXPECT_FALSE(XMLEmUTF8("<?xml version=\"1.0\" encoding='UTF-8'?><a/>"));  // single quotes
    EXPECT_FALSE(XMLEmUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
    EXPECT_FALSE(XMLEmUTF8(AnsiString(40, ' ') + "encoding=\"utf-8\""));  // beyond 50 characters
    // The attribute takes 16 characters, so after 34 blanks it ends exactly at the 50th and is
    // still found. After the 40 blanks above it would end at the 56th.
    EXPECT_TRUE(XMLEmUTF8(AnsiString(34, ' ') + "encoding=\"utf-8\""));
}

TEST(VornUtilXML, GarantirXMLUTF8) {
    const AnsiString declarado = "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xE7</a>";
    // The declaration alone decides. The byte E7 in the content is not valid UTF-8, yet the text
    // comes back as it was; without a declaration the next check expects it converted and
    // declared.
    EXPECT_EQ(GarantirXMLUTF8(declarado), declarado);  // untouched, even its bytes
    EXPECT_EQ(GarantirXMLUTF8(A("<a>ação</a>")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>ação</a>");
    EXPECT_EQ(GarantirXMLUTF8(""), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

// ---- Numbers and dates ---------------------------------------------------------------------------

TEST(VornUtilNumeros, MascaraDecimal) {
    // Zero and negative counts give a mask without a decimal point. The second argument puts a
    // comma in front, the mark for thousands.
    EXPECT_EQ(MascaraDecimal(0), "0");
    EXPECT_EQ(MascaraDecimal(-1), "0");
    EXPECT_EQ(MascaraDecimal(2), "0.00");
    EXPECT_EQ(MascaraDecimal(4, true), ",0.0000");
    EXPECT_EQ(MascaraDecimal(0, true), ",0");
}

TEST(VornUtilNumeros, FormatarNumero) {
    // Rounding goes by the decimal value as written, not by the stored binary one: 1.005 is held
    // as slightly less, yet gives 1.01. A "#" place appears only when it has a digit to show. An
    // empty mask gives up to 15 significant digits without trailing zeros or an exponent, so 1e20
    // is written out in full. The separator replaces the point of the mask in the result.
    const struct {
        double valor;
        const char* mascara;
        char separador;
        const char* esperado;
    } casos[] = {
        {1, "0.00", '.', "1.00"},
        {3.1, "0.00", '.', "3.10"},
        {1234567.891, ",0.00", ',', "1234567,89"},  // no thousands separators
        {1234.5, "0.00", ',', "1234,50"},
        {0.125, "0.00", '.', "0.13"},  // half away from zero
        {1.005, "0.00", '.', "1.01"},
        {2.675, "0.00", '.', "2.68"},
        {-2.5, "0", '.', "-3"},
        {2.5, "0", '.', "3"},
        {9.999, "0.00", '.', "10.00"},
        {-0.001, "0.00", '.', "0.00"},  // no negative zero
        {0.5, "0.0000", '.', "0.5000"},
        {1.5, "0.##", '.', "1.5"},
        {2, "0.##", '.', "2"},
        {7, "000", '.', "007"},
        {1234.5, "", ',', "1234,5"},
        {0.1, "", '.', "0.1"},
        {-12, "", '.', "-12"},
        {1e20, "", '.', "100000000000000000000"},
        {1.23456789012345678, "", '.', "1.23456789012346"},
        {0, "", '.', "0"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FormatarNumero(c.valor, c.mascara, c.separador), c.esperado) << c.valor << " " << c.mascara;
}

TEST(VornUtilNumeros, TextoParaNumero) {
    // Comma and point both serve as the decimal mark, and there may be just one of them:
    // "1.234,56" is refused rather than read with a thousands separator.
    const struct {
        const char* texto;
        double valor;
    } validos[] = {{"1,5", 1.5}, {" 2.25 ", 2.25}, {"-3", -3}, {"+4", 4},
                   {"0", 0},     {"1e3", 1000},    {".5", 0.5}};
    for (const auto& c : validos)
        EXPECT_DOUBLE_EQ(TextoParaNumero(c.texto), c.valor) << c.texto;

    // Includes forms that the C library's strtod would accept, such as "inf", "nan" and "0x10".
    // The fallback -7 differs from zero, so a result of 0 could not pass for it.
    for (const char* invalido :
         {"", "  ", "abc", "1.2.3", "1.234,56", "12a", "inf", "nan", "+-5", "--5", "1 2", "0x10"}) {
        EXPECT_THROW(TextoParaNumero(invalido), std::invalid_argument) << invalido;
        EXPECT_DOUBLE_EQ(TextoParaNumeroPadrao(invalido, -7), -7) << invalido;
    }
    EXPECT_DOUBLE_EQ(TextoParaNumeroPadrao("3,10", 0), 3.1);
}

TEST(VornUtilDatas, Formatacao) {
    // Day, month, hour, minute and second have one digit and the milliseconds two, so that missing
    // padding shows in every field.
    const TDateTime quando = EncodeDateTime(2015, 6, 5, 9, 8, 7, 45);
    const struct {
        AnsiString obtido;
        const char* esperado;
    } casos[] = {
        {FormatarData(quando), "05/06/2015"},
        {FormatarDataHora(quando), "05/06/2015 09:08:07"},
        {FormatarData(quando, "yyyymmdd"), "20150605"},
        {FormatarData(quando, "dd/mm/yy hh:nn"), "05/06/15 00:00"},  // date part only
        {FormatarDataHora(quando, "hh:mm"), "09:08"},                // "m" after an hour is minutes
        {FormatarDataHora(quando, "d/m/yyyy h:n:s"), "5/6/2015 9:8:7"},
        {FormatarDataHora(quando, "hhnnsszzz"), "090807045"},
        {FormatarDataHora(quando, "yyyy-mm-dd\"T\"hh:nn:ss"), "2015-06-05T09:08:07"},
        {FormatarDataHora(quando, "'dia' dd"), "dia 05"},
        {DataHoraXML(quando), "2015-06-05T09:08:07"},
        {DataHoraXML(EncodeDateTime(987, 1, 2, 3, 4, 5)), "0987-01-02T03:04:05"},
        {DataHoraXML(EncodeTime(13, 0, 0)), "1899-12-30T13:00:00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.obtido, c.esperado);
}

TEST(VornUtilDatas, DataHoraCompacta) {
    EXPECT_EQ(DataHoraCompactaParaData("20150605102030"), EncodeDateTime(2015, 6, 5, 10, 20, 30));
    EXPECT_EQ(DataHoraCompactaParaData("20240229000000"), EncodeDateTime(2024, 2, 29, 0, 0, 0));
    // Wrong in turn are the month, the day, the hour 24, the minute 60, the length and the
    // characters. Failure is reported as a default TDateTime, not by an exception, so callers have
    // to compare with that value.
    for (const char* invalida : {"20151305102030", "20150230102030", "20150605242030", "20150605106030",
                                 "2015060510203", "2015-06-05T10", "20150605 02030", "", "abcdefghijklmn"}) {
        EXPECT_EQ(DataHoraCompactaParaData(invalida), TDateTime()) << invalida;
    }
}

// ---- Files ---------------------------------------------------------------------------------------

TEST(VornUtilArquivos, CaminhoComBarra) {
    // An empty path stays empty; a slash added to it would turn it into the root folder.
    const CasoTexto casos[] = {
        {"/tmp/x", "/tmp/x/"}, {"/tmp/x/", "/tmp/x/"},     {"  /tmp/x \r\n", "/tmp/x/"}, {"", ""},
        {"   ", ""},           {"XMLS/Temp", "XMLS/Temp/"}};
    for (const auto& c : casos)
        EXPECT_EQ(CaminhoComBarra(c.entrada), c.esperado) << c.entrada;
}

TEST(VornUtilArquivos, PastaDoPrograma) {
    const AnsiString pasta = PastaDoPrograma();
    ASSERT_FALSE(pasta.empty());
    EXPECT_EQ(pasta.back(), '/');
    // Appending an empty path gives the expected side its trailing separator. Without it the two
    // paths would differ, since path comparison takes a final slash into account.
    EXPECT_EQ(fs::path(pasta), fs::canonical("/proc/self/exe").parent_path() / "");
}

// A fresh folder for the test, removed afterwards.
class PastaTemporaria : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name are both in the folder name, so test programs running
        // side by side do not share a folder.
        pasta_ =
            fs::temp_directory_path() / ("vorn-util-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that was stopped may have left a folder of the same name, and its files
        // would spoil the checks of the folder's contents.
        fs::remove_all(pasta_);
        fs::create_directories(pasta_);
    }
    // Forked children leave through _exit and so do not reach this; otherwise a child would delete
    // the folder while the parent still works in it.
    void TearDown() override { fs::remove_all(pasta_); }

    AnsiString Caminho(const char* nome) const { return (pasta_ / nome).string(); }
    // Reads in binary, so line breaks arrive as they were written. A file that cannot be opened
    // reads as empty, which is why the tests also look at Entradas().
    static AnsiString Ler(const fs::path& arquivo) {
        std::ifstream in(arquivo, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Sorted because a directory iterator gives no fixed order. Hidden names are included, so a
    // temporary that was left behind shows up.
    std::vector<AnsiString> Entradas() const {
        std::vector<AnsiString> nomes;
        for (const auto& e : fs::directory_iterator(pasta_))
            nomes.push_back(e.path().filename().string());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }

    fs::path pasta_;
};

using VornUtilGravarTexto = PastaTemporaria;

TEST_F(VornUtilGravarTexto, SubstituiOuAcrescenta) {
    const AnsiString arquivo = Caminho("log.txt");
    // The third argument asks for appending and the fourth for a CR LF after the text.
    GravarTexto(arquivo, "primeira", false, true);
    EXPECT_EQ(Ler(arquivo), "primeira\r\n");
    GravarTexto(arquivo, "segunda", true, true);
    EXPECT_EQ(Ler(arquivo), "primeira\r\nsegunda\r\n");
    GravarTexto(arquivo, A("sem quebra ç"), true, false);
    EXPECT_EQ(Ler(arquivo), "primeira\r\nsegunda\r\n" + A("sem quebra ç"));
    GravarTexto(arquivo, "nova", false, false);
    EXPECT_EQ(Ler(arquivo), "nova");
    GravarTexto(Caminho("novo.txt"), "criado", true, false);  // appending creates a missing file
    EXPECT_EQ(Ler(Caminho("novo.txt")), "criado");
    GravarTexto(Caminho("vazio.txt"), "", false, false);
    EXPECT_EQ(Ler(Caminho("vazio.txt")), "");
    // No temporary file is left beside the targets.
    EXPECT_EQ(Entradas(), (std::vector<AnsiString>{"log.txt", "novo.txt", "vazio.txt"}));
}

TEST_F(VornUtilGravarTexto, FalhaSemApagarOArquivoExistente) {
    // A missing folder is reported, not created, both when replacing and when appending.
    const AnsiString semPasta = Caminho("nao-existe/arq.txt");
    EXPECT_THROW(GravarTexto(semPasta, "x", false, true), std::system_error);
    EXPECT_THROW(GravarTexto(semPasta, "x", true, true), std::system_error);

    // A target that cannot be replaced (a folder) keeps its place and leaves no temporary file behind.
    fs::create_directory(pasta_ / "pasta.xml");
    EXPECT_THROW(GravarTexto(Caminho("pasta.xml"), "x", false, true), std::system_error);
    EXPECT_TRUE(fs::is_directory(pasta_ / "pasta.xml"));
    EXPECT_EQ(Entradas(), std::vector<AnsiString>{"pasta.xml"});
}

// Two savers of the same file are killed at random moments, over and over: the file is always one
// whole version, and the next run's save leaves nothing but the file.
TEST_F(VornUtilGravarTexto, KilledSavesLeaveAWholeFileAndTheNextSaveNoTemporary) {
    const AnsiString arquivo = Caminho("nota.xml");
    // Large enough to be killed half-way; the last line names the version, every byte depends on it.
    const auto versao = [](int n) {
        // 2 << 20 is 2 MiB of one letter, followed by a line with the number. Version 27 consists
        // of "b" and ends in 27, since 27 % 26 is 1.
        return std::string(2 << 20, static_cast<char>('a' + n % 26)) + "\n" + std::to_string(n);
    };
    // Reads the number on the last line, builds that version again and compares the whole text. A
    // file cut inside the run of letters has no line break and fails, and so does one that mixes
    // the letters of two versions.
    const auto versaoInteira = [&](const std::string& conteudo) {
        const std::size_t linha = conteudo.rfind('\n');
        return linha != std::string::npos && conteudo == versao(std::stoi(conteudo.substr(linha + 1)));
    };

    // The file exists before the savers start, so even a round that kills them before their first
    // save finishes finds a whole version.
    GravarTexto(arquivo, versao(0), false, false);
    EXPECT_EQ(Ler(arquivo), versao(0));
    EXPECT_EQ(Entradas(), std::vector<AnsiString>{"nota.xml"});

    std::mt19937 sorteio(std::random_device{}());
    for (int rodada = 0; rodada < 20; ++rodada) {
        SCOPED_TRACE(rodada);
        pid_t gravadores[2];
        for (int g = 0; g < 2; ++g) {
            gravadores[g] = ::fork();
            ASSERT_NE(gravadores[g], -1);
            if (gravadores[g] == 0) {
                // Nothing may escape from the child: an exception that reached the test framework
                // would have the child carry on with the parent's tests. Both savers loop until
                // they are killed, one over the odd numbers and the other over the even ones, so
                // they never write the same version.
                try {
                    // One saves durably, the other as a copy: neither leaves half a file.
                    for (int n = 1 + g;; n += 2)
                        if (g == 0)
                            GravarTexto(arquivo, versao(n), false, false);
                        else
                            SaveWholeCopy(arquivo, versao(n));
                } catch (...) {
                }
                ::_exit(1);
            }
        }
        ::usleep(std::uniform_int_distribution<unsigned>(0, 60000)(sorteio));
        // Both savers are killed and waited for before the file is read, so no write can be under
        // way during the check.
        for (const pid_t gravador : gravadores) {
            int estado = 0;
            ::kill(gravador, SIGKILL);
            ASSERT_EQ(::waitpid(gravador, &estado, 0), gravador);
            // A saver that stopped on its own failed a save.
            EXPECT_TRUE(WIFSIGNALED(estado));
        }
        // Just the content is checked at this point; a killed saver may well have left a
        // temporary, which is for the next save to clear.
        EXPECT_TRUE(versaoInteira(Ler(arquivo)));

        // The next run (a process of its own) saves again.
        const pid_t proximo = ::fork();
        ASSERT_NE(proximo, -1);
        if (proximo == 0) {
            try {
                GravarTexto(arquivo, versao(0), false, false);
                ::_exit(0);
            } catch (...) {
                ::_exit(1);
            }
        }
        int estado = 0;
        ASSERT_EQ(::waitpid(proximo, &estado, 0), proximo);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
        EXPECT_EQ(Ler(arquivo), versao(0));
        // Holds for whatever the killed savers left behind as well as for the temporaries of this
        // save.
        EXPECT_EQ(Entradas(), std::vector<AnsiString>{"nota.xml"});
    }
}

// Things planted where a temporary could be (the old fixed name, a name of the temporaries' form): the
// save neither opens nor reuses them, finishes at once, writes our content with our owner and mode, leaves
// them as they were and leaves no temporary of its own.
TEST_F(VornUtilGravarTexto, PlantedTemporariesAreNeverUsed) {
    // Each kind catches a different mistake: opening a FIFO for writing blocks until there is a
    // reader, writing through the link would change a file outside the folder, and reusing the
    // foreign file would pass its owner and mode on to the target.
    enum Kind { Fifo, LinkOutside, ForeignFile };
    struct Case {
        const char* Name;
        Kind What;
    };
    const Case Cases[] = {
        {".nota.xml.tmp", Fifo},
        {".nota.xml.tmp", LinkOutside},
        {".nota.xml.tmp", ForeignFile},
        {".nota.xml.0123456789abcdef.tmp", Fifo},
        {".nota.xml.0123456789abcdef.tmp", LinkOutside},
        {".nota.xml.0123456789abcdef.tmp", ForeignFile},
    };
    // The mask can be read only by setting it, so it is set to 0 and put back at once by the next
    // call.
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    // Lies beside the test folder, not in it, so it survives the clearing before each case and
    // does not appear in Entradas().
    const fs::path Outside = pasta_.string() + "-fora";
    fs::create_directories(Outside);
    // A destructor does the removal because a failing ASSERT returns from the test early, and
    // TearDown knows nothing of this second folder.
    struct RemoveOutside {
        fs::path P;
        ~RemoveOutside() { fs::remove_all(P); }
    } Cleanup{Outside};

    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " kind " + std::to_string(C.What));
        // Giving a file to another user takes root rights. Just this case is passed over;
        // GTEST_SKIP would end the test and drop the remaining ones.
        if (C.What == ForeignFile && ::geteuid() != 0) {
            std::cout << "[   SKIP   ] a file of another user needs root\n";
            continue;
        }
        fs::remove_all(pasta_);
        fs::create_directories(pasta_);
        const fs::path Planted = pasta_ / C.Name;
        const fs::path OutsideFile = Outside / "alvo.xml";
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the child is started.
        std::ofstream(OutsideFile) << "fora";
        std::ofstream(pasta_ / "nota.xml") << "antiga";
        switch (C.What) {
            case Fifo:
                ASSERT_EQ(::mkfifo(Planted.c_str(), 0666), 0);
                break;
            case LinkOutside:
                fs::create_symlink(OutsideFile, Planted);
                break;
            case ForeignFile:
                std::ofstream(Planted) << "alheio";
                ASSERT_EQ(::chown(Planted.c_str(), 65534, 65534), 0);
                // Set explicitly because the mask of the process reduces the mode given at
                // creation. Anyone may write to the file, so nothing would stop a save that tried
                // to reuse it.
                ASSERT_EQ(::chmod(Planted.c_str(), 0666), 0);
                break;
        }
        struct stat Before {};
        // lstat describes the link itself, where stat would follow it to the file outside.
        ASSERT_EQ(::lstat(Planted.c_str(), &Before), 0);

        // In a child, so that a save that hangs on the FIFO fails the test instead of stopping it.
        const pid_t Saver = ::fork();
        ASSERT_NE(Saver, -1);
        if (Saver == 0) {
            try {
                GravarTexto(Caminho("nota.xml"), "nossa", false, false);
                ::_exit(0);
            } catch (...) {
                ::_exit(1);
            }
        }
        int Status = 0;
        pid_t Ended = 0;
        // Asks every tenth of a second for up to 100 rounds, about ten seconds. With WNOHANG
        // waitpid returns 0 as long as the child is running, so Ended is still 0 afterwards if it
        // never finished.
        for (int Tenth = 0; Tenth < 100 && (Ended = ::waitpid(Saver, &Status, WNOHANG)) == 0; ++Tenth)
            ::usleep(100000);
        // The child is killed and reaped before the next case, which empties the folder it was
        // working in.
        if (Ended == 0) {
            ::kill(Saver, SIGKILL);
            ::waitpid(Saver, &Status, 0);
            ADD_FAILURE() << "the save hung";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);

        EXPECT_EQ(Ler(pasta_ / "nota.xml"), "nossa");
        struct stat Saved {};
        // lstat again, so that a target that had become a link would be seen as one and not pass
        // for a regular file.
        ASSERT_EQ(::lstat((pasta_ / "nota.xml").c_str(), &Saved), 0);
        EXPECT_TRUE(S_ISREG(Saved.st_mode));
        // The mode must be that of an ordinary new file: with a mask of 022 it is 0644, with 077
        // it is 0600. Comparing under 07777 also rules out set-user-ID and similar bits.
        EXPECT_EQ(Saved.st_mode & 07777, 0644 & ~Mask);
        EXPECT_EQ(Saved.st_uid, ::geteuid());

        struct stat After {};
        ASSERT_EQ(::lstat(Planted.c_str(), &After), 0);
        // The same inode shows that the entry was left alone and not removed and made anew under
        // its name.
        EXPECT_EQ(After.st_ino, Before.st_ino);
        EXPECT_EQ(After.st_mode, Before.st_mode);
        EXPECT_EQ(After.st_uid, Before.st_uid);
        EXPECT_EQ(After.st_size, Before.st_size);
        // Checked for every kind, although just the link could lead a write there.
        EXPECT_EQ(Ler(OutsideFile), "fora");
        if (C.What == LinkOutside) {
            EXPECT_EQ(fs::read_symlink(Planted), OutsideFile);
        }
        if (C.What == ForeignFile) {
            EXPECT_EQ(Ler(Planted), "alheio");
        }
        EXPECT_EQ(Entradas(), (std::vector<AnsiString>{C.Name, "nota.xml"}));
    }
}

// Two processes save the same file at once, many times: each save leaves a whole file and no
// temporary stays.
TEST_F(VornUtilGravarTexto, ConcurrentSavesEachLeaveAWholeFile) {
    const AnsiString arquivo = Caminho("nota.xml");
    const auto versao = [](int g, int n) {
        // The letter tells the writer and the number the save, so 64 KiB of "a" followed by 199 is
        // the last save of the first process.
        return std::string(64 << 10, static_cast<char>('a' + g)) + std::to_string(n);
    };
    pid_t gravadores[2];
    for (int g = 0; g < 2; ++g) {
        gravadores[g] = ::fork();
        ASSERT_NE(gravadores[g], -1);
        if (gravadores[g] == 0) {
            try {
                for (int n = 0; n < 200; ++n)
                    GravarTexto(arquivo, versao(g, n), false, false);
                ::_exit(0);
            } catch (...) {
                ::_exit(1);
            }
        }
    }
    for (const pid_t gravador : gravadores) {
        int estado = 0;
        ASSERT_EQ(::waitpid(gravador, &estado, 0), gravador);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    const AnsiString ultimo = Ler(arquivo);
    // Whichever save came last overall was also the last of its own process, so an earlier number
    // here would mean that an older save had overwritten a newer one.
    EXPECT_TRUE(ultimo == versao(0, 199) || ultimo == versao(1, 199));
    EXPECT_EQ(Entradas(), std::vector<AnsiString>{"nota.xml"});
}

// Names go to the system in UTF-8 and come back in the component's code page.
TEST_F(VornUtilGravarTexto, AccentedFolderAndFileNames) {
    fs::create_directory(pasta_ / "Notas de Março");
    // The folder was made under its UTF-8 name, while the path given to GravarTexto is in the
    // single-byte code page; they meet only if the function converts the name.
    const AnsiString arquivo = CaminhoComBarra(pasta_.string()) + A("Notas de Março/Ação.xml");
    GravarTexto(arquivo, "um", false, false);
    GravarTexto(arquivo, "+dois", true, false);
    EXPECT_EQ(Ler(pasta_ / "Notas de Março" / "Ação.xml"), "um+dois");
    // One entry means that appending found the file of the first save and did not create another
    // under a differently encoded name.
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta_ / "Notas de Março"), fs::directory_iterator()), 1);
}

using VornUtilListarArquivos = PastaTemporaria;

TEST_F(VornUtilListarArquivos, MascaraECaminho) {
    // "x..xml" fits the mask "*.xml" but is absent from the expected list below, because names
    // with two dots in a row are left out. The hidden file and the folder sub.xml are listed like
    // ordinary files.
    for (const char* nome : {"a.xml", "b.xml", "c.txt", "ab.xml", "x..xml", ".oculto.xml"})
        std::ofstream(pasta_ / nome) << "x";
    fs::create_directory(pasta_ / "sub.xml");

    std::vector<AnsiString> lista = {"antigo"};
    const AnsiString pasta = CaminhoComBarra(pasta_.string());
    ListarArquivos(pasta + "*.xml", lista, false);
    EXPECT_EQ(lista, (std::vector<AnsiString>{".oculto.xml", "a.xml", "ab.xml", "b.xml", "sub.xml"}));
    ListarArquivos(pasta + "?.xml", lista, true);
    // The last argument true puts the folder in front of each name. "?" stands for exactly one
    // character, so "ab.xml" is not found.
    EXPECT_EQ(lista, (std::vector<AnsiString>{pasta + "a.xml", pasta + "b.xml"}));
    ListarArquivos(pasta + "c.txt", lista, false);
    EXPECT_EQ(lista, std::vector<AnsiString>{"c.txt"});
    ListarArquivos(pasta + "*.pdf", lista, false);
    EXPECT_TRUE(lista.empty());
    // Filled again so that the next check also proves that a missing folder clears the list and
    // raises no error.
    lista = {"antigo"};
    ListarArquivos(pasta + "nao-existe/*", lista, false);
    EXPECT_TRUE(lista.empty());
}

TEST_F(VornUtilListarArquivos, AccentedNames) {
    const fs::path sistema = pasta_ / "Pasta São João";
    fs::create_directory(sistema);
    // The last name is a character outside the component's code page. Its extension keeps it out
    // of reach of the "*.xml" mask used first.
    for (const char* nome : {"Março.xml", "Ação.xml", "nota.xml", "\xE6\x97\xA5.txt"})
        std::ofstream(sistema / nome) << "x";
    const AnsiString pasta = CaminhoComBarra(pasta_.string()) + A("Pasta São João/");

    std::vector<AnsiString> lista;
    ListarArquivos(pasta + "*.xml", lista, true);
    EXPECT_EQ(lista,
              (std::vector<AnsiString>{pasta + A("Ação.xml"), pasta + A("Março.xml"), pasta + "nota.xml"}));
    // "?" stands for one character of the component's text, whatever its length in UTF-8.
    ListarArquivos(pasta + "Mar?o.xml", lista, false);
    EXPECT_EQ(lista, std::vector<AnsiString>{A("Março.xml")});

    // A name the component cannot hold fails the listing only when the mask asks for it.
    std::ofstream(sistema / "\xE6\x97\xA5.xml") << "x";
    ListarArquivos(pasta + "M*.xml", lista, false);
    EXPECT_EQ(lista, std::vector<AnsiString>{A("Março.xml")});
    // The file just added now fits the mask and its name cannot be converted, so the call throws
    // rather than silently leaving the file out.
    EXPECT_THROW(ListarArquivos(pasta + "*.xml", lista, false), platform::FileNameError);
}

}  // namespace
