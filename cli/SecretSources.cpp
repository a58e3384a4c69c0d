/*
 * Reads, stores and removes certificate secrets in the desktop's secret service through libsecret,
 * and reads a secret from a systemd credential file. The three secret service calls use the same
 * schema and the same two attributes, application and cnpj, so what one stores the others find.
 * Their errors end in Fail, which raises an exception. ReadCredential stands apart: it takes a
 * file from the folder named in the environment and returns its text without the last line end.
 */
#include "cli/SecretSources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <libsecret/secret.h>

#include "platform/Secrets.h"

namespace cli {

namespace {

// The attributes alone find the secret: another program of ours may have stored it under its schema.
const SecretSchema* Schema() {
    static const SecretSchema Made = [] {
        // Starting from zeros matters: the first attribute without a name ends the list, so
        // nothing has to follow "cnpj".
        SecretSchema S{};
        S.name = "org.tarvix.CertificateSecret";
        S.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        S.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        S.attributes[1] = {"cnpj", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return S;
    }();
    return &Made;
}

struct ErrorFree {
    void operator()(GError* Error) const { g_error_free(Error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// secret_password_free wipes the text before it frees it.
struct PasswordFree {
    void operator()(gchar* Password) const { secret_password_free(Password); }
};
using Password = std::unique_ptr<gchar, PasswordFree>;

// Takes ownership of Raw, which may be null; the message then goes out without a detail. The text
// is copied into the exception before Owned frees the error.
[[noreturn]] void Fail(const std::string& What, GError* Raw) {
    const Error Owned(Raw);
    throw std::runtime_error(
        A("Serviço de segredos: " + What + (Owned ? std::string(": ") + Owned->message : std::string())));
}

class File {
public:
    explicit File(const std::string& Path) : FFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (FFd >= 0)
            ::close(FFd);
    }
    // Copying is ruled out because two objects would close the same descriptor.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

}  // namespace

std::string LookUpInSecretService(const std::vector<AnsiString>& CNPJs) {
    // The order of the list decides which secret wins. A CNPJ without a secret passes the search
    // on to the next, whereas a service error ends it at once. The list must not be empty, since
    // the message at the end names its first entry.
    for (const AnsiString& CNPJ : CNPJs) {
        GError* Raw = nullptr;
        // The attributes are a variable argument list of name and value pairs, and the last
        // nullptr ends it.
        const Password Found(secret_password_lookup_sync(Schema(), nullptr, &Raw, "application", "tarvix",
                                                         "cnpj", CNPJ.c_str(), nullptr));
        if (Raw)
            Fail("a senha do CNPJ " + CNPJ + " não pôde ser lida", Raw);
        if (Found)
            return std::string(Found.get());
    }
    throw std::runtime_error(A("Serviço de segredos: nenhuma senha guardada para o CNPJ " + CNPJs.front() +
                               "; guarde-a com tarvix-cli secret store --cnpj " + CNPJs.front()));
}

void StoreInSecretService(const AnsiString& CNPJ, const std::string& Secret) {
    GError* Raw = nullptr;
    const std::string Label = "Tarvix: certificado do CNPJ " + CNPJ;
    // Either sign of failure counts: a false result or an error that was set. Fail copes with a
    // false result that brings no error.
    if (!secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, Label.c_str(), Secret.c_str(),
                                    nullptr, &Raw, "application", "tarvix", "cnpj", CNPJ.c_str(), nullptr) ||
        Raw)
        Fail("a senha do CNPJ " + CNPJ + " não pôde ser guardada", Raw);
}

bool RemoveFromSecretService(const AnsiString& CNPJ) {
    GError* Raw = nullptr;
    const bool Removed = secret_password_clear_sync(Schema(), nullptr, &Raw, "application", "tarvix", "cnpj",
                                                    CNPJ.c_str(), nullptr);
    // False alone means that nothing matched, so the error has to be looked at first to tell that
    // from a failure.
    if (Raw)
        Fail("a senha do CNPJ " + CNPJ + " não pôde ser apagada", Raw);
    return Removed;
}

std::string ReadCredential(const std::string& Name) {
    const char* Folder = std::getenv("CREDENTIALS_DIRECTORY");
    if (!Folder || !*Folder)
        throw std::runtime_error(A("credential:" + Name +
                                   ": CREDENTIALS_DIRECTORY não definida (a unidade do systemd passa a "
                                   "credencial com LoadCredential=" +
                                   Name + ":ARQUIVO)"));
    const std::string Path = (std::filesystem::path(Folder) / Name).string();
    const File In(Path);
    struct stat Status {};
    if (In.Fd() < 0 || ::fstat(In.Fd(), &Status) != 0)
        throw std::runtime_error(
            A("credential:" + Name + ": " +
              (errno == ENOENT ? "credencial não encontrada: " + Path : Path + ": " + std::strerror(errno))));
    // Room for the whole file up front: no reallocation leaves a copy of the secret behind.
    std::string Secret;
    // A 9-byte file gets room for at least 10 characters.
    Secret.reserve(static_cast<std::size_t>(Status.st_size) + 1);
    char Byte = 0;
    ssize_t Got = 0;
    // The read comes before the test for room, so a file that grew meanwhile is cut at the
    // capacity instead of forcing a reallocation. The loop also ends at the end of the file, where
    // Got is 0, and on an error, where it is negative.
    while ((Got = ::read(In.Fd(), &Byte, 1)) == 1 && Secret.size() < Secret.capacity())
        Secret += Byte;
    ::explicit_bzero(&Byte, sizeof Byte);
    if (Got < 0) {
        platform::WipeSecret(Secret);
        throw std::runtime_error(A("credential:" + Name + ": " + std::strerror(errno)));
    }
    // One line end goes, in either style: "abc\n" and "abc\r\n" both give "abc", while "abc\n\n"
    // keeps its first line feed. The order matters, as the carriage return is last only once the
    // line feed is gone.
    if (Secret.ends_with('\n'))
        Secret.pop_back();
    if (Secret.ends_with('\r'))
        Secret.pop_back();
    return Secret;
}

}  // namespace cli
