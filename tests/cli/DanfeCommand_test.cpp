// tarvix-cli danfe over the local server's invoices, found by file and by key, with a cancellation in
// the events folder and a broken file among good ones.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/CliProgram.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::RunCli;

// A stream from popen has to be closed with pclose, which also waits for the command to end;
// unique_ptr's default deleter would be wrong for it.
struct PipeCloser {
    void operator()(FILE* F) const { pclose(F); }
};

// Returns what the command wrote to standard output and ignores its exit status. A command that
// fails, or a pipe that cannot be opened, shows up as missing text, so checks that a text is
// absent need another check that the tool worked.
std::string Shell(const std::string& Command) {
    std::unique_ptr<FILE, PipeCloser> Pipe(popen(Command.c_str(), "r"));
    std::string Out;
    char Buffer[4096];
    for (std::size_t N; Pipe && (N = fread(Buffer, 1, sizeof Buffer, Pipe.get())) > 0;)
        Out.append(Buffer, N);
    return Out;
}

bool Have(const char* Tool) {
    return std::system((std::string("command -v ") + Tool + " >/dev/null 2>&1").c_str()) == 0;
}

class DanfeCommand : public ::testing::Test {
protected:
    // A skip here also keeps the test's body from running, so Keys is not indexed while empty.
    void SetUp() override {
        for (const char* Tool : {"pdftotext", "pdfinfo"})
            if (!Have(Tool))
                GTEST_SKIP() << Tool << " is not installed";
        fs::create_directories(Saved);
        Keys =
            testsupport::MakeTestInvoices(Folder.Caminho() / "server", "11222333000181", "11444777000161", 2);
        // The program looks for saved invoices under XMLS as the key plus "-nfe.xml", while the
        // generator names them "-procNFe.xml"; hence the copy under another name.
        for (const std::string& Key : Keys)
            fs::copy_file(Folder.Caminho() / "server" / (Key + "-procNFe.xml"), Saved / (Key + "-nfe.xml"));
    }

    testsupport::PastaDeTeste Folder{"cli-danfe"};
    // Built from Folder, which must therefore stay declared before it, since members are
    // initialised in the order of declaration.
    const fs::path Saved = Folder.Caminho() / "XMLS";
    std::vector<std::string> Keys;
};

TEST_F(DanfeCommand, ByKeyAndByFileBesideOrIntoAFolder) {
    const fs::path Out = Folder.Caminho() / "out";
    // The first invoice is given by its key, to be found through --folder, and the second by its
    // path. The output folder does not exist yet, so the program has to create it.
    const Finished Run = RunCli({"--folder", Folder.Caminho().string(), "danfe", Keys[0],
                                 (Saved / (Keys[1] + "-nfe.xml")).string(), "-o", Out.string()},
                                {});
    ASSERT_EQ(Run.Exit, 0) << Run.Err;
    for (const std::string& Key : Keys) {
        const fs::path Pdf = Out / (Key + "-nfe.pdf");
        ASSERT_TRUE(fs::exists(Pdf)) << Pdf;
        const std::string Text = Shell("pdftotext -layout '" + Pdf.string() + "' -");
        EXPECT_NE(Text.find("SEM VALOR FISCAL"), std::string::npos);
        EXPECT_NE(Text.find("FORNECEDOR DE TESTE LTDA"), std::string::npos);
        // No event has been saved for these invoices, so neither may be marked as cancelled.
        EXPECT_EQ(Text.find("CANCELADA"), std::string::npos);
        // The barcode is checked only where both tools are installed; the rest of the test does
        // not depend on them.
        if (Have("pdftoppm") && Have("zbarimg")) {
            const fs::path Image = Out / Key;
            Shell("pdftoppm -r 300 -png -singlefile '" + Pdf.string() + "' '" + Image.string() + "'");
            // With -singlefile the image is named after the given prefix plus ".png", without a
            // page number. Comparing the whole output requires exactly one code to be read and to
            // hold this invoice's key.
            EXPECT_EQ(Shell("zbarimg --quiet --raw '" + Image.string() + ".png' 2>/dev/null"), Key + "\n");
        }
    }
    // Without -o, beside the XML.
    const Finished Beside = RunCli({"--folder", Folder.Caminho().string(), "danfe", Keys[0]}, {});
    EXPECT_EQ(Beside.Exit, 0) << Beside.Err;
    EXPECT_TRUE(fs::exists(Saved / (Keys[0] + "-nfe.pdf")));
}

TEST_F(DanfeCommand, CancellationInTheEventsFolderMarksTheInvoice) {
    // The events lie in a folder named after the issuer's CNPJ, the one given to MakeTestInvoices
    // in SetUp, with a further folder inside it.
    const fs::path Events = Saved / "Eventos" / "11222333000181" / "202612";
    fs::create_directories(Events);
    // The name repeats the event's Id without its "ID" prefix: 110111, the key, then 01. The key
    // also appears in both chNFe elements, and only the first invoice gets an event.
    std::ofstream(Events / ("110111" + Keys[0] + "01-procEventoNFe.xml"))
        << "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento "
           "versao=\"1.00\">"
           "<infEvento Id=\"ID110111"
        << Keys[0] << "01\"><chNFe>" << Keys[0]
        << "</chNFe><tpEvento>110111</tpEvento></infEvento></evento><retEvento versao=\"1.00\"><infEvento>"
           "<cStat>135</cStat><chNFe>"
        << Keys[0] << "</chNFe><tpEvento>110111</tpEvento></infEvento></retEvento></procEventoNFe>";
    // With --single, -o names the PDF itself and not a folder.
    const fs::path Pdf = Folder.Caminho() / "all.pdf";
    const Finished Run = RunCli(
        {"--folder", Folder.Caminho().string(), "danfe", Keys[0], Keys[1], "--single", "-o", Pdf.string()},
        {});
    ASSERT_EQ(Run.Exit, 0) << Run.Err;
    EXPECT_TRUE(std::regex_search(Shell("pdfinfo '" + Pdf.string() + "'"), std::regex(R"(Pages:\s+2\n)")));
    // The first invoice's page is marked, the second's is not.
    EXPECT_NE(Shell("pdftotext -f 1 -l 1 '" + Pdf.string() + "' -").find("CANCELADA"), std::string::npos);
    // Pages follow the order of the arguments, so page 2 is the invoice without an event. It shows
    // that the mark does not spread to the others in the same PDF.
    EXPECT_EQ(Shell("pdftotext -f 2 -l 2 '" + Pdf.string() + "' -").find("CANCELADA"), std::string::npos);
}

TEST_F(DanfeCommand, AFailureIsReportedWithItsFileAndTheOthersAreWritten) {
    // The elements are never closed, so the file opens but cannot be parsed. The other failing
    // argument has the 44 digits of a key but no saved file, which gives two different reasons for
    // failure in one run.
    const fs::path Cut = Folder.Caminho() / "cut.xml";
    std::ofstream(Cut) << "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe>";
    const fs::path Missing = Saved / (std::string(44, '1') + "-nfe.xml");
    const fs::path Out = Folder.Caminho() / "out";
    const Finished Run = RunCli({"--folder", Folder.Caminho().string(), "danfe", Cut.string(),
                                 std::string(44, '1'), Keys[1], "-o", Out.string()},
                                {});
    // One invoice is written, yet a single failure is enough for status 1.
    EXPECT_EQ(Run.Exit, 1);
    EXPECT_NE(Run.Err.find(Cut.string() + ": XML malformado ou incompleto"), std::string::npos) << Run.Err;
    // The argument was only a key; the message must name the path where its file was looked for.
    EXPECT_NE(Run.Err.find(Missing.string() + ": Arquivo não encontrado"), std::string::npos) << Run.Err;
    EXPECT_TRUE(fs::exists(Out / (Keys[1] + "-nfe.pdf")));
    EXPECT_FALSE(fs::exists(Out / "cut.pdf"));
    // The one good PDF must be the only entry, so failed invoices leave no partial or temporary
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 1);

    // With --json, one object per file on standard output.
    const Finished Json = RunCli(
        {"--folder", Folder.Caminho().string(), "--json", "danfe", Cut.string(), Keys[1], "-o", Out.string()},
        {});
    // The PDF from the run above is still in the folder, so this run also requires an existing
    // file not to stop the second invoice from being reported as written.
    EXPECT_EQ(Json.Exit, 1);
    const std::vector<std::string> Lines = testsupport::Lines(Json.Out);
    ASSERT_EQ(Lines.size(), 2u) << Json.Out;
    // The objects come in the order of the arguments: the broken file first, then the good one.
    const QJsonObject Failed = QJsonDocument::fromJson(QByteArray::fromStdString(Lines[0])).object();
    EXPECT_EQ(Failed["file"].toString().toStdString(), Cut.string());
    EXPECT_EQ(Failed["outcome"].toString(), "failed");
    EXPECT_TRUE(Failed["message"].toString().startsWith("XML malformado"));
    const QJsonObject Written = QJsonDocument::fromJson(QByteArray::fromStdString(Lines[1])).object();
    EXPECT_EQ(Written["outcome"].toString(), "written");
    EXPECT_EQ(Written["pdf"].toString().toStdString(), (Out / (Keys[1] + "-nfe.pdf")).string());
}

}  // namespace
