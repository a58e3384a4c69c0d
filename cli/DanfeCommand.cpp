/*
 * Turns saved invoice XML files into DANFE PDFs. Each input is resolved to a path, read together
 * with its cancellation state, and then either rendered at once to its own PDF or, with --single,
 * collected and rendered into one PDF after the loop. A note that fails is reported and the others
 * go on, so a failure worsens the exit status without ending the run.
 */
#include "cli/DanfeCommand.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "danfe/Danfe.h"
#include "danfe/DanfeEvents.h"
#include "dfe/ProgramFolders.h"
#include "frontend/WorkingFolders.h"
#include "platform/FileNames.h"
#include "webservices/AnswerFileNames.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

struct DanfeOptions {
    std::vector<std::string> Inputs;
    std::string Output;
    bool Single = false;
};

// Tests the shape only: 44 characters, each a decimal digit. The check digit is not verified, so a
// mistyped key still becomes a path under the downloads folder.
bool LooksLikeKey(const std::string& Text) {
    return Text.size() == 44 && Text.find_first_not_of("0123456789") == std::string::npos;
}

// XMLS of the data folder, where the download saves <key>-nfe.xml and the events under Eventos.
fs::path Downloads(const CommonOptions& Common) {
    ProgramFolders Where = CurrentProgramFolders();
    if (!Common.Folder.empty())
        Where.Data = platform::FromSystemPath(fs::absolute(Common.Folder));
    return platform::ToSystemPath(
        frontend::WorkingFolders(Where.Data, Where.Shipped + "Schemas").Downloads());
}

void Written(const CommonOptions& Common, const fs::path& File, const fs::path& Pdf) {
    if (Common.Json)
        std::cout << JsonObject()
                         .Add("file", File.string())
                         .Add("outcome", "written")
                         .Add("pdf", Pdf.string())
                         .Text()
                  << '\n';
    else
        std::cout << File.string() << ": " << Pdf.string() << '\n';
}

// In JSON mode the failure goes to both streams, an object on stdout and the text on stderr.
// Otherwise only stderr gets it, so stdout lists just the PDFs written.
void Failed(const CommonOptions& Common, const fs::path& File, const std::string& Ansi) {
    if (Common.Json)
        std::cout << JsonObject()
                         .Add("file", File.string())
                         .Add("outcome", "failed")
                         .Add("message", ForConsole(Ansi))
                         .Text()
                  << '\n';
    std::cerr << File.string() << ": " << ForConsole(Ansi) << '\n';
}

int Danfe(const CommonOptions& Common, const DanfeOptions& Options) {
    const fs::path Saved = Downloads(Common);
    const fs::path Events = Saved / "Eventos";
    std::vector<fs::path> Files;
    for (const std::string& Input : Options.Inputs) {
        std::error_code Error;
        // An existing file whose name is 44 digits wins over reading the text as a key. The
        // error_code overload makes a failed existence check count as "not there" instead of
        // throwing.
        Files.push_back(LooksLikeKey(Input) && !fs::exists(Input, Error) ? Saved / InvoiceFileName(Input)
                                                                         : fs::path(Input));
    }
    // Several PDFs and -o: a folder receives them.
    const bool IntoFolder =
        !Options.Single && !Options.Output.empty() && (Files.size() > 1 || fs::is_directory(Options.Output));
    if (IntoFolder)
        fs::create_directories(Options.Output);

    int Exit = kExitDelivered;
    std::vector<danfe::Document> Together;
    std::vector<fs::path> TogetherFiles;
    for (const fs::path& File : Files) {
        try {
            danfe::Document Doc = SavedInvoice(File, Events);
            if (Options.Single) {
                // Rendering waits until every file was tried. TogetherFiles grows in step with
                // Together, so only notes that went into the PDF are reported as written.
                Together.push_back(std::move(Doc));
                TogetherFiles.push_back(File);
                continue;
            }
            fs::path Pdf = PdfBeside(File);
            // With -o out, a.xml and b.xml become out/a.pdf and out/b.pdf. With one note and an -o
            // that is not an existing folder, -o names the PDF itself.
            if (IntoFolder)
                Pdf = fs::path(Options.Output) / Pdf.filename();
            else if (!Options.Output.empty())
                Pdf = Options.Output;
            danfe::RenderDanfe({Doc}, Pdf);
            Written(Common, File, Pdf);
        } catch (const std::exception& E) {
            Failed(Common, File, E.what());
            Exit = kExitRefused;
        }
    }
    if (Options.Single && !Together.empty()) {
        try {
            danfe::RenderDanfe(Together, Options.Output);
            for (const fs::path& File : TogetherFiles)
                Written(Common, File, Options.Output);
        } catch (const std::exception& E) {
            // The notes share one PDF, so a failure here is reported once, against the output
            // path.
            Failed(Common, Options.Output, E.what());
            Exit = kExitRefused;
        }
    }
    return Exit;
}

}  // namespace

danfe::Document SavedInvoice(const fs::path& File, const fs::path& Events) {
    danfe::Document Doc{danfe::ReadInvoiceFile(File), false};
    // The key comes from the parsed invoice, not from the file name, so a renamed file still looks
    // up its own cancellation.
    Doc.Cancelled = danfe::CancellationKnown(Events, Doc.Nfe.Key);
    return Doc;
}

fs::path PdfBeside(const fs::path& File) {
    return fs::path(File).replace_extension(".pdf");
}

void AddDanfeCommand(CLI::App& App, const CommonOptions& Common, int& Exit) {
    // CLI11 writes these fields during parsing, after this function has returned; the callback's
    // copy of the pointer keeps them alive. Common and Exit are captured by reference and must
    // outlive the parse.
    auto Options = std::make_shared<DanfeOptions>();
    CLI::App* Command = App.add_subcommand(
        "danfe",
        "Gera o DANFE (PDF) de NF-e salvas: um PDF por nota, ao lado do XML ou em -o; com --single, todas "
        "num só arquivo. Uma chave de 44 dígitos é procurada em XMLS/<chave>-nfe.xml da pasta de dados; "
        "a nota com evento de cancelamento em XMLS/Eventos sai marcada CANCELADA. Saída 0 se todas foram "
        "geradas, 1 se alguma falhou (motivo na saída de erro).");
    Command->add_option("files", Options->Inputs, "Arquivos nfeProc ou chaves de acesso")->required();
    auto* Output = Command->add_option("-o,--output", Options->Output,
                                       "PDF de saída (uma nota ou --single) ou pasta (várias notas)");
    Command->add_flag("--single", Options->Single, "Todas as notas num só PDF (exige -o)")->needs(Output);
    Command->callback(
        [&Common, &Exit, Options] { Exit = RunGuarded(Common, [&] { return Danfe(Common, *Options); }); });
}

}  // namespace cli
