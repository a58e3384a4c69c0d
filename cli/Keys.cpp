/*
 * Collects access keys from the arguments and from a file or standard input, and checks a typed
 * key. The window's checks run first; the check digit is computed only for a key that passed them.
 */
#include "cli/Keys.h"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "frontend/DownloadWorkflow.h"
#include "platform/StrUtils.h"

namespace cli {

namespace {

// The NF-e key's last digit: modulus 11 of the other 43, weighted 2 to 9 from the right.
char CheckDigit(std::string_view First43) {
    int Sum = 0;
    int Weight = 2;
    for (auto Digit = First43.rbegin(); Digit != First43.rend(); ++Digit) {
        Sum += (*Digit - '0') * Weight;
        Weight = Weight == 9 ? 2 : Weight + 1;
    }
    // A Rest of 4 gives 7. Rests 0 and 1 both give 0, because 11 and 10 are not single digits.
    const int Rest = Sum % 11;
    return static_cast<char>('0' + (Rest < 2 ? 0 : 11 - Rest));
}

}  // namespace

std::vector<std::string> GatherKeys(const std::vector<std::string>& Keys, const std::string& KeysFile) {
    std::vector<std::string> All = Keys;
    if (KeysFile.empty())
        return All;
    std::ifstream File;
    if (KeysFile != "-") {
        File.open(KeysFile);
        if (!File)
            throw std::runtime_error(A("Não foi possível ler o arquivo de chaves ") + KeysFile);
    }
    std::istream& In = KeysFile == "-" ? std::cin : File;
    // The line is kept as read; trimming serves only to skip blank ones.
    for (std::string Line; std::getline(In, Line);)
        if (!TrimView(Line).empty())
            All.push_back(Line);
    return All;
}

AnsiString KeyProblem(const AnsiString& Typed) {
    const frontend::KeyCheck Check = frontend::CheckKey(Typed);
    if (!Check.Problem.empty())
        return Check.Problem;
    // Relies on CheckKey leaving a 44-digit key when it reports no problem: the first 43 are
    // summed and the last is compared.
    const char Expected = CheckDigit(std::string_view(Check.Key).substr(0, 43));
    if (Check.Key.back() != Expected)
        return A("Dígito verificador da chave de acesso inválido: o último dígito seria ") + Expected;
    return {};
}

AnsiString TypedAsAnsi(const std::string& Typed) {
    AnsiString Ansi;
    if (!platform::Utf8ToCp1252(Typed, Ansi))
        Ansi = Typed;
    return Ansi;
}

}  // namespace cli
