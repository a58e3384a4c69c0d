#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// tarvix-cli run as a user runs it, for the suites that drive the program from outside.
namespace testsupport {

struct Finished {
    int Exit = -1;
    std::string Out;
    std::string Err;
    long MaxRssKiB = 0;  // the program's peak resident memory
};

// The test's own environment (sanitizer options, token configuration) without any TARVIX_ variable,
// plus the given variables, which replace the test's own of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& Extra);

// argv/envp for execve; valid while Texts lives.
std::vector<char*> Pointers(std::vector<std::string>& Texts);

// The exit status, or 128 + the signal that ended the process; waits for it.
int ExitStatus(pid_t Pid, long* MaxRssKiB = nullptr);

// The program beside the test executables.
std::string CliProgram();

// Runs the program with the arguments and extra environment, in a session of its own (no terminal),
// the input on its standard input; waits for it to end.
Finished RunCli(std::vector<std::string> Args, std::vector<std::string> Environment,
                const std::string& Input = "");

// Starts the program with its output going to the files; returns its process id.
pid_t StartCli(std::vector<std::string> Args, std::vector<std::string> Environment,
               const std::string& OutFile, const std::string& ErrFile);

std::vector<std::string> Lines(const std::string& Text);

class LocalNfeServer;
// The options that point the program at the local server with the test PKI's company certificate,
// homologation, and Folder for its files (an address book of the server is written there), then Rest.
std::vector<std::string> LocalServerArguments(const LocalNfeServer& Server,
                                              const std::filesystem::path& Folder,
                                              const std::vector<std::string>& Rest);

}  // namespace testsupport
