#include "cli/Password.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <stdexcept>

#include "platform/Text.h"

namespace cli {

namespace {

// The terminal's settings while a prompt has its echo off, for a signal that ends the program there.
int gPromptFd = -1;
termios gPromptSaved{};

void RestoreAndDie(int Signal) {
    // Only async-signal-safe calls: the echo comes back, then the signal does what it would have done.
    ::tcsetattr(gPromptFd, TCSAFLUSH, &gPromptSaved);
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The controlling terminal, closed and with its echo put back whatever happens, also when Ctrl-C, a
// hang-up or a kill ends the program at the prompt.
class Terminal {
public:
    explicit Terminal(const char* Variable) : FFd(::open("/dev/tty", O_RDWR | O_CLOEXEC)) {
        if (FFd >= 0 && ::tcgetattr(FFd, &FSaved) != 0) {
            ::close(FFd);
            FFd = -1;
        }
        if (FFd < 0)
            throw std::runtime_error(A("Sem terminal para perguntar a senha do certificado: informe-a na "
                                       "variável de ambiente ") +
                                     Variable);
        gPromptFd = FFd;
        gPromptSaved = FSaved;
        struct sigaction Action {};
        Action.sa_handler = RestoreAndDie;
        sigemptyset(&Action.sa_mask);
        for (std::size_t I = 0; I < std::size(kEndingSignals); ++I)
            ::sigaction(kEndingSignals[I], &Action, &FPrevious[I]);
        termios Silent = FSaved;
        Silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        Silent.c_lflag |= ECHONL;
        if (::tcsetattr(FFd, TCSAFLUSH, &Silent) != 0) {
            Release();
            throw std::runtime_error(A("Não foi possível desligar o eco do terminal"));
        }
    }
    ~Terminal() { Release(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void Write(const std::string& Text) const {
        if (::write(FFd, Text.data(), Text.size()) < 0)
            throw std::runtime_error(A("Não foi possível escrever no terminal"));
    }
    std::string ReadLine() const {
        // Room enough up front, so that no copy of the password is left behind by a reallocation.
        std::string Line;
        Line.reserve(1024);
        char C = 0;
        while (::read(FFd, &C, 1) == 1 && C != '\n')
            Line += C;
        ::explicit_bzero(&C, sizeof C);
        return Line;
    }

private:
    int FFd;
    termios FSaved{};
    struct sigaction FPrevious[std::size(kEndingSignals)]{};

    void Release() {
        ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
        for (std::size_t I = 0; I < std::size(kEndingSignals); ++I)
            ::sigaction(kEndingSignals[I], &FPrevious[I], nullptr);
        gPromptFd = -1;
        ::close(FFd);
    }
};

}  // namespace

std::string ReadPassword(const char* Variable, const std::string& Prompt) {
    if (char* Value = std::getenv(Variable)) {
        std::string Password = Value;
        ::explicit_bzero(Value, Password.size());
        ::unsetenv(Variable);
        return Password;
    }
    Terminal Tty(Variable);
    Tty.Write(Prompt);
    return Tty.ReadLine();
}

void Forget(std::string& Secret) {
    ::explicit_bzero(Secret.data(), Secret.size());
    Secret.clear();
}

}  // namespace cli
