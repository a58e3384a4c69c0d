/*
 * Runs tarvix-cli as a separate process, either to its end with the output captured or in the
 * background with the output going to files. Both ways prepend the program path to the arguments,
 * put the child in its own session and give it a filtered copy of the test's environment. RunCli
 * writes the input, drains both output pipes and then collects the exit status. StartCli returns
 * at once, so its caller has to reap the process, for which ExitStatus serves.
 */
#include "support/CliProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "documents/VornUtil.h"
#include "support/LocalNfeServer.h"
#include "support/TestPki.h"

namespace testsupport {

// The pointers alias the strings' own buffers, so changing or growing Texts afterwards can
// invalidate them too.
std::vector<char*> Pointers(std::vector<std::string>& Texts) {
    std::vector<char*> Result;
    for (auto& Text : Texts)
        Result.push_back(Text.data());
    Result.push_back(nullptr);
    return Result;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& Extra) {
    std::vector<std::string> Result;
    // A given variable replaces the test's own (HOME for a fresh user).
    const auto Given = [&Extra](const std::string& Entry) {
        const auto Equals = Entry.find('=');
        // The '=' stays in the name so that only whole names match: HOME=/root gives "HOME=",
        // which HOME=/tmp/x replaces but HOMEDIR=/y does not.
        const std::string Name = Equals == std::string::npos ? Entry + "=" : Entry.substr(0, Equals + 1);
        for (const std::string& Variable : Extra)
            if (Variable.starts_with(Name))
                return true;
        return false;
    };
    for (char** Variable = environ; *Variable; ++Variable) {
        const std::string Entry = *Variable;
        if (!Entry.starts_with("TARVIX_") && !Given(Entry))
            Result.push_back(Entry);
    }
    // The given variables skip the filter above, so a TARVIX_ variable reaches the program only
    // when the caller passes it here.
    Result.insert(Result.end(), Extra.begin(), Extra.end());
    return Result;
}

int ExitStatus(pid_t Pid, long* MaxRssKiB) {
    int Status = 0;
    // wait4 reports the usage of this one child, where getrusage would mix in the other children
    // already reaped. Linux gives ru_maxrss in KiB.
    rusage Usage{};
    ::wait4(Pid, &Status, 0, &Usage);
    if (MaxRssKiB)
        *MaxRssKiB = Usage.ru_maxrss;
    // An exit with 3 gives 3, and a death by SIGKILL (9) gives 137. A program that could not be
    // executed shows up as 127, from the _exit after execve.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

std::string CliProgram() {
    return PastaDoPrograma() + "tarvix-cli";
}

Finished RunCli(std::vector<std::string> Args, std::vector<std::string> Environment,
                const std::string& Input) {
    Args.insert(Args.begin(), CliProgram());
    int In[2], Out[2], Err[2];
    EXPECT_EQ(::pipe(In), 0);
    EXPECT_EQ(::pipe(Out), 0);
    EXPECT_EQ(::pipe(Err), 0);
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::setsid();
        ::dup2(In[0], STDIN_FILENO);
        ::dup2(Out[1], STDOUT_FILENO);
        ::dup2(Err[1], STDERR_FILENO);
        // The copies made by dup2 remain. If the child kept In[1], its own standard input would
        // never reach end of file.
        for (int Fd : {In[0], In[1], Out[0], Out[1], Err[0], Err[1]})
            ::close(Fd);
        std::vector<std::string> Variables = ChildEnvironment(Environment);
        ::execve(Args[0].c_str(), Pointers(Args).data(), Pointers(Variables).data());
        ::_exit(127);
    }
    // While the parent held Out[1] or Err[1], the reads below would never see end of file.
    for (int Fd : {In[0], Out[1], Err[1]})
        ::close(Fd);
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, for the rest of the test process, writing to a program that has
    // already ended fails this expectation instead of killing the test. Closing In[1] afterwards
    // signals the end of input, even when Input is empty.
    if (!Input.empty()) {
        EXPECT_EQ(::write(In[1], Input.data(), Input.size()), static_cast<ssize_t>(Input.size()));
    }
    ::close(In[1]);

    Finished Result;
    pollfd Streams[2] = {{Out[0], POLLIN, 0}, {Err[0], POLLIN, 0}};
    std::string* Texts[2] = {&Result.Out, &Result.Err};
    // Both pipes are watched together, because draining one to its end first could leave the
    // program blocked on the other once it is full. The loop ends when both are closed, or when 60
    // seconds pass without any event.
    for (int Open = 2; Open > 0 && ::poll(Streams, 2, 60000) > 0;) {
        for (int I = 0; I < 2; ++I) {
            if (Streams[I].fd < 0 || Streams[I].revents == 0)
                continue;
            char Buffer[4096];
            const ssize_t Got = ::read(Streams[I].fd, Buffer, sizeof Buffer);
            if (Got > 0) {
                Texts[I]->append(Buffer, static_cast<std::size_t>(Got));
            } else {
                ::close(Streams[I].fd);
                // poll skips negative descriptors, so the finished stream stays in the array
                // without waking the loop again.
                Streams[I].fd = -1;
                --Open;
            }
        }
    }
    Result.Exit = ExitStatus(Pid, &Result.MaxRssKiB);
    return Result;
}

pid_t StartCli(std::vector<std::string> Args, std::vector<std::string> Environment,
               const std::string& OutFile, const std::string& ErrFile) {
    Args.insert(Args.begin(), CliProgram());
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::setsid();
        // An empty standard input keeps the background program from reading the test's own.
        const int In = ::open("/dev/null", O_RDONLY);
        const int Out = ::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int Err = ::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(In, STDIN_FILENO);
        ::dup2(Out, STDOUT_FILENO);
        ::dup2(Err, STDERR_FILENO);
        std::vector<std::string> Variables = ChildEnvironment(Environment);
        ::execve(Args[0].c_str(), Pointers(Args).data(), Pointers(Variables).data());
        ::_exit(127);
    }
    return Pid;
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    std::size_t Start = 0;
    // Empty lines are kept but a final newline adds none: "a\n\nb\n" gives "a", "" and "b". A last
    // line without a newline is picked up after the loop.
    for (std::size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
        Result.push_back(Text.substr(Start, End - Start));
    if (Start < Text.size())
        Result.push_back(Text.substr(Start));
    return Result;
}

std::vector<std::string> LocalServerArguments(const LocalNfeServer& Server,
                                              const std::filesystem::path& Folder,
                                              const std::vector<std::string>& Rest) {
    std::filesystem::create_directories(Folder);
    const std::filesystem::path Book = Folder / "VornNFeServicos.ini";
    // The unnamed stream closes at the end of this statement, so the book is complete on disk
    // before the program is started.
    std::ofstream(Book) << Server.AddressBook("NFe_RS_H");
    std::vector<std::string> Args = {"--pfx",          TestPkiFile("company.p12").string(),
                                     "--ca-bundle",    TestPkiFile("ca-bundle.pem").string(),
                                     "--address-book", Book.string(),
                                     "--environment",  "homologation",
                                     "--folder",       Folder.string()};
    Args.insert(Args.end(), Rest.begin(), Rest.end());
    return Args;
}

}  // namespace testsupport
