// tarvix-cli at the terminal: what it prints never drives the terminal, an interrupted password prompt
// gives the echo back, an empty store is said as such, and the version is one option away.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CertificateStores.h"
#include "support/CliProgram.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::RunCli;

const std::string kCNPJ(testsupport::kTestPkiCNPJ);

TEST(ConsoleCliTest, VersionIsOneOption) {
    const Finished Run = RunCli({"--version"}, {});
    EXPECT_EQ(Run.Exit, 0) << Run.Err;
    // TARVIX_TEST_VERSION is a string literal from the build, joined to its neighbours at compile
    // time. The output must be this one line and nothing more.
    EXPECT_EQ(Run.Out, "tarvix-cli " TARVIX_TEST_VERSION "\n");
}

TEST(ConsoleCliTest, AnEmptyStoreIsSaidAndIsNoSuccess) {
    // Both sources of certificates are named explicitly and hold none, so the result does not
    // depend on the certificates of the machine running the test.
    testsupport::NssDatabase Empty({});
    testsupport::SoftHsm::Instance();  // a module with no token
    const Finished Run = RunCli({"--nss-db", Empty.Folder().string(), "--pkcs11-module",
                                 testsupport::SoftHsm::ModulePath(), "certificates"},
                                {});
    EXPECT_EQ(Run.Exit, 2);
    // The explanation belongs on standard error, so a script reading the list gets no text it
    // could take for a certificate.
    EXPECT_EQ(Run.Out, "");
    EXPECT_NE(Run.Err.find("Nenhum certificado no repositório"), std::string::npos) << Run.Err;
    EXPECT_NE(Run.Err.find("pk12util -i"), std::string::npos) << Run.Err;
}

TEST(ConsoleCliTest, ControlCharactersOfAnAnswerNeverReachTheTerminal) {
    testsupport::PastaDeTeste Pasta("console-cli");
    const fs::path Invoices = Pasta.Caminho() / "invoices";
    const std::vector<std::string> Keys = testsupport::MakeTestInvoices(Invoices, "11222333000181", kCNPJ, 1);
    ASSERT_EQ(Keys.size(), 1u);
    testsupport::LocalNfeServer Server(Invoices, {"--hostile", "control-chars"});
    const fs::path Book = Pasta.Caminho() / "VornNFeServicos.ini";
    std::ofstream(Book) << Server.AddressBook("NFe_RS_H");
    // Text and JSON output are both checked, each with a full download from the same server.
    for (const bool Json : {false, true}) {
        std::vector<std::string> Args = {"--pfx",          testsupport::TestPkiFile("company.p12").string(),
                                         "--ca-bundle",    testsupport::TestPkiFile("ca-bundle.pem").string(),
                                         "--address-book", Book.string(),
                                         "--environment",  "homologation",
                                         "--folder",       Pasta.Caminho().string()};
        if (Json)
            Args.push_back("--json");
        // The options gathered so far belong to the program, so they come before the command.
        Args.insert(Args.end(), {"download", Keys[0]});
        const Finished Run =
            RunCli(Args, {"TARVIX_PFX_PASSWORD=" + std::string(testsupport::kTestPkiPassword)});
        // Odd characters in an answer must not make the download itself fail.
        EXPECT_EQ(Run.Exit, 0) << Run.Err;
        for (const std::string* Stream : {&Run.Out, &Run.Err}) {
            // 0x1b is ESC, which begins terminal control sequences, and 0x07 rings the bell. Both
            // streams are checked because either may be a terminal.
            EXPECT_EQ(Stream->find('\x1b'), std::string::npos) << *Stream;
            EXPECT_EQ(Stream->find('\x07'), std::string::npos) << *Stream;
        }
        // Shows that the control text did arrive and was printed with ESC replaced: ESC followed
        // by "[2J" comes out as "?[2J". Without this check the two above would also pass on output
        // that never contained it.
        EXPECT_NE(Run.Out.find("?[2J"), std::string::npos) << Run.Out;
    }
}

// Ctrl-C (or a hang-up, or a kill) at the password prompt ends the program with the terminal's echo
// back on.
TEST(ConsoleCliTest, AnInterruptedPasswordPromptGivesTheEchoBack) {
    testsupport::PastaDeTeste Pasta("console-cli-tty");
    for (const int Signal : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(Signal);
        // The key's last digit is its correct check digit, so it is not refused before the prompt:
        // the leading 4 and 3 have weights 4 and 3, 16 + 9 = 25, 25 mod 11 = 3, and 11 - 3 = 8.
        std::vector<std::string> Args = {testsupport::CliProgram(),
                                         "--pfx",
                                         testsupport::TestPkiFile("company.p12").string(),
                                         "--folder",
                                         Pasta.Caminho().string(),
                                         "download",
                                         "43000000000000000000000000000000000000000008"};
        // No TARVIX_PFX_PASSWORD is added here, as the program has to ask for the password.
        std::vector<std::string> Environment = testsupport::ChildEnvironment({});
        int Terminal = -1;
        // The child gets a new pseudo-terminal as its controlling terminal and standard streams,
        // which both the prompt and Ctrl-C need. The parent keeps the other end in Terminal.
        const pid_t Pid = ::forkpty(&Terminal, nullptr, nullptr, nullptr);
        // If execve fails, _exit ends the child at once, so it never goes on running the tests as
        // a second copy of the parent.
        if (Pid == 0) {
            ::execve(Args[0].c_str(), testsupport::Pointers(Args).data(),
                     testsupport::Pointers(Environment).data());
            ::_exit(127);
        }
        ASSERT_GT(Pid, 0);
        std::string Screen;
        pollfd Wait{Terminal, POLLIN, 0};
        // The prompt may arrive in pieces, so the output is accumulated and searched again after
        // each read. A wait of 30 seconds without output ends the loop, and the assertion after it
        // then fails with what was seen.
        while (Screen.find("Senha de ") == std::string::npos && ::poll(&Wait, 1, 30000) > 0) {
            char Buffer[512];
            const ssize_t Got = ::read(Terminal, Buffer, sizeof Buffer);
            if (Got <= 0)
                break;
            Screen.append(Buffer, static_cast<std::size_t>(Got));
        }
        ASSERT_NE(Screen.find("Senha de "), std::string::npos) << Screen;
        termios During{};
        // The signal must be sent only once the echo is known to be off; otherwise finding it on
        // at the end would prove nothing.
        ASSERT_EQ(::tcgetattr(Terminal, &During), 0);
        EXPECT_FALSE(During.c_lflag & ECHO) << "no echo while the password is typed";
        if (Signal == SIGINT) {
            // The byte 3 goes through the terminal, which turns it into SIGINT for the foreground
            // program. This also requires the prompt to leave signal keys working. The other two
            // signals are sent straight to the process.
            ASSERT_EQ(::write(Terminal, "\x03", 1), 1);  // Ctrl-C, as typed
        } else {
            ::kill(Pid, Signal);
        }
        // The expected statuses are 130 for SIGINT, 129 for SIGHUP and 143 for SIGTERM. The
        // child's end is awaited before the terminal is read again, so the settings seen are the
        // ones it left behind.
        EXPECT_EQ(testsupport::ExitStatus(Pid), 128 + Signal);
        termios After{};
        ASSERT_EQ(::tcgetattr(Terminal, &After), 0);
        EXPECT_TRUE(After.c_lflag & ECHO) << "the echo is back";
        ::close(Terminal);
    }
}

}  // namespace
