/*
 * Makes the CLI11 parser speak Portuguese and supplies the value checks used by the commands.
 * SpeakPortuguese sets the help labels and installs FailureMessage, which passes a parser error
 * through Describe: missing commands and unexpected arguments get their own wording, other errors
 * go through a table of patterns. SpeakPortuguese belongs before the subcommands are added, as
 * they inherit its settings when created, and NameCommandGroups after them, as it walks those that
 * exist.
 */
#include "cli/Usage.h"

#include <filesystem>
#include <regex>
#include <sstream>
#include <system_error>
#include <vector>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The ways the parser words a value it could not take or an argument it did not expect, rewritten.
struct Rewrite {
    // Has to match the whole message; its groups are what $1, $2 and $3 stand for in the other
    // text.
    std::regex English;
    const char* Portuguese;
};

// The first matching row wins, so the order counts: the "is required" row for names that begin
// with a dash must stay above the general one, which would match them too. The table is static, so
// the expressions are compiled once.
const std::vector<Rewrite>& Rewrites() {
    static const std::vector<Rewrite> Table = {
        {std::regex("^Could not convert: (\\S+) = (.*)$"), "$1: valor inválido: $2"},
        {std::regex("^The value (.*) is not an allowed value for (\\S+)$"), "$2: valor não permitido: $1"},
        {std::regex("^(\\S+): Should be true/false or a number$"), "$1: use true/false ou um número"},
        {std::regex("^(\\S+): too many inputs for a flag$"), "$1: esta opção não recebe valor"},
        {std::regex("^(\\S+): \\d+ required \\S+ missing$"), "$1: falta o valor"},
        {std::regex("^Expected exactly (\\d+) arguments to (\\S+), got (\\d+)$"),
         "$2: espera $1 valor(es), recebeu $3"},
        {std::regex("^Expected at least (\\d+) arguments to (\\S+), got (\\d+)$"),
         "$2: espera ao menos $1 valor(es), recebeu $3"},
        {std::regex("^(\\S+): At Most (\\d+) required but received (\\d+)$"),
         "$1: aceita no máximo $2 valor(es), recebeu $3"},
        {std::regex("^(\\S+) excludes (\\S+)$"), "$1 não pode ser usada junto com $2"},
        {std::regex("^(\\S+) requires (\\S+)$"), "$1 precisa de $2"},
        {std::regex("^(-\\S+) is required$"), "$1 é obrigatória"},
        {std::regex("^(\\S+) is required$"), "Falta o argumento: $1"},
    };
    return Table;
}

// An empty filter returns all subcommands, used or not. Three names a, b and c give "a, b ou c".
std::string CommandNames(const CLI::App& App) {
    std::string Names;
    const auto Commands = App.get_subcommands({});
    for (std::size_t I = 0; I < Commands.size(); ++I)
        Names += (I == 0 ? "" : I + 1 == Commands.size() ? " ou " : ", ") + Commands[I]->get_name();
    return Names;
}

// The innermost subcommand the command line reached: its commands are the ones the user may name.
const CLI::App* Reached(const CLI::App* App) {
    // Without a filter only the subcommands found on the command line are returned. The loop
    // follows the first one down, and returns App itself when there is none.
    for (const CLI::App* Sub : App->get_subcommands())
        return Reached(Sub);
    return App;
}

std::string Describe(const CLI::App* App, const CLI::Error& Error) {
    const std::string English = Error.what();
    // The same error type also reports missing options and arguments, so the text decides; those
    // others go on to the table.
    if (dynamic_cast<const CLI::RequiredError*>(&Error) && English.starts_with("A subcommand")) {
        const CLI::App* Where = Reached(App);
        // A word the command did not know may have fallen through to the program.
        const std::vector<std::string> Left = App->remaining(true);
        // A leftover that begins with a dash is an option, not a mistyped command, and leads to
        // the plain "missing command" message.
        if (!Left.empty() && !Left.front().starts_with("-"))
            return "Comando desconhecido: " + Left.front() + " (comandos: " + CommandNames(*Where) + ")";
        return "Falta o comando: " + CommandNames(*Where);
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&Error)) {
        // The parser lists them last first.
        std::vector<std::string> Left;
        const auto Colon = English.find(": ");
        std::istringstream Words(Colon == std::string::npos ? English : English.substr(Colon + 2));
        // Each word is put in front of the ones before it, which restores the typed order: "c b a"
        // becomes "a b c".
        for (std::string Word; Words >> Word;)
            Left.insert(Left.begin(), Word);
        std::string Listed;
        for (const std::string& Argument : Left)
            Listed += (Listed.empty() ? "" : " ") + Argument;
        return "Opção ou argumento inesperado: " + Listed;
    }
    for (const Rewrite& Row : Rewrites())
        if (std::regex_match(English, Row.English))
            return std::regex_replace(English, Row.English, Row.Portuguese);
    // A message that no row matches is shown as the parser worded it.
    return English;
}

}  // namespace

std::string FailureMessage(const CLI::App* App, const CLI::Error& Error) {
    return Describe(App, Error) + "\nUse --help para ver os comandos e as opções.\n";
}

void SpeakPortuguese(CLI::App& App) {
    App.option_defaults()->group("Opções");
    App.set_help_flag("-h,--help", "Mostra esta ajuda e sai");
    App.failure_message(FailureMessage);
    const auto Format = App.get_formatter();
    Format->label("Usage", "Uso");
    Format->label("OPTIONS", "OPÇÕES");
    Format->label("SUBCOMMAND", "COMANDO");
    Format->label("SUBCOMMANDS", "COMANDOS");
    Format->label("Positionals", "Argumentos");
    Format->label("REQUIRED", "OBRIGATÓRIO");
    Format->label("Env", "Variável");
    Format->label("Needs", "Precisa de");
    Format->label("Excludes", "Exclui");
}

// Calls itself for the commands below each command, so nested ones such as those of "trust" get
// the heading too.
void NameCommandGroups(CLI::App& App) {
    for (CLI::App* Command : App.get_subcommands({})) {
        Command->group("Comandos");
        NameCommandGroups(*Command);
    }
}

// An empty return means the value is accepted, any other text is the error. The calls that take an
// error code do not throw: a path that cannot be examined is reported as not found.
CLI::Validator ExistingFile() {
    return CLI::Validator(
        [](std::string& Name) -> std::string {
            std::error_code Error;
            if (!fs::exists(Name, Error))
                return "arquivo não encontrado: " + Name;
            if (fs::is_directory(Name, Error))
                return "é uma pasta, não um arquivo: " + Name;
            return {};
        },
        "");
}

// The counterpart of ExistingFile: the same steps, but here a path that is not a folder is
// refused.
CLI::Validator ExistingFolder() {
    return CLI::Validator(
        [](std::string& Name) -> std::string {
            std::error_code Error;
            if (!fs::exists(Name, Error))
                return "pasta não encontrada: " + Name;
            if (!fs::is_directory(Name, Error))
                return "é um arquivo, não uma pasta: " + Name;
            return {};
        },
        "");
}

// Both ends are allowed. The lambda outlives this call, so it holds copies of the limits and of
// their text.
CLI::Validator Between(std::size_t Min, std::size_t Max) {
    const std::string Range = std::to_string(Min) + " a " + std::to_string(Max);
    return CLI::Validator(
        [Min, Max, Range](std::string& Text) -> std::string {
            std::size_t Value = 0;
            // Only digits pass, so "-1", "+5" and "0x10" are refused before the conversion; a
            // number too large for size_t fails in the conversion itself.
            if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos ||
                !CLI::detail::lexical_cast(Text, Value) || Value < Min || Value > Max)
                return "valor fora de " + Range + ": " + Text;
            return {};
        },
        "de " + Range);
}

// The keys of Names must be in lower case, since the typed text is lowered before the search. Only
// A to Z are changed; accented letters have to match as typed.
CLI::Validator OneOf(std::map<std::string, std::string> Names, const std::string& Listed) {
    return CLI::Validator(
        [Names, Listed](std::string& Text) -> std::string {
            std::string Lower = Text;
            for (char& C : Lower)
                if (C >= 'A' && C <= 'Z')
                    C = static_cast<char>(C - 'A' + 'a');
            const auto Found = Names.find(Lower);
            if (Found == Names.end())
                return "valor desconhecido: " + Text + " (use " + Listed + ")";
            // Replaces the typed word, so the option receives the mapped value and not what the
            // user wrote.
            Text = Found->second;
            return {};
        },
        "");
}

}  // namespace cli
