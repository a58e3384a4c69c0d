/*
 * Gives each test a temporary path of its own, with helpers to list and read files. The
 * constructor only clears leftovers; creating the folder is up to the test, and until then the
 * listing is empty.
 */
#include "support/PastaDeTeste.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace testsupport {

namespace fs = std::filesystem;

// Needs a running test, since current_test_info() is null outside one. The suite name is left out,
// so tests of equal name need different prefixes.
PastaDeTeste::PastaDeTeste(const std::string& Prefixo)
    : FCaminho(fs::temp_directory_path() /
               ("vorn-" + Prefixo + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(FCaminho);
}

PastaDeTeste::~PastaDeTeste() {
    std::error_code Erro;
    fs::remove_all(FCaminho, Erro);
}

std::set<std::string> PastaDeTeste::Arquivos() const {
    std::set<std::string> Nomes;
    if (fs::exists(FCaminho))
        for (const auto& Entrada : fs::recursive_directory_iterator(FCaminho))
            if (Entrada.is_regular_file())
                Nomes.insert(fs::relative(Entrada.path(), FCaminho).string());
    return Nomes;
}

std::string LerArquivo(const fs::path& Arquivo) {
    std::ifstream Entrada(Arquivo, std::ios::binary);
    return {std::istreambuf_iterator<char>(Entrada), std::istreambuf_iterator<char>()};
}

}  // namespace testsupport
