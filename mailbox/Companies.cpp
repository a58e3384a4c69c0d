/*
 * Turns the text of a company list into checked TCompany records, stopping at the first mistake
 * with an exception that names the file and line. LoadCompanies reads the file and hands its text
 * to ParseCompanies, where a section header starts a record and the key lines after it fill the
 * newest one through Set. Rules that join several keys wait for the end of a section, in Check,
 * and the search for duplicates waits until all sections are read. One Reader carries the file's
 * path through these steps, for messages and relative paths.
 */
#include "mailbox/Companies.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxAuxiliar.h"
#include "platform/StrUtils.h"
#include "platform/UserFolders.h"

namespace {

namespace fs = std::filesystem;

// The \r is in the set because getline leaves it at the end of each line of a file with Windows
// line ends.
std::string Trim(const std::string& Text) {
    const auto First = Text.find_first_not_of(" \t\r");
    if (First == std::string::npos)
        return "";
    return Text.substr(First, Text.find_last_not_of(" \t\r") - First + 1);
}

// " #" ends the value, so that a path may hold a # of its own.
std::string WithoutComment(const std::string& Line) {
    // Starting at 1 keeps Line[At - 1] in range and leaves a line that opens with # whole, for the
    // caller to skip. "/srv/a#1 # main" is cut at the second #, and the caller trims the blank
    // left behind.
    for (std::size_t At = 1; At < Line.size(); ++At)
        if (Line[At] == '#' && (Line[At - 1] == ' ' || Line[At - 1] == '\t'))
            return Line.substr(0, At);
    return Line;
}

class Reader {
public:
    explicit Reader(const fs::path& File) : FFile(File) {}

    // Callers count on this not returning: the code after a failed test takes the value as good.
    [[noreturn]] void Fail(int Line, const std::string& What) const {
        throw std::runtime_error(A(FFile.string() + ":" + std::to_string(Line) + ": " + What));
    }

    // "~/notas" loses two characters, not one, because joining the home folder with "/notas", an
    // absolute path, would discard the home. "~ana/x" is not expanded and counts as relative.
    fs::path Resolve(const std::string& Value) const {
        fs::path Path = Value;
        if (Value == "~" || Value.starts_with("~/"))
            Path = platform::CurrentHomeFolder() / Value.substr(Value.size() > 1 ? 2 : 1);
        return Path.is_absolute() ? Path : fs::absolute(FFile).parent_path() / Path;
    }

private:
    fs::path FFile;
};

void SetCertificate(const Reader& In, int Line, const std::string& Value, TCompany& Company) {
    const auto Colon = Value.find(':');
    // Without a colon Kind is empty and falls to the same test as an unknown word. Only the first
    // colon splits, so "serial:12:34" keeps "12:34".
    const std::string Kind = Value.substr(0, Colon == std::string::npos ? 0 : Colon);
    const std::string Rest = Colon == std::string::npos ? "" : Trim(Value.substr(Colon + 1));
    if (Kind != "serial" && Kind != "pfx" && Kind != "token")
        In.Fail(Line, "certificate deve ser serial:SÉRIE, pfx:ARQUIVO ou token:SÉRIE, não \"" + Value + "\"");
    if (Rest.empty())
        In.Fail(Line, "certificate " + Kind + ": sem " + (Kind == "pfx" ? "arquivo" : "número de série"));
    Company.Certificate = Kind == "pfx"     ? TCertificateKind::Pkcs12File
                          : Kind == "token" ? TCertificateKind::Token
                                            : TCertificateKind::Serial;
    // Only a pfx value is a path; Resolve would turn a serial number into a file name in the
    // list's folder.
    Company.CertificateValue = Kind == "pfx" ? In.Resolve(Rest).string() : Rest;
}

void SetSecret(const Reader& In, int Line, const std::string& Value, TCompany& Company) {
    if (Value == "none") {
        Company.Secret = TSecretKind::None;
    } else if (Value == "secret-service") {
        Company.Secret = TSecretKind::SecretService;
    } else if (Value.starts_with("credential:")) {
        // 11 is the length of "credential:".
        Company.CredentialName = Trim(Value.substr(11));
        // A name, not a path: systemd puts every credential in the one folder.
        if (Company.CredentialName.empty() || Company.CredentialName.find('/') != std::string::npos ||
            Company.CredentialName == "." || Company.CredentialName == "..")
            In.Fail(Line, "credential: precisa de um nome sem /, como em LoadCredential=NOME:ARQUIVO");
        Company.Secret = TSecretKind::Credential;
    } else {
        In.Fail(Line, "secret deve ser secret-service, credential:NOME ou none, não \"" + Value + "\"");
    }
}

// Keys come in any order and a repeated one overwrites the earlier, so only what a single value
// can tell is tested here.
void Set(const Reader& In, int Line, const std::string& Key, const std::string& Value, TCompany& Company) {
    if (Key == "cnpj") {
        if (!CNPJValido(Value) || SoDigitos(Value).size() != 14)
            In.Fail(Line, "CNPJ inválido: " + Value);
        // Stored as digits alone, so that the duplicate search compares equal text.
        Company.CNPJ = SoDigitos(Value);
    } else if (Key == "certificate") {
        SetCertificate(In, Line, Value, Company);
    } else if (Key == "secret") {
        SetSecret(In, Line, Value, Company);
    } else if (Key == "environment") {
        if (Value == "production" || Value == "1")
            Company.Environment = 1;
        else if (Value == "homologation" || Value == "2")
            Company.Environment = 2;
        else
            In.Fail(Line, "environment deve ser production, homologation, 1 ou 2, não \"" + Value + "\"");
    } else if (Key == "state") {
        // Upper-cased for the test and for storing, so "sp" and "SP" give the same CertificateKey.
        if (!SiglaUFValida(UpperCase(Value)))
            In.Fail(Line, "UF desconhecida: " + Value);
        Company.State = UpperCase(Value);
    } else if (Key == "folder") {
        Company.Folder = In.Resolve(Value);
    } else if (Key == "password" || Key == "senha" || Key == "pin") {
        // The message leaves the value out, so a password typed here is not repeated in the error.
        In.Fail(Line,
                "a senha não vai neste arquivo; use secret = secret-service (guardada com tarvix-cli "
                "secret store) ou secret = credential:NOME (LoadCredential= do systemd)");
    } else {
        In.Fail(Line, "chave desconhecida: " + Key +
                          " (chaves: cnpj, certificate, secret, environment, state, folder)");
    }
}

// Runs once per section, when the next header or the end of the text shows that no more keys can
// come. A missing key has no line of its own, so the errors point at the section header.
void Check(const Reader& In, const TCompany& Company) {
    if (Company.CNPJ.empty())
        In.Fail(Company.Line, "empresa \"" + Company.Name + "\" sem cnpj");
    if (Company.CertificateValue.empty())
        In.Fail(Company.Line, "empresa \"" + Company.Name + "\" sem certificate");
    // A pfx file may go with any kind of secret, none included; only the token and serial kinds
    // restrict it.
    if (Company.Certificate == TCertificateKind::Token && Company.Secret == TSecretKind::None)
        In.Fail(Company.Line, "empresa \"" + Company.Name +
                                  "\": o token precisa do PIN (secret = secret-service ou credential:NOME)");
    if (Company.Certificate == TCertificateKind::Serial && Company.Secret != TSecretKind::None)
        In.Fail(Company.Line, "empresa \"" + Company.Name +
                                  "\": um certificado do repositório (serial:) não usa senha; para o PIN "
                                  "de um token use token:SÉRIE");
}

}  // namespace

// Values parsed from a line hold no newline, so the separators keep neighbouring fields from
// running together. Name, CNPJ and folder are left out, which lets several companies use one
// certificate, while a different environment or state gives a different key.
std::string TCompany::CertificateKey() const {
    return std::to_string(static_cast<int>(Certificate)) + "\n" + CertificateValue + "\n" +
           std::to_string(static_cast<int>(Secret)) + "\n" + CredentialName + "\n" +
           std::to_string(Environment) + "\n" + State;
}

fs::path DefaultCompaniesFile() {
    const char* Config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is invalid and ignored, as the XDG base directory rules say.
    const fs::path Base = Config && fs::path(Config).is_absolute()
                              ? fs::path(Config)
                              : platform::CurrentHomeFolder() / ".config";
    return Base / "tarvix" / "companies.conf";
}

std::vector<TCompany> ParseCompanies(const std::string& Text, const fs::path& File) {
    const Reader In(File);
    std::vector<TCompany> Companies;
    std::map<std::string, int> Seen;  // CNPJ and environment -> line of the section
    std::istringstream Lines(Text);
    int Number = 0;
    for (std::string Raw; std::getline(Lines, Raw);) {
        // Counted before blank and comment lines are skipped, so that messages give the line an
        // editor shows.
        ++Number;
        const std::string Line = Trim(WithoutComment(Trim(Raw)));
        if (Line.empty() || Line[0] == '#' || Line[0] == ';')
            continue;
        if (Line[0] == '[') {
            static const std::string Opening = "[empresa \"";
            // The opening has 10 characters and the closing 2, so the size test refuses an empty
            // name. It also stops "[empresa "]", where one quote would serve as both and the
            // length below would wrap around.
            if (!Line.starts_with(Opening) || !Line.ends_with("\"]") || Line.size() <= Opening.size() + 2)
                In.Fail(Number, "seção deve ser [empresa \"NOME\"], não " + Line);
            // The finished section is checked before the new one is added, while back() still
            // means the old one.
            if (!Companies.empty())
                Check(In, Companies.back());
            TCompany Company;
            Company.Name = Line.substr(Opening.size(), Line.size() - Opening.size() - 2);
            Company.Line = Number;
            Companies.push_back(Company);
            continue;
        }
        // The first = splits, so a value such as "/srv/a=b" may hold others.
        const auto Equals = Line.find('=');
        if (Equals == std::string::npos)
            In.Fail(Number, "esperava chave = valor: " + Line);
        const std::string Key = Trim(Line.substr(0, Equals)), Value = Trim(Line.substr(Equals + 1));
        if (Companies.empty())
            In.Fail(Number, Key + " fora de uma seção [empresa \"NOME\"]");
        if (Value.empty())
            In.Fail(Number, Key + " sem valor");
        Set(In, Number, Key, Value, Companies.back());
    }
    if (Companies.empty())
        In.Fail(Number, "nenhuma empresa ([empresa \"NOME\"]) no arquivo");
    Check(In, Companies.back());
    // Done last because environment may follow cnpj within a section. The same CNPJ may appear
    // once in production and once in homologation.
    for (const TCompany& Company : Companies) {
        // Two sections of one CNPJ and environment would share the state, each moving it for the other.
        const std::string Key = Company.CNPJ + "-" + std::to_string(Company.Environment);
        // emplace leaves an existing entry alone, so At->second is the line of the earlier
        // section.
        if (const auto [At, New] = Seen.emplace(Key, Company.Line); !New)
            In.Fail(Company.Line, "CNPJ " + Company.CNPJ + " repetido no mesmo ambiente (também na linha " +
                                      std::to_string(At->second) + ")");
    }
    return Companies;
}

std::vector<TCompany> LoadCompanies(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    if (!In)
        throw std::runtime_error(A("Arquivo de empresas não encontrado: " + File.string() +
                                   " (crie-o ou indique outro com --companies)"));
    // An empty file gives empty text, which ParseCompanies refuses for having no section.
    std::ostringstream Text;
    Text << In.rdbuf();
    return ParseCompanies(Text.str(), File);
}
