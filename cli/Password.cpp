#include "cli/Password.h"

#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/Text.h"

namespace cli {

namespace {

// The controlling terminal, closed and with its echo put back whatever happens.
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
        termios Silent = FSaved;
        Silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        Silent.c_lflag |= ECHONL;
        if (::tcsetattr(FFd, TCSAFLUSH, &Silent) != 0) {
            ::close(FFd);
            throw std::runtime_error(A("Não foi possível desligar o eco do terminal"));
        }
    }
    ~Terminal() {
        if (FFd >= 0) {
            ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
            ::close(FFd);
        }
    }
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
