/*
 * Runs the local server program for tests and points clients at it. The constructor forks it with
 * standard output on a pipe and standard error in a log file, then waits for the line announcing
 * the port. URLs and address books are built from that port, and request counts come from the log.
 * The destructor stops the process and checks its exit status. The same program, given other
 * options, writes test invoices and prints their keys.
 */
#include "support/LocalNfeServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "nfe/VornNFe.h"
#include "support/TestPki.h"

namespace testsupport {

std::string LocalNfeServerProgram() {
    return PastaDoPrograma() + "tarvix-nfe-server";
}

std::vector<std::string> MakeTestInvoices(const std::filesystem::path& Folder, const std::string& Issuer,
                                          const std::string& Recipient, int Count, bool Signed) {
    std::string Command = LocalNfeServerProgram() + " --make-invoices '" + Folder.string() + "' --issuer " +
                          Issuer + " --recipient " + Recipient + " --count " + std::to_string(Count);
    if (Signed)
        Command += " --issuer-key '" + TestPkiFile("company.key").string() + "' --issuer-cert '" +
                   TestPkiFile("company.pem").string() + "' --authority-key '" +
                   TestPkiFile("server.key").string() + "' --authority-cert '" +
                   TestPkiFile("server.pem").string() + "'";
    std::string Output;
    // The command passes through a shell, hence the quotes around the paths. Only standard output
    // is captured, one key per line.
    FILE* Pipe = ::popen(Command.c_str(), "r");
    if (!Pipe)
        throw std::runtime_error("cannot run " + Command);
    char Buffer[256];
    // Pieces of up to 255 characters are joined before splitting, so a line cut by the buffer
    // becomes whole again.
    while (std::fgets(Buffer, sizeof Buffer, Pipe))
        Output += Buffer;
    // pclose waits for the program and returns its status, so a run that failed halfway yields an
    // exception and no partial list of keys.
    if (::pclose(Pipe) != 0)
        throw std::runtime_error("failed: " + Command);
    std::vector<std::string> Keys;
    std::istringstream Lines(Output);
    for (std::string Key; std::getline(Lines, Key);)
        Keys.push_back(Key);
    return Keys;
}

LocalNfeServer::LocalNfeServer(const std::filesystem::path& Invoices,
                               const std::vector<std::string>& Switches) {
    std::vector<std::string> Args = {LocalNfeServerProgram(),
                                     "--cert",
                                     TestPkiFile("server-chain.pem").string(),
                                     "--key",
                                     TestPkiFile("server.key").string(),
                                     "--client-ca",
                                     TestPkiFile("ca-bundle.pem").string(),
                                     "--invoices",
                                     Invoices.string()};
    Args.insert(Args.end(), Switches.begin(), Switches.end());
    int Out[2];
    if (::pipe(Out) != 0)
        throw std::runtime_error("pipe");
    // The process id separates test programs running at once, and the counter separates servers
    // within one: the second server of process 4321 logs to tarvix-nfe-server-4321-2.log.
    static int Servers = 0;
    FLog = std::filesystem::temp_directory_path() /
           ("tarvix-nfe-server-" + std::to_string(::getpid()) + "-" + std::to_string(++Servers) + ".log");
    // O_CLOEXEC drops this descriptor when the server is executed, while the copy that dup2 puts
    // on standard error lacks the flag and stays open.
    const int Log = ::open(FLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (Log < 0)
        throw std::runtime_error("cannot write " + FLog.string());
    FPid = ::fork();
    if (FPid == 0) {
        ::dup2(Log, STDERR_FILENO);
        ::dup2(Out[1], STDOUT_FILENO);
        ::close(Out[0]);
        ::close(Out[1]);
        std::vector<char*> Argv;
        for (auto& Arg : Args)
            Argv.push_back(Arg.data());
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    ::close(Out[1]);
    ::close(Log);
    FOutput = Out[0];
    // The parent has closed its own write end by now, so a server that dies early gives end of
    // file here at once instead of a wait for the timeout.
    const std::string Line = ReadLine();
    const std::string Prefix = "listening on https://127.0.0.1:";
    // rfind from position 0 can only match at the start, so this is a prefix test. An empty or
    // partial line fails it as well.
    if (Line.rfind(Prefix, 0) != 0)
        throw std::runtime_error("the server did not start: " + Line);
    FPort = std::stoi(Line.substr(Prefix.size()));
}

LocalNfeServer::~LocalNfeServer() {
    ::kill(FPid, SIGTERM);
    int Status = 0;
    ::waitpid(FPid, &Status, 0);
    ::close(FOutput);
    // The server has to handle SIGTERM and exit with 0; being killed by the signal counts as a
    // failure. An expectation is used because a destructor must not throw, and the log is printed
    // before it is removed.
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "server status " << Status << "\n"
                                                               << RequestLog();
    std::error_code Ignored;
    std::filesystem::remove(FLog, Ignored);
}

std::string LocalNfeServer::RequestLog() const {
    // The file is read again on every call, so the result includes what the server has written up
    // to now.
    std::ifstream In(FLog);
    std::ostringstream Text;
    // An empty log makes this insertion set the stream's failbit, but str() still returns the
    // empty text.
    Text << In.rdbuf();
    return Text.str();
}

std::size_t LocalNfeServer::CountRequests(const std::string& Text) const {
    std::size_t Count = 0;
    std::istringstream Lines(RequestLog());
    // Each line adds 0 or 1, so a line holding the text twice counts once.
    for (std::string Line; std::getline(Lines, Line);)
        Count += Line.find(Text) != std::string::npos;
    return Count;
}

std::string LocalNfeServer::Url(const std::string& Path) const {
    return "https://127.0.0.1:" + std::to_string(FPort) + Path;
}

// StateSection becomes the section name as it stands, so it is passed without brackets, as in
// "NFe_RS_H".
std::string LocalNfeServer::AddressBook(const std::string& StateSection) const {
    return "[NFe_AN_H]\nRecepcaoEvento_1.00=" + Url(kLocalEventsPath) +
           "\nNfeDownloadNF_1.00=" + Url(kLocalDownloadPath) +
           "\nNFeRecepcaoEvento_4.00=" + Url(kLocalEvents4Path) +
           "\nNFeDistribuicaoDFe_1.01=" + Url(kLocalDistributionPath) + "\n[" + StateSection +
           "]\nRecepcaoEvento_1.00=" + Url(kLocalEventsPath) + "\n";
}

std::string LocalNfeServer::ReadLine() {
    std::string Line;
    pollfd Wait{FOutput, POLLIN, 0};
    char C = 0;
    // Reading one byte at a time leaves whatever follows the newline in the pipe. The 10 seconds
    // apply to each byte, not to the line. A timeout, end of file or error returns the text so
    // far, so the caller has to check it.
    while (::poll(&Wait, 1, 10000) == 1 && ::read(FOutput, &C, 1) == 1 && C != '\n')
        Line += C;
    return Line;
}

void ApontarParaServidor(TVornNFe& Nfe, const LocalNfeServer& Server, const std::filesystem::path& Pasta,
                         const char* Certificado) {
    // The stream below does not create folders, so this must come first; it makes Pasta, XMLS and
    // Temp in one call.
    std::filesystem::create_directories(Pasta / "XMLS" / "Temp");
    std::ofstream(Pasta / "VornNFeServicos.ini") << Server.AddressBook("NFe_RS_H");
    auto& Configuracoes = Nfe.Configuracoes();
    Configuracoes.Geral().SetSSLLib(libOpenSSL);
    Configuracoes.Certificados().SetArquivoPFX(TestPkiFile(Certificado).string());
    Configuracoes.Certificados().SetSenha(AnsiString(kTestPkiPassword));
    Nfe.SSL().SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
    Configuracoes.WebServices().SetUF("RS");
    Configuracoes.WebServices().SetAmbiente(taHomologacao);
    Configuracoes.Arquivos().SetIniServicos((Pasta / "VornNFeServicos.ini").string());
    Configuracoes.Arquivos().SetPathSalvar((Pasta / "XMLS" / "Temp").string());
    // This path is given with its closing slash, unlike the one passed to SetPathSalvar.
    Configuracoes.Arquivos().DownloadNFe().PathDownload = (Pasta / "XMLS").string() + "/";
}

}  // namespace testsupport
