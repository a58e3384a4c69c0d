/*
 * Defines the options the commands share, sets up the component from them, and turns exceptions
 * into output and an exit code. AddCommonOptions binds the command line to a CommonOptions; a
 * Session then applies those values to its component and hands over the certificate's password or
 * PIN. StartFolders prepares the working folders, and CompanyCNPJ finds out whose certificate is
 * in use. RunGuarded wraps a command's work, so that a failure in any of these steps reaches the
 * user through Explain.
 */
#include "cli/Session.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"
#include "cli/NetworkHint.h"
#include "cli/Password.h"
#include "cli/Pkcs12File.h"
#include "cli/Usage.h"
#include "dfe/ProgramFolders.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxAuxiliar.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"

namespace cli {

// The options write straight into Options while the command line is parsed, so it must outlive
// App's parsing.
void AddCommonOptions(CLI::App& App, CommonOptions& Options) {
    frontend::Settings& S = Options.Settings;
    auto* Serial =
        App.add_option("--serial", S.SerialNumber, "Certificado do repositório, pelo número de série")
            ->type_name("SÉRIE");
    App.add_option("--pfx", Options.Pkcs12File,
                   std::string("Certificado em arquivo PKCS#12 (.pfx/.p12); a senha vem da variável ") +
                       kPasswordVariable + " ou é perguntada no terminal, sem eco")
        ->check(ExistingFile())
        ->type_name("ARQUIVO")
        ->excludes(Serial);
    // The names and the digits both end up as the number of the enumerator, in text form, so the
    // rest of the program meets one spelling for each environment.
    const std::string Production = std::to_string(taProducao), Homologation = std::to_string(taHomologacao);
    App.add_option("--environment", S.Environment, "Ambiente: production (1) ou homologation (2)")
        ->transform(OneOf({{"production", Production},
                           {"1", Production},
                           {"homologation", Homologation},
                           {"2", Homologation}},
                          "production, homologation, 1 ou 2"))
        ->type_name("production|homologation")
        ->default_str("production");
    // The letters are put in upper case ahead of the check, so "sp" is checked and stored as "SP".
    App.add_option("--state", S.State, "UF (sigla) da empresa")
        ->type_name("UF")
        ->transform([](const std::string& Uf) { return UpperCase(Uf); })
        ->check(CLI::Validator(
            [](std::string& Uf) { return SiglaUFValida(Uf) ? std::string() : "UF desconhecida: " + Uf; }, ""))
        ->capture_default_str();
    App.add_option("--ca-bundle", Options.CABundleFile,
                   "Arquivo PEM das autoridades confiáveis para os servidores (padrão: as do sistema)")
        ->check(ExistingFile())
        ->type_name("ARQUIVO");
    App.add_option("--address-book", Options.AddressBookFile,
                   "Arquivo de endereços dos serviços (substitui o embutido)")
        ->check(ExistingFile())
        ->type_name("ARQUIVO");
    App.add_option("--nss-db", Options.NSSDatabase,
                   "Repositório: pasta do banco NSS com os certificados (padrão: ~/.pki/nssdb)")
        ->check(ExistingFolder())
        ->type_name("PASTA");
    App.add_option("--pkcs11-module", Options.PKCS11Module,
                   "Repositório: módulo PKCS#11 do token ou cartão (padrão: os registrados no p11-kit)")
        ->check(ExistingFile())
        ->type_name("ARQUIVO");
    App.add_flag("--pin", Options.AskPin,
                 std::string("Certificado A3: o PIN vem da variável ") + kPinVariable +
                     " ou é perguntado no terminal, sem eco");
    App.add_option("--folder", Options.Folder,
                   "Pasta que recebe XMLS/ (notas) e XMLS/Temp/ (padrão: a do programa, ou "
                   "~/.local/share/tarvix instalado); guarda também o estado do sync")
        ->type_name("PASTA");
    App.add_flag("--current-services", S.UseCurrentServices,
                 "Serviços atuais do ambiente nacional: manifestação pela recepção de eventos 4 e XML pela "
                 "distribuição de DF-e (sync sempre os usa)");
    App.add_flag("--verbose,-v", Options.Verbose, "Linhas de log do componente na saída de erro");
    App.add_flag("--json", Options.Json, "Um objeto JSON por linha na saída padrão");
}

// Returns the command's own exit code, or kExitFailed after an exception. With --json the failure
// is an object on standard output like other results; otherwise it is a line on standard error.
// Explain may add a network hint from the last noted post, so the message must still hold the
// component's code text.
int RunGuarded(const CommonOptions& Options, const CommandRun& Run) {
    try {
        return Run();
    } catch (const std::exception& E) {
        const AnsiString Message = Explain(E.what());
        if (Options.Json)
            std::cout << JsonObject().Add("outcome", "failed").Add("message", ForConsole(Message)).Text()
                      << std::endl;
        else
            PrintLine(std::cerr, Message);
        return kExitFailed;
    }
}

// The order counts: the failure handler is in place before anything else touches the component,
// the settings go in next, and the secret comes last, once the kind of certificate is known. An
// exception in here leaves no Session behind.
Session::Session(const CommonOptions& Options) : FOptions(Options) {
    WatchTransmissions(FNfe);
    if (Options.Verbose)
        FNfe.OnGerarLog = [](const AnsiString& Line, bool&) { PrintLine(std::cerr, Line); };
    // Works on a copy, as Options is const and the file options are kept outside Settings. A file
    // given with --pfx also switches the road to PKCS#12.
    frontend::Settings Chosen = Options.Settings;
    Chosen.CABundleFile = Options.CABundleFile;
    Chosen.AddressBookFile = Options.AddressBookFile;
    if (!Options.Pkcs12File.empty()) {
        Chosen.Road = frontend::CertificateRoad::Pkcs12File;
        Chosen.Pkcs12File = Options.Pkcs12File;
    }
    frontend::ApplySettings(FNfe, Chosen);
    // An empty option leaves the component's own choice of database or module alone.
    if (!Options.NSSDatabase.empty())
        FNfe.SSL().SetNSSDatabase(platform::FromSystemPath(Options.NSSDatabase));
    if (!Options.PKCS11Module.empty())
        FNfe.SSL().SetPKCS11Module(platform::FromSystemPath(Options.PKCS11Module));
    // Looks at Chosen and not at the --pfx option, because the settings can bring the file road
    // with them.
    const bool FileRoad = Chosen.Road == frontend::CertificateRoad::Pkcs12File;
    const std::string PfxFile = FileRoad ? Chosen.Pkcs12File.string() : std::string();
    // Comes before the password is read, so a wrong file is reported without asking the user for
    // anything.
    if (!PfxFile.empty())
        RequirePkcs12(PfxFile);
    if (FileRoad || Options.AskPin) {
        // A token takes the certificate password as its PIN.
        std::string Password = Options.ReadSecret ? Options.ReadSecret()
                               : FileRoad
                                   ? ReadPassword(kPasswordVariable, "Senha de " + Options.Pkcs12File + ": ")
                                   : ReadPassword(kPinVariable, "PIN do certificado: ");
        AnsiString Ansi;
        auto& Certificados = FNfe.Configuracoes().Certificados();
        // Fails when a character has no place in Windows-1252: "é" and "€" have one, a Greek "λ"
        // does not. Only then is a resealed copy tried, and only for a file, since a token's PIN
        // cannot be changed from here.
        if (!platform::Utf8ToCp1252(Password, Ansi)) {
            std::optional<SealedCopy> Copy;
            if (!PfxFile.empty())
                Copy = Reseal(PfxFile, Password);
            if (Copy) {
                // The copy in memory stands for the file, which would win over it.
                Certificados.SetArquivoPFX("");
                Certificados.SetDadosPFX(Copy->Der);
                // From here on the password is the copy's random one, not the one typed. It must
                // be taken before Forget clears the copy.
                Ansi = Copy->Password;
                Forget(Copy->Der);
                Forget(Copy->Password);
            } else {
                // Reached for a PIN, or when the typed password did not open the file: the UTF-8
                // bytes go on unchanged.
                Ansi = Password;
            }
        }
        Certificados.SetSenha(Ansi);
        // Both local copies are wiped as soon as the component has been given the password.
        Forget(Password);
        Forget(Ansi);
    }
}

const frontend::WorkingFolders& Session::StartFolders() {
    return StartFolders(FOptions.Folder);
}

// Builds new working folders on each call and drops the earlier ones, so a reference from a
// previous call must not be used afterwards. An empty Folder keeps the program's own data folder.
const frontend::WorkingFolders& Session::StartFolders(const std::string& Folder) {
    ProgramFolders Where = CurrentProgramFolders();
    // Made absolute at once, so a later change of the current directory does not move the folder.
    if (!Folder.empty())
        Where.Data = platform::FromSystemPath(std::filesystem::absolute(Folder));
    // Folder replaces just the place for data; the schemas still come from the files shipped with
    // the program.
    FFolders = std::make_unique<frontend::WorkingFolders>(Where.Data, Where.Shipped + "Schemas");
    FFolders->StartUp(FNfe);
    // Events are documents a company keeps: never in Temp, which holds copies of requests and answers.
    FNfe.Configuracoes().Arquivos().PathEvento = FFolders->Downloads() + "Eventos";
    return *FFolders;
}

AnsiString Session::CompanyCNPJ() {
    auto& Certificados = FNfe.Configuracoes().Certificados();
    // Asks for a certificate only when the library in use can offer a choice and no serial number
    // is set. The choice is stored as the serial number, which this same test reads, so a later
    // call does not ask again. An empty answer means that nobody chose, and ends the command with
    // an exception.
    if (FNfe.SSL().CryptAbilities().SelectsCertificate && Certificados.NumeroSerie().empty()) {
        const AnsiString Chosen = FNfe.SSL().SelecionarCertificado();
        if (Chosen.empty())
            throw std::runtime_error("Nenhum certificado selecionado");
        Certificados.SetNumeroSerie(Chosen);
    }
    return SoDigitos(FNfe.SSL().CNPJCertificado());
}

}  // namespace cli
