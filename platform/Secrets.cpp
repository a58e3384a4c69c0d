#include "platform/Secrets.h"

#include <openssl/crypto.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <system_error>

namespace platform {

void WipeSecret(std::string& Secret) {
    // Within the capacity no new buffer is taken, so every byte the text ever held is reached.
    Secret.resize(Secret.capacity());
    OPENSSL_cleanse(Secret.data(), Secret.size());
    Secret.clear();
}

void ReplaceSecret(std::string& Secret, const std::string& Value) {
    if (&Secret == &Value) {
        return;
    }
    WipeSecret(Secret);
    Secret = Value;
}

void ProtectProcessMemory() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "prctl(PR_SET_DUMPABLE, 0)");
    }
    const rlimit NoCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &NoCore) != 0) {
        throw std::system_error(errno, std::generic_category(), "setrlimit(RLIMIT_CORE, 0)");
    }
}

}  // namespace platform
