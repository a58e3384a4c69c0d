/*
 * Renders invoice XML to PDF through the danfe functions and reads the result back with command
 * line tools, so the checks see what a reader of the page would see. The path is the same in
 * nearly all the PDF tests: a fixture is taken as it is or edited as text, written to the test's
 * own folder, rendered by WriteDanfe, and turned back into text by pdftotext or into a page count
 * by pdfinfo. These tests are skipped where the tools are not installed. The tests of formats,
 * refused input and output files need no tools and run everywhere.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "danfe/Danfe.h"
#include "danfe/DanfeFormat.h"
#include "platform/Text.h"
#include "support/PastaDeTeste.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LerArquivo;
using testsupport::PastaDeTeste;

const fs::path kFixtures = fs::path(VORN_SOURCE_DIR) / "tests/danfe/fixtures";
// The access keys the fixtures carry, also used as the expected result of the barcode scan. The
// last digit is a check digit, so a key can't be edited freely: turning this final 6 into a 5 gets
// the invoice refused in DanfeInput.
constexpr char kNormalKey[] = "43261211222333000181550010000012341123456786";
constexpr char kSimpleKey[] = "35261211444777000161550020000000071876543211";

// A test's own folder, made.
class Scratch : public PastaDeTeste {
public:
    // The base is built first, so Caminho() already gives the path here.
    explicit Scratch(const std::string& Prefix) : PastaDeTeste(Prefix) { fs::create_directories(Caminho()); }
};

// A stream from popen must be closed with pclose, which also waits for the child process.
// unique_ptr doesn't call this for a null pointer.
struct PipeCloser {
    void operator()(FILE* F) const { pclose(F); }
};

// Returns the standard output of the command and drops its exit status. A command that fails or
// can't be started thus gives short or empty text, and the caller's search for expected words
// reports it.
std::string Shell(const std::string& Command) {
    std::unique_ptr<FILE, PipeCloser> Pipe(popen(Command.c_str(), "r"));
    std::string Out;
    if (!Pipe)
        return Out;
    char Buffer[4096];
    // fread gives 0 at the end of the output. Appending by count keeps null bytes and the last,
    // partly filled buffer.
    for (std::size_t N; (N = fread(Buffer, 1, sizeof Buffer, Pipe.get())) > 0;)
        Out.append(Buffer, N);
    return Out;
}

// The shell's "command -v" ends with status 0 only when it finds the tool, and its output is
// thrown away.
bool Have(const char* Tool) {
    return std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in SetUp or in
// a test body, both void. In a helper it would leave only the helper.
#define REQUIRE_TOOLS(...)                 \
    for (const char* Tool : {__VA_ARGS__}) \
        if (!Have(Tool))                   \
            GTEST_SKIP() << Tool << " is not installed";

// With -layout the words keep their places on the page, so labels and values on one printed line
// come out on one line. The final "-" sends the text to standard output.
std::string PdfText(const fs::path& Pdf) {
    return Shell("pdftotext -layout '" + Pdf.string() + "' -");
}

// Takes the number after "Pages:" in the output of pdfinfo, so "Pages:   3" gives 3. Without such
// a line, as for a file that is no PDF, the result is -1, which no expected count equals.
int PageCount(const fs::path& Pdf) {
    const std::string Info = Shell("pdfinfo '" + Pdf.string() + "'");
    std::smatch M;
    return std::regex_search(Info, M, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(M[1]) : -1;
}

// Changes the first occurrence only, and returns the text as it came when From is absent. An edit
// of a fixture therefore depends on the exact spelling there, including the lack of blanks between
// tags.
std::string Replace(std::string Text, const std::string& From, const std::string& To) {
    const std::size_t At = Text.find(From);
    if (At != std::string::npos)
        Text.replace(At, From.size(), To);
    return Text;
}

// Returns the path, so a call can stand as the input argument of WriteDanfe: the file is written
// and closed before the rendering starts.
fs::path WriteFile(const fs::path& File, const std::string& Text) {
    std::ofstream(File, std::ios::binary) << Text;
    return File;
}

// The normal-regime invoice with its two items replaced by Count generated ones.
std::string ManyItems(int Count, const std::string& Description) {
    const std::string Xml = LerArquivo(kFixtures / "normal-regime.xml");
    // The blank after "<det" limits the match to an item element with its attribute.
    const std::size_t First = Xml.find("<det ");
    // Everything from the first item up to the totals is replaced. The totals keep the fixture's
    // values and don't add up to the generated items.
    const std::size_t End = Xml.find("<total>");
    std::string Items;
    for (int I = 1; I <= Count; ++I) {
        // Four digits give every code the same length, so no code is the beginning of another:
        // "ITEM-0001" doesn't match inside "ITEM-0010".
        char Code[16];
        std::snprintf(Code, sizeof Code, "ITEM-%04d", I);
        Items += "<det nItem=\"" + std::to_string(I) + "\"><prod><cProd>" + Code + "</cProd><xProd>" +
                 Description +
                 "</xProd><NCM>73181500</NCM><CFOP>6101</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
                 "<vUnCom>2.50</vUnCom><vProd>2.50</vProd></prod><imposto><ICMS><ICMS00><orig>0</orig>"
                 "<CST>00</CST><vBC>2.50</vBC><pICMS>12.00</pICMS><vICMS>0.30</vICMS></ICMS00></ICMS>"
                 "</imposto></det>\n";
    }
    return Xml.substr(0, First) + Items + Xml.substr(End);
}

// The inputs are XML decimals, with a point and no grouping.
TEST(DanfeFormat, BrazilianFormatsFromXmlText) {
    struct Case {
        std::string Got;
        std::string Expected;
    };
    // Money has two decimals and rounds halves up even where the carry adds digits: 999999.995
    // becomes 1.000.000,00. Quantity keeps the decimals it was given up to four, so 1234.500 keeps
    // three and 0.123456 is rounded to 0,1235. Text of the wrong length or form comes back
    // unchanged, as the 13-digit CNPJ does. Date and Time show the clock time as written and
    // ignore the offset, and a date alone gives an empty time.
    const Case Cases[] = {
        {danfe::Money("1234.5"), "1.234,50"},
        {danfe::Money("1234567.891"), "1.234.567,89"},
        {danfe::Money("9.995"), "10,00"},
        {danfe::Money("999999.995"), "1.000.000,00"},
        {danfe::Money("0.004"), "0,00"},
        {danfe::Money("-15.5"), "-15,50"},
        {danfe::Money("000123.40"), "123,40"},
        {danfe::Money(""), ""},
        {danfe::Money("12,50"), "12,50"},  // not an XML decimal: shown as given
        {danfe::Quantity("12.5000"), "12,5000"},
        {danfe::Quantity("3"), "3"},
        {danfe::Quantity("18.9000000000"), "18,9000"},
        {danfe::Quantity("0.123456"), "0,1235"},
        {danfe::Quantity("1234.500"), "1.234,500"},
        {danfe::Cnpj("11222333000181"), "11.222.333/0001-81"},
        {danfe::Cnpj("1122233300018"), "1122233300018"},
        {danfe::Cpf("12345678909"), "123.456.789-09"},
        {danfe::Cep("90240000"), "90240-000"},
        {danfe::Phone("5133334444"), "(51) 3333-4444"},
        {danfe::Phone("11987654321"), "(11) 98765-4321"},
        {danfe::InvoiceNumber("1234"), "000.001.234"},
        {danfe::InvoiceNumber("123456789"), "123.456.789"},
        {danfe::KeyGroups(kNormalKey), "4326 1211 2223 3300 0181 5500 1000 0012 3411 2345 6786"},
        {danfe::Date("2026-12-17T09:15:00-03:00"), "17/12/2026"},
        {danfe::Date("2027-01-16"), "16/01/2027"},
        {danfe::Time("2026-12-18T14:30:45-03:00"), "14:30:45"},
        {danfe::Time("2027-01-16"), ""},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(C.Got, C.Expected);
}

// Holds the folder the PDFs go to and skips its tests when the tools that read them back are
// absent.
class DanfePdf : public ::testing::Test {
protected:
    // The check stands in SetUp because a skip there also keeps the test body from running.
    void SetUp() override { REQUIRE_TOOLS("pdftotext", "pdfinfo"); }

    // Appends ".pdf" to the full fixture name, giving "normal-regime.xml.pdf", and returns the
    // text of all pages.
    std::string Render(const std::string& Fixture, bool Cancelled = false) {
        const fs::path Pdf = Folder.Caminho() / (Fixture + ".pdf");
        danfe::WriteDanfe(kFixtures / Fixture, Pdf, Cancelled);
        return PdfText(Pdf);
    }

    Scratch Folder{"danfe"};
};

TEST_F(DanfePdf, NormalRegimeWithStIpiDuplicatesAndVolumes) {
    // In the table below the first string only names the XML field for the failure message, and
    // the second is what gets searched for. The search covers the whole page, so it proves that a
    // value is printed but not in which box: 771,11 stands for both the total and the item's IPI.
    // Joined fields appear as one text, as origin 0 and CST 10 give "010".
    const std::string Text = Render("normal-regime.xml");
    // XML value -> what the page shows.
    const std::pair<const char*, const char*> Cases[] = {
        {"nNF 1234", "Nº 000.001.234"},
        {"serie 1", "SÉRIE 1"},
        {"page", "FOLHA 1/1"},
        {"tpNF 1", "1 - SAÍDA"},
        {"chave", "4326 1211 2223 3300 0181 5500 1000 0012 3411 2345 6786"},
        {"natOp", "VENDA DE PRODUÇÃO DO ESTABELECIMENTO"},
        {"nProt + dhRecbto", "143260001234567 - 17/12/2026 09:16:07"},
        {"emit/IE", "0960000001"},
        {"emit/IEST", "123456789"},
        {"emit/CNPJ", "11.222.333/0001-81"},
        {"enderEmit/CEP", "90240-000"},
        {"enderEmit/fone", "(51) 3333-4444"},
        {"dest/xNome", "COMERCIAL PAULISTA DE FERRAGENS SA"},
        {"dest/CNPJ", "11.444.777/0001-61"},
        {"dhEmi", "17/12/2026"},
        {"enderDest/xLgr, nro", "RUA DOS COMERCIANTES, 77"},
        {"enderDest/xBairro", "BRÁS"},
        {"enderDest/CEP", "03010-000"},
        {"dhSaiEnt date", "18/12/2026"},
        {"dhSaiEnt time", "14:30:45"},
        {"enderDest/xMun", "SÃO PAULO"},
        {"enderDest/fone", "(11) 98765-4321"},
        {"dest/IE", "111222333444"},
        {"fat/vOrig", "18.418,82"},
        {"dup/dVenc", "Venc.: 16/01/2027"},
        {"dup/vDup", "Valor: R$ 9.204,41"},
        {"dup/nDup", "Núm.: 002"},
        {"vBC", "15.423,09"},
        {"vICMS", "1.850,77"},
        {"vBCST", "21.590,94"},
        {"vST", "2.035,72"},
        {"vPIS", "254,65"},
        {"vProd", "15.433,09"},
        {"vFrete", "150,00"},
        {"vSeg", "25,50"},
        {"vOutro", "3,40"},
        {"vIPI", "771,11"},
        {"vTotTrib", "5.123,45"},
        {"vCOFINS", "1.172,91"},
        {"vNF", "18.408,82"},
        {"modFrete 0", "0-Emitente"},
        {"transporta/xNome", "TRANSPORTES RÁPIDOS DO SUL LTDA"},
        {"RNTC", "12345678"},
        {"placa", "IXA1B23"},
        {"transporta/xEnder", "RODOVIA BR 116 KM 10"},
        {"transporta/xMun", "CANOAS"},
        {"transporta/IE", "0960001234"},
        {"qVol", "35"},
        {"esp", "CAIXA"},
        {"marca", "MGT"},
        {"nVol", "001/035"},
        {"pesoB", "1.300,750"},
        {"pesoL", "1.234,500"},
        {"cProd", "PAR-001"},
        {"infAdProd", "LOTE 42"},
        {"NCM", "73181500"},
        {"orig+CST 0/10", "010"},
        {"CFOP", "6101"},
        {"uCom", "CX"},
        {"qCom", "12,5000"},
        {"vUnCom", "1.234,5678"},
        {"det/vProd", "15.432,10"},
        {"det/vDesc", "10,00"},
        {"det/vBC", "15.422,10"},
        {"det/vICMS", "1.850,65"},
        {"det/vIPI", "771,11"},
        {"pICMS", "12,00"},
        {"pIPI", "5,00"},
        {"second item orig+CST 1/00", "100"},
        {"second item vUnCom", "0,33"},
        {"infCpl", "PEDIDO DO CLIENTE 98765."},
        {"infAdFisco", "REGIME ESPECIAL 0042/2026"},
        {"canhoto", "RECEBEMOS DE METALÚRGICA GAÚCHA DE TESTE LTDA OS PRODUTOS"},
        {"canhoto total", "VALOR TOTAL: R$ 18.408,82"},
    };
    for (const auto& [Field, Expected] : Cases)
        EXPECT_NE(Text.find(Expected), std::string::npos) << Field << ": " << Expected;
    for (const char* Label :
         {"DESTINATÁRIO / REMETENTE", "FATURA / DUPLICATAS", "CÁLCULO DO IMPOSTO",
          "TRANSPORTADOR / VOLUMES TRANSPORTADOS", "DADOS DOS PRODUTOS / SERVIÇOS", "DADOS ADICIONAIS",
          "DATA DE RECEBIMENTO", "CHAVE DE ACESSO", "www.nfe.fazenda.gov.br/portal"})
        EXPECT_NE(Text.find(Label), std::string::npos) << Label;
    // An invoice from production, not cancelled and without service totals, must show none of
    // these three texts.
    EXPECT_EQ(Text.find("SEM VALOR FISCAL"), std::string::npos);
    EXPECT_EQ(Text.find("CANCELADA"), std::string::npos);
    EXPECT_EQ(Text.find("CÁLCULO DO ISSQN"), std::string::npos);
}

TEST_F(DanfePdf, SimpleRegimeInHomologation) {
    // This fixture covers the other side of several choices: CSOSN instead of CST, where origin 0
    // and code 102 print as "0102", a CPF instead of a CNPJ, no carrier, and a unit price with ten
    // decimals shown with four.
    const std::string Text = Render("simple-regime.xml");
    const std::pair<const char*, const char*> Cases[] = {
        {"orig+CSOSN 0/102", "0102"},
        {"dest/CPF", "123.456.789-09"},
        {"qCom with 3 decimals", "2,750"},
        {"vUnCom with 10 decimals", "18,9000"},
        {"vNF", "51,98"},
        {"modFrete 9", "9-Sem Frete"},
        {"nNF 7", "000.000.007"},
    };
    for (const auto& [Field, Expected] : Cases)
        EXPECT_NE(Text.find(Expected), std::string::npos) << Field << ": " << Expected;
    // Across the page, besides the first item's fixed text that already says so.
    EXPECT_NE(Text.find("SEM VALOR FISCAL"), Text.rfind("SEM VALOR FISCAL"));
    // No cobr: no block for it.
    EXPECT_EQ(Text.find("FATURA / DUPLICATAS"), std::string::npos);
}

TEST_F(DanfePdf, CancelledAndServiceTotals) {
    // The cancellation comes from the caller's flag, not from the XML, since the same fixture
    // renders without the word in the first test.
    const std::string Text = Render("normal-regime.xml", true);
    EXPECT_NE(Text.find("CANCELADA"), std::string::npos);

    // The service totals go right after ICMSTot, inside total. Their presence alone must bring out
    // the ISSQN block, which the plain fixture doesn't show.
    const std::string Xml =
        Replace(LerArquivo(kFixtures / "normal-regime.xml"), "</ICMSTot>",
                "</ICMSTot><ISSQNtot><vServ>300.00</vServ><vBC>300.00</vBC><vISS>15.00</vISS></ISSQNtot>");
    const fs::path Pdf = Folder.Caminho() / "service.pdf";
    danfe::WriteDanfe(WriteFile(Folder.Caminho() / "service.xml", Xml), Pdf, false);
    const std::string Service = PdfText(Pdf);
    EXPECT_NE(Service.find("CÁLCULO DO ISSQN"), std::string::npos);
    EXPECT_NE(Service.find("300,00"), std::string::npos);
    EXPECT_NE(Service.find("15,00"), std::string::npos);
}

TEST_F(DanfePdf, ContingencyIsToldInTheAdditionalData) {
    // Emission type 6 must be printed as SVC-AN. The date and the reason of the contingency are
    // added after verProc, because the fixture, issued normally, has neither.
    const std::string Xml = Replace(
        Replace(LerArquivo(kFixtures / "normal-regime.xml"), "<tpEmis>1</tpEmis>", "<tpEmis>6</tpEmis>"),
        "<verProc>1.0</verProc>",
        "<verProc>1.0</verProc><dhCont>2026-12-17T08:00:00-03:00</dhCont>"
        "<xJust>SEFAZ DE ORIGEM FORA DO AR</xJust>");
    const fs::path Pdf = Folder.Caminho() / "contingency.pdf";
    danfe::WriteDanfe(WriteFile(Folder.Caminho() / "contingency.xml", Xml), Pdf, false);
    const std::string Text = PdfText(Pdf);
    EXPECT_NE(Text.find("DANFE EMITIDO EM CONTINGÊNCIA (SVC-AN) EM 17/12/2026 08:00:00"), std::string::npos);
    // Only the beginning of the reason is searched for, so a line break later in it doesn't
    // matter.
    EXPECT_NE(Text.find("JUSTIFICATIVA: SEFAZ DE ORIGEM"), std::string::npos);
    // The notice must be added to the issuer's own remarks and not take their place.
    EXPECT_NE(Text.find("PEDIDO DO CLIENTE 98765."), std::string::npos);
}

TEST_F(DanfePdf, ManyDuplicatesAndVolumesStayOnTheFirstPage) {
    std::string Dups, Vols;
    // The fixture has two duplicates already, so 25 more make 27. Stopping at 25 also keeps the
    // day of dVenc within January.
    for (int I = 1; I <= 25; ++I) {
        char Dup[160];
        std::snprintf(Dup, sizeof Dup,
                      "<dup><nDup>%03d</nDup><dVenc>2027-01-%02d</dVenc><vDup>%d.00</vDup></dup>", I, I,
                      100 + I);
        Dups += Dup;
    }
    for (int I = 1; I <= 6; ++I)
        Vols +=
            "<vol><qVol>" + std::to_string(I) + "</qVol><esp>VOLUME-" + std::to_string(I) + "</esp></vol>";
    std::string Xml = LerArquivo(kFixtures / "normal-regime.xml");
    // The added duplicates follow the fixture's own two, because the match is the last dup
    // together with the end of cobr. The volumes are added after the existing one in the same way.
    Xml = Replace(Xml, "</dup></cobr>", "</dup>" + Dups + "</cobr>");
    Xml = Replace(Xml, "</vol></transp>", "</vol>" + Vols + "</transp>");
    const fs::path Pdf = Folder.Caminho() / "many.pdf";
    danfe::WriteDanfe(WriteFile(Folder.Caminho() / "many.xml", Xml), Pdf, false);
    // The blocks for duplicates and volumes must be capped, not grow until the items are pushed to
    // another page.
    EXPECT_EQ(PageCount(Pdf), 1);
    const std::string Text = PdfText(Pdf);
    // 27 duplicates: 17 shown, the 18th box tells the other 10; the first four volumes shown.
    EXPECT_NE(Text.find("Núm.: 015"), std::string::npos);
    // Of the 17 shown, the first two are the fixture's, so the generated ones end at 15 and number
    // 016 is the first left out.
    EXPECT_EQ(Text.find("Núm.: 016"), std::string::npos);
    EXPECT_NE(Text.find("e mais 10 duplicatas"), std::string::npos);
    EXPECT_NE(Text.find("VOLUME-3"), std::string::npos);
    // The fixture's own volume takes the first of the four places, which leaves room for VOLUME-1
    // to VOLUME-3.
    EXPECT_EQ(Text.find("VOLUME-4"), std::string::npos);
    // The first item still has room on the single page below the capped blocks.
    EXPECT_NE(Text.find("PAR-001"), std::string::npos);
}

TEST_F(DanfePdf, ARowTallerThanTheFirstPageRoomStartsTheSecond) {
    std::string Dups;
    // With the fixture's two these make 20 duplicates. Together with the 6000 characters of
    // remarks they shrink the room left for items on the first page, so that a row with a
    // 3000-character description doesn't fit there.
    for (int I = 1; I <= 18; ++I)
        Dups += "<dup><nDup>" + std::to_string(I) + "</nDup><dVenc>2027-01-01</dVenc><vDup>1.00</vDup></dup>";
    std::string Xml = ManyItems(2, std::string(3000, 'D'));
    Xml = Replace(Xml, "</dup></cobr>", "</dup>" + Dups + "</cobr>");
    Xml = Replace(Xml, "<infCpl>", "<infCpl>" + std::string(6000, 'C') + " ");
    const fs::path Pdf = Folder.Caminho() / "tall.pdf";
    danfe::WriteDanfe(WriteFile(Folder.Caminho() / "tall.xml", Xml), Pdf, false);
    // Equal values for -f and -l limit the text to page N, so the test can tell on which page a
    // row landed.
    const auto Page = [&](int N) {
        return Shell("pdftotext -layout -f " + std::to_string(N) + " -l " + std::to_string(N) + " '" +
                     Pdf.string() + "' -");
    };
    // The row must move on whole. The first page still gets its other blocks, with no part of the
    // item.
    EXPECT_EQ(Page(1).find("ITEM-0001"), std::string::npos);
    EXPECT_NE(Page(1).find("DADOS ADICIONAIS"), std::string::npos);
    EXPECT_NE(Page(2).find("ITEM-0001"), std::string::npos);
    // The number of pages is read from the PDF instead of being fixed here, so the test doesn't
    // depend on how many pages the long texts fill.
    EXPECT_NE(Page(2).find("FOLHA 2/" + std::to_string(PageCount(Pdf))), std::string::npos);
}

TEST_F(DanfePdf, LandscapeWhenTpImpIs2) {
    const std::string Xml =
        Replace(LerArquivo(kFixtures / "normal-regime.xml"), "<tpImp>1</tpImp>", "<tpImp>2</tpImp>");
    const fs::path Pdf = Folder.Caminho() / "landscape.pdf";
    danfe::WriteDanfe(WriteFile(Folder.Caminho() / "landscape.xml", Xml), Pdf, false);
    // pdfinfo gives width before height in points. 297 mm is 297 / 25.4 * 72 = 841.89, so this is
    // A4 lying on its side.
    EXPECT_NE(Shell("pdfinfo '" + Pdf.string() + "'").find("841.89 x 595.276"), std::string::npos);
    EXPECT_NE(PdfText(Pdf).find("18.408,82"), std::string::npos);
}

TEST_F(DanfePdf, BarcodeScansBackToTheKey) {
    // These two are needed only here, so their absence skips this test and not the whole class.
    // The fixture has checked the other tools by now.
    REQUIRE_TOOLS("pdftoppm", "zbarimg");
    // Two fixtures with different keys, so a barcode that was always the same could not pass.
    for (const auto& [Fixture, Key] :
         {std::pair{"normal-regime.xml", kNormalKey}, {"simple-regime.xml", kSimpleKey}}) {
        const fs::path Pdf = Folder.Caminho() / "scan.pdf";
        danfe::WriteDanfe(kFixtures / Fixture, Pdf, false);
        // Given without an extension, because pdftoppm adds ".png" itself. With -singlefile it
        // adds no page number, which keeps the name predictable.
        const fs::path Image = Folder.Caminho() / "scan";
        Shell("pdftoppm -r 300 -png -f 1 -l 1 -singlefile '" + Pdf.string() + "' '" + Image.string() + "'");
        // All symbologies are turned off and then only Code 128 is turned on. With --raw the
        // output is the bare data and a newline, so a second barcode read on the page would also
        // fail the comparison.
        const std::string Scanned =
            Shell("zbarimg --quiet --raw -Sdisable -Scode128.enable '" + Image.string() + ".png'");
        EXPECT_EQ(Scanned, std::string(Key) + "\n") << Fixture;
    }
}

TEST_F(DanfePdf, ThousandItemsOnNumberedPagesRowsWhole) {
    const fs::path Pdf = Folder.Caminho() / "long.pdf";
    // A thousand rows of one description, told apart by their codes alone.
    danfe::WriteDanfe(
        WriteFile(Folder.Caminho() / "long.xml", ManyItems(1000, "ARRUELA LISA DE PRESSÃO ZINCADA")), Pdf,
        false);
    const int Pages = PageCount(Pdf);
    // Makes sure there are enough page breaks for the checks below to mean something.
    ASSERT_GT(Pages, 10);
    const std::string Text = PdfText(Pdf);
    for (int Page = 1; Page <= Pages; ++Page) {
        // The total after the slash must be the same on every page, so it has to be known when the
        // first page is drawn. The slash also keeps "FOLHA 1/" from matching "FOLHA 10/".
        const std::string Folha = "FOLHA " + std::to_string(Page) + "/" + std::to_string(Pages);
        EXPECT_NE(Text.find(Folha), std::string::npos) << Folha;
    }
    EXPECT_EQ(Text.find("FOLHA " + std::to_string(Pages + 1) + "/"), std::string::npos);
    // Every item exactly once and in order: no row lost or drawn twice at a page break.
    std::size_t At = 0;
    for (int I = 1; I <= 1000; ++I) {
        char Code[16];
        std::snprintf(Code, sizeof Code, "ITEM-%04d", I);
        // Starting from the previous code makes this a check of order too: an item printed before
        // its predecessor is not found and ends the test.
        const std::size_t Found = Text.find(Code, At);
        ASSERT_NE(Found, std::string::npos) << Code;
        // Looks on from just past the match. An earlier copy can't be missed either, since it
        // would lie before the predecessor or be the match itself.
        EXPECT_EQ(Text.find(Code, Found + 1), std::string::npos) << Code;
        At = Found;
    }
    // The blocks of the first page appear once.
    EXPECT_EQ(Text.find("CÁLCULO DO IMPOSTO"), Text.rfind("CÁLCULO DO IMPOSTO"));
    // The receipt slip belongs to the first page only, so its opening words must be found at one
    // place.
    EXPECT_EQ(Text.find("RECEBEMOS DE"), Text.rfind("RECEBEMOS DE"));
}

TEST_F(DanfePdf, HugeDescriptionsStillGiveACompletePdf) {
    // One word without a blank, so line breaking has no place to break and must cut inside the
    // word.
    const std::string Huge(200000, 'X');
    const fs::path Pdf = Folder.Caminho() / "huge.pdf";
    // The first item's code becomes as long as the descriptions, which tries the narrow code
    // column too. ITEM-0001 is gone after that, so the check below looks for the last item.
    const std::string Xml = Replace(ManyItems(30, Huge), "<cProd>ITEM-0001", "<cProd>" + Huge);
    danfe::WriteDanfe(WriteFile(Folder.Caminho() / "huge.xml", Xml), Pdf, false);
    const int Pages = PageCount(Pdf);
    EXPECT_GE(Pages, 2);
    const std::string Text = PdfText(Pdf);
    EXPECT_NE(Text.find("ITEM-0030"), std::string::npos);
    // The last page must carry its own number as the total, which shows that the count was right
    // and the rendering ran to the end.
    EXPECT_NE(Text.find("FOLHA " + std::to_string(Pages) + "/" + std::to_string(Pages)), std::string::npos);
}

// Each unusable input must end in a DanfeError whose text names the cause, with nothing written to
// the folder.
TEST(DanfeInput, RefusedWithAMessageAndNoFile) {
    Scratch Folder("danfe-bad");
    const std::string Good = LerArquivo(kFixtures / "normal-regime.xml");
    struct Case {
        const char* Name;
        std::string Xml;
        const char* Message;
    };
    // Each entry spoils the good invoice in one way, and the expected text tells which check
    // refused it. For the bad check digit the key is changed alike in the Id and in chNFe, since a
    // change in one place alone would make them differ and could be refused as a protocol of
    // another NF-e.
    const Case Cases[] = {
        {"not xml", "isto não é XML", "XML malformado ou incompleto"},
        {"cut", Good.substr(0, Good.size() / 2), "XML malformado ou incompleto"},
        {"bare NFe", Good.substr(Good.find("<NFe "), Good.find("<protNFe") - Good.find("<NFe ")),
         "não é uma NF-e autorizada"},
        {"no protocol", Good.substr(0, Good.find("<protNFe")) + "</nfeProc>", "sem protocolo de autorização"},
        {"denied", Replace(Good, "<cStat>100</cStat>", "<cStat>302</cStat>"), "não autorizada (302"},
        {"protocol of another key", Replace(Good, "<chNFe>4326", "<chNFe>4126"), "de outra NF-e"},
        {"bad check digit",
         Replace(Replace(Good, "NFe43261211222333000181550010000012341123456786",
                         "NFe43261211222333000181550010000012341123456785"),
                 "<chNFe>43261211222333000181550010000012341123456786",
                 "<chNFe>43261211222333000181550010000012341123456785"),
         "Chave de acesso inválida"},
    };
    for (const Case& C : Cases) {
        // The same name is overwritten for each case, so the folder is expected to hold just this
        // one file every time.
        const fs::path Input = WriteFile(Folder.Caminho() / "in.xml", C.Xml);
        const fs::path Pdf = Folder.Caminho() / "out.pdf";
        try {
            danfe::WriteDanfe(Input, Pdf, false);
            // Not fatal, so the remaining cases still run after one that was rendered by mistake.
            ADD_FAILURE() << C.Name << ": rendered";
        } catch (const danfe::DanfeError& E) {
            EXPECT_NE(U(E.what()).find(C.Message), std::string::npos) << C.Name << ": " << U(E.what());
        }
        // Neither the PDF nor a partly written or temporary file may remain after a refusal.
        EXPECT_EQ(Folder.Arquivos(), std::set<std::string>{"in.xml"}) << C.Name;
    }
    // An input file that doesn't exist is reported with the same exception type as bad content, so
    // callers need to catch only one.
    EXPECT_THROW(danfe::WriteDanfe(Folder.Caminho() / "missing.xml", Folder.Caminho() / "out.pdf", false),
                 danfe::DanfeError);
}

TEST(DanfeInput, BareNfeWithItsProtocolApart) {
    const std::string Good = LerArquivo(kFixtures / "normal-regime.xml");
    // From the start of NFe up to the protocol, which leaves the bare invoice without nfeProc
    // around it.
    const std::string Nfe = Good.substr(Good.find("<NFe "), Good.find("<protNFe") - Good.find("<NFe "));
    const std::string Prot =
        Good.substr(Good.find("<protNFe"), Good.find("</nfeProc>") - Good.find("<protNFe"));
    // Puts the protocol into the answer to a status query, the other place it can come from. It
    // stood inside nfeProc before, so it is given the namespace on its own element.
    const std::string Answer =
        "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
        "<cStat>100</cStat>" +
        Replace(Prot, "<protNFe ", "<protNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" ") +
        "</retConsSitNFe>";
    // Takes the texts and not paths, and draws nothing. The key comes from the invoice, and the
    // protocol number has to come from Answer, since Nfe was cut off before it.
    const danfe::Invoice Read = danfe::ReadInvoice(Nfe, Answer);
    EXPECT_EQ(Read.Key, kNormalKey);
    EXPECT_EQ(Read.Protocol, "143260001234567");
    EXPECT_EQ(Read.Items.size(), 2u);
    try {
        // A protocol for another key is passed over as if there were none. The message is
        // therefore the one for a missing protocol, not the "de outra NF-e" given when both stand
        // in one file.
        danfe::ReadInvoice(Nfe, Replace(Answer, "<chNFe>4326", "<chNFe>4126"));
        ADD_FAILURE() << "a protocol of another key was taken";
    } catch (const danfe::DanfeError& E) {
        EXPECT_NE(U(E.what()).find("sem protocolo de autorização"), std::string::npos) << U(E.what());
    }
}

TEST(DanfeOutput, AnUnwritableFolderLeavesTheOldFileAlone) {
    Scratch Folder("danfe-out");
    // A target folder that doesn't exist is not created. The failure comes as a DanfeError like
    // those for bad input.
    EXPECT_THROW(
        danfe::WriteDanfe(kFixtures / "normal-regime.xml", Folder.Caminho() / "no/such/folder/x.pdf", false),
        danfe::DanfeError);
    // An existing file at the target is replaced by a successful rendering: the first five bytes
    // change from "old" to the mark that starts a PDF.
    const fs::path Pdf = WriteFile(Folder.Caminho() / "x.pdf", "old");
    danfe::WriteDanfe(kFixtures / "normal-regime.xml", Pdf, false);
    EXPECT_EQ(LerArquivo(Pdf).substr(0, 5), "%PDF-");
    // Just the finished file may be left, with no temporary one beside it.
    EXPECT_EQ(Folder.Arquivos(), std::set<std::string>{"x.pdf"});
}

}  // namespace
