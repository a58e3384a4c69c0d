// tarvix-cli's command line as documented: the exit statuses of --help, the README and the manual page
// are the program's, the parser speaks Portuguese, and the manual page lists what --help lists.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CliProgram.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::Lines;
using testsupport::RunCli;

const std::string kCNPJ(testsupport::kTestPkiCNPJ);

// The path is taken from the source tree given at build time, so the tests read the README and
// manual page as they stand there, not installed copies.
std::string Source(const std::string& Name) {
    return testsupport::LerArquivo(fs::path(VORN_SOURCE_DIR) / Name);
}

// The lines between the one starting with From and the next one starting with To (or the end).
std::vector<std::string> Section(const std::string& Text, const std::string& From, const std::string& To) {
    // A missing From heading gives an empty result, not an error, so callers must compare with
    // something that is not empty.
    std::vector<std::string> Inside;
    bool In = false;
    for (const std::string& Line : Lines(Text)) {
        // To counts only once the section is open. With From "### Exit status" and To "#", the
        // heading itself starts with "#" and would otherwise end its own section. The heading line
        // is left out of the result.
        if (In && Line.starts_with(To))
            break;
        if (In)
            Inside.push_back(Line);
        else if (Line.starts_with(From))
            In = true;
    }
    return Inside;
}

// The first capture of the pattern in each line that matches it.
std::set<std::string> Captured(const std::vector<std::string>& Text, const std::string& Pattern) {
    // The pattern must have a capture group, because Match[1] is what gets collected. Without an
    // anchor it may match anywhere in the line. The set drops repeats and order, so two documents
    // can be compared whatever the order of their rows.
    const std::regex Expression(Pattern);
    std::set<std::string> Found;
    for (const std::string& Line : Text) {
        std::smatch Match;
        if (std::regex_search(Line, Match, Expression))
            Found.insert(Match[1]);
    }
    return Found;
}

std::set<std::string> HelpExitCodes() {
    const Finished Help = RunCli({"--help"}, {});
    EXPECT_EQ(Help.Exit, 0);
    // No help line is expected to start with "\x01", so the section runs to the end of the output.
    // A row counts only if it is indented and its number is followed by at least two spaces: "  64
    // text" gives "64".
    return Captured(Section(Help.Out, "Códigos de saída:", "\x01"), "^ +([0-9]+)  ");
}

class CommandLineTest : public ::testing::Test {
protected:
    // Passes the fixture's own folder to the program, the same one in which the test below places
    // the lock file.
    std::vector<std::string> Arguments(const testsupport::LocalNfeServer& Server,
                                       const std::vector<std::string>& Rest) {
        return testsupport::LocalServerArguments(Server, Pasta.Caminho(), Rest);
    }

    testsupport::PastaDeTeste Pasta{"tarvix-command-line"};
};

// Works in two steps: the three documents must give the same set of statuses, then real runs must
// produce each status in that set. A new exit status therefore needs a change in the documents, in
// the literal set and in the table of cases.
TEST_F(CommandLineTest, TheDocumentedExitStatusesAreThePrograms) {
    const std::set<std::string> Help = HelpExitCodes();
    // The literal set anchors the comparisons below. If they were made only with each other,
    // headings renamed everywhere would give empty sets that still agree.
    EXPECT_EQ(Help, (std::set<std::string>{"0", "1", "2", "64", "75"}));
    EXPECT_EQ(Captured(Section(Source("README.md"), "### Exit status", "#"), "^\\| ([0-9]+) \\|"), Help);
    // In the manual page a status stands alone on its line, as ".B 64", and the next .SH closes
    // the section.
    EXPECT_EQ(
        Captured(Section(Source("packaging/man/tarvix-cli.1"), ".SH EXIT STATUS", ".SH"), "^\\.B ([0-9]+)$"),
        Help);

    const fs::path Invoices = Pasta.Caminho() / "invoices";
    const std::vector<std::string> Keys = testsupport::MakeTestInvoices(Invoices, "11222333000181", kCNPJ, 2);
    // An assertion that stops the test, since Keys[0] and Keys[1] are indexed from here on.
    ASSERT_EQ(Keys.size(), 2u);
    fs::remove(Invoices / (Keys[1] + "-procNFe.xml"));  // the authority does not know it
    testsupport::LocalNfeServer Server(Invoices, {});
    const std::string Password = "TARVIX_PFX_PASSWORD=" + std::string(testsupport::kTestPkiPassword);

    // Another sync of the company holds the state's lock.
    const fs::path Lock = Pasta.Caminho() / ("nsu-" + kCNPJ + "-2.lock");
    // O_CREAT makes the file but not its folder, so the folder has to exist before the open.
    fs::create_directories(Pasta.Caminho());
    // The lock belongs to this open file and lasts while the descriptor is open, so it is closed
    // only after all the cases have run. O_CLOEXEC keeps it from passing to the programs the test
    // executes.
    const int Held = ::open(Lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(Held, 0);
    // LOCK_NB makes a lock already taken fail the test at once instead of blocking it.
    ASSERT_EQ(::flock(Held, LOCK_EX | LOCK_NB), 0);

    // All the rows run while the lock is held. The downloads are still expected to end with 0 and
    // 1, so the lock may stop sync but not download.
    const struct {
        const char* Row;
        std::vector<std::string> Args;
        int Exit;
    } Cases[] = {
        {"delivered", Arguments(Server, {"download", Keys[0]}), 0},
        {"not delivered", Arguments(Server, {"download", Keys[1]}), 1},
        {"bad check digit",
         Arguments(Server, {"download", Keys[0].substr(0, 43) + (Keys[0][43] == '9' ? "0" : "9")}), 2},
        {"download without a key", Arguments(Server, {"download"}), 64},
        {"unknown command", {"baixar"}, 64},
        {"another sync running", Arguments(Server, {"sync"}), 75},
    };
    std::set<std::string> Ran;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Row);
        const Finished Run = RunCli(Case.Args, {Password});
        EXPECT_EQ(Run.Exit, Case.Exit) << Run.Out << Run.Err;
        // Records the expected status, as a different actual one has already been reported by the
        // line above.
        Ran.insert(std::to_string(Case.Exit));
    }
    // Fails when a documented status has no row in the table, or a row uses an undocumented one.
    EXPECT_EQ(Ran, Help);
    ::close(Held);
}

// Each case is a usage error and must end with 64, leave standard output empty and print exactly
// one message plus the hint about --help. The comparison is of the whole text, so an extra line or
// an untranslated word from the parser fails it.
TEST(CommandLine, TheParsersOwnErrorsArePortuguese) {
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } Cases[] = {
        {{}, "Falta o comando: download, manifest, certificates, sync, verify, trust, danfe ou secret"},
        {{"baixar"},
         "Comando desconhecido: baixar (comandos: download, manifest, certificates, sync, verify, trust, "
         "danfe ou secret)"},
        {{"trust", "importar"}, "Comando desconhecido: importar (comandos: import ou list)"},
        {{"--pfx", "/nao/existe.p12", "certificates"}, "--pfx: arquivo não encontrado: /nao/existe.p12"},
        {{"--nss-db", "/etc/hostname", "certificates"},
         "--nss-db: é um arquivo, não uma pasta: /etc/hostname"},
        {{"--environment", "teste", "certificates"},
         "--environment: valor desconhecido: teste (use production, homologation, 1 ou 2)"},
        {{"sync", "--max-queries", "0"}, "--max-queries: valor fora de 1 a 100000: 0"},
        {{"sync", "--all", "--cnpj", "48730561000253"}, "--all não pode ser usada junto com --cnpj"},
        {{"sync", "--companies", "/etc/hostname"}, "--companies precisa de --all"},
        {{"secret", "store"}, "--cnpj é obrigatória"},
        {{"--senha", "1234", "download"}, "Opção ou argumento inesperado: --senha 1234"},
        {{"--pfx"}, "--pfx: falta o valor"},
        {{"--serial", "1", "--pfx", "/etc/hostname", "certificates"},
         "--serial não pode ser usada junto com --pfx"},
        {{"verify"}, "Falta o argumento: files"},
        {{"manifest", "--event", "aceite", "1"},
         "--event: valor desconhecido: aceite (use confirmacao, ciencia, desconhecimento ou nao-realizada)"},
        {{"download"}, "download: nenhuma chave de acesso informada (chaves ou --keys-file ARQUIVO)"},
    };
    for (const auto& Case : Cases) {
        const Finished Run = RunCli(Case.Args, {});
        EXPECT_EQ(Run.Exit, 64) << Case.Message;
        EXPECT_EQ(Run.Err, Case.Message + "\nUse --help para ver os comandos e as opções.\n");
        EXPECT_EQ(Run.Out, "");
    }
}

// The README's import of a PKCS#12 file into a fresh user's NSS database, its commands as written
// (the test file for empresa.pfx, its password given); the store then lists the certificate.
TEST(CommandLine, TheReadmesNssImportWorksForAFreshUser) {
    testsupport::PastaDeTeste Home("fresh-home");
    fs::create_directories(Home.Caminho());
    // With set -e the script stops at the first command that fails, and its status reaches the
    // check on std::system below.
    std::string Script = "set -e\n";
    int Commands = 0;
    for (std::string Line : Lines(Source("README.md"))) {
        // Drops a trailing shell comment and then the indentation. Without a '#', find gives npos
        // and the whole line is kept; a line of spaces only becomes empty and is skipped.
        Line = Line.substr(0, Line.find('#'));
        Line.erase(0, Line.find_first_not_of(' '));
        if (!Line.starts_with("mkdir -p $HOME/.pki") && !Line.starts_with("certutil -") &&
            !Line.starts_with("pk12util -i "))
            continue;
        // 11 is the length of "empresa.pfx". The name becomes the quoted path of the test file
        // followed by -W and its password, so pk12util does not stop to ask for it.
        if (const std::size_t At = Line.find("empresa.pfx"); At != std::string::npos)
            Line.replace(At, 11,
                         "'" + testsupport::TestPkiFile("company.p12").string() + "' -W '" +
                             std::string(testsupport::kTestPkiPassword) + "'");
        Script += Line + "\n";
        ++Commands;
    }
    // The filter goes by how a line begins, so a reworded README command would drop out silently.
    // The count catches that; adding or removing an import command means changing it.
    ASSERT_EQ(Commands, 4) << Script;
    const fs::path File = Home.Caminho() / "import.sh";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before bash reads it.
    std::ofstream(File) << Script;
    // $HOME in the README's commands expands to the temporary folder, which keeps the import out
    // of the database of whoever runs the tests. The program below gets the same HOME and so looks
    // where the script wrote.
    const std::string Command =
        "HOME='" + Home.Caminho().string() + "' bash '" + File.string() + "' >/dev/null";
    ASSERT_EQ(std::system(Command.c_str()), 0) << Script;

    const Finished Run = RunCli({"certificates"}, {"HOME=" + Home.Caminho().string()});
    EXPECT_EQ(Run.Exit, 0) << Run.Err;
    EXPECT_NE(Run.Out.find(kCNPJ), std::string::npos) << Run.Out;
}

// Every option of --help (of the program and of each command), the environment variables it names,
// and the options of every example are in the manual page.
TEST(CommandLine, TheManualPageListsWhatHelpLists) {
    const std::string Manual = Source("packaging/man/tarvix-cli.1");
    // Writes an option as the manual page does, with a backslash before each hyphen: "--pfx"
    // becomes "\-\-pfx". The step of 2 passes over the inserted backslash and its hyphen; a
    // smaller one would find the same hyphen again without end.
    const auto Roff = [](std::string Option) {
        for (std::size_t At = 0; (At = Option.find('-', At)) != std::string::npos; At += 2)
            Option.insert(At, "\\");
        return Option;
    };
    std::string Commands;
    for (const std::string& Line : Section(Manual, ".SH COMMANDS", ".SH"))
        Commands += Line + "\n";
    std::set<std::string> Options;
    // The empty entry asks for the help of the program itself.
    for (const std::vector<std::string>& Command : std::vector<std::vector<std::string>>{{},
                                                                                         {"download"},
                                                                                         {"manifest"},
                                                                                         {"certificates"},
                                                                                         {"sync"},
                                                                                         {"verify"},
                                                                                         {"trust"},
                                                                                         {"trust", "import"},
                                                                                         {"trust", "list"}}) {
        std::vector<std::string> Args = Command;
        Args.push_back("--help");
        const Finished Help = RunCli(Args, {});
        EXPECT_EQ(Help.Exit, 0);
        // Takes the long name from lines indented by two spaces, with or without a short form
        // before it: "  -o,--output" gives "--output".
        const std::set<std::string> Found = Captured(Lines(Help.Out), "^  (?:-[a-z],)?(--[a-z0-9-]+)");
        Options.insert(Found.begin(), Found.end());
        // A lower-case word at the same indentation with two spaces after it is taken as a
        // command's row.
        for (const std::string& Name : Captured(Lines(Help.Out), "^  ([a-z]+)  "))
            EXPECT_NE(Commands.find(Name), std::string::npos) << Name;
        for (const std::string& Variable : Captured(Lines(Help.Out), "(TARVIX_[A-Z_]+)"))
            EXPECT_NE(Manual.find(".B " + Variable), std::string::npos) << Variable;
    }
    // A lower bound against a changed help layout: if the pattern stopped matching, Options would
    // be empty and the loop below would check nothing.
    EXPECT_GT(Options.size(), 20u);
    for (const std::string& Option : Options)
        EXPECT_NE(Manual.find(Roff(Option)), std::string::npos) << Option;

    const std::vector<std::string> Examples = Section(Manual, ".SH EXAMPLES", ".SH");
    EXPECT_GE(Examples.size(), 3u);
    for (const std::string& Example : Examples)
        for (const std::string& Option : Captured({Example}, R"((\\-\\-[a-z\\-]+))")) {
            // The examples carry roff escapes while Options holds plain names, so "\-\-folder"
            // must become "--folder" before the lookup.
            std::string Plain = Option;
            Plain.erase(std::remove(Plain.begin(), Plain.end(), '\\'), Plain.end());
            EXPECT_EQ(Options.count(Plain), 1u) << Example;
        }
}

}  // namespace
