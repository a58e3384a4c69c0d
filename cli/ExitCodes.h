#pragma once

#include <string>

// What the program's exit status tells; with several keys the worst one counts.
namespace cli {

constexpr int kExitDelivered = 0;  // every key's invoice file exists
constexpr int kExitRefused = 1;    // the authority answered, and some invoice was not delivered
constexpr int kExitFailed = 2;     // an invalid key, or a failure (certificate, network, answer, ...)
constexpr int kExitUsage = 64;     // the command line is wrong
constexpr int kExitBusy = 75;      // another run holds what this one needs; try again later

// The worse of two statuses.
inline int WorseExit(int A, int B) {
    return A > B ? A : B;
}

struct ExitStatusRow {
    int Code;
    const char* Meaning;  // UTF-8, as --help shows it
};

// The one list of exit statuses: --help prints it, and the README and the manual page are held to it
// by a test.
inline constexpr ExitStatusRow kExitStatusTable[] = {
    {kExitDelivered, "todas as notas baixadas; sync: nada pendente; verify: todos os arquivos conferem"},
    {kExitRefused,
     "a autoridade não entregou alguma nota; sync: consulta recusada ou documento pendente; verify: algum "
     "arquivo não confere"},
    {kExitFailed,
     "chave inválida (formato ou dígito verificador) ou falha: certificado, rede, resposta da autoridade, "
     "estado do sync ilegível; verify: a conferência não pôde ser feita"},
    {kExitUsage,
     "linha de comando errada: opção ou comando desconhecido, valor inválido, download sem chave"},
    {kExitBusy, "sync: outra sincronização do mesmo CNPJ e ambiente em andamento"},
};

// The table as the end of --help shows it.
inline std::string ExitStatusHelp() {
    std::string Text = "Códigos de saída:\n";
    for (const ExitStatusRow& Row : kExitStatusTable) {
        const std::string Code = std::to_string(Row.Code);
        Text += "  " + std::string(4 - Code.size(), ' ') + Code + "  " + Row.Meaning + "\n";
    }
    return Text;
}

}  // namespace cli
