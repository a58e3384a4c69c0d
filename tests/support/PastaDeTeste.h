#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace testsupport {

// A fresh folder in the system's temporary folder, named after the running test, removed with it.
class PastaDeTeste {
public:
    explicit PastaDeTeste(const std::string& Prefixo);
    ~PastaDeTeste();
    PastaDeTeste(const PastaDeTeste&) = delete;
    PastaDeTeste& operator=(const PastaDeTeste&) = delete;

    const std::filesystem::path& Caminho() const { return FCaminho; }
    // Every regular file below the folder, relative to it.
    std::set<std::string> Arquivos() const;

private:
    std::filesystem::path FCaminho;
};

// The bytes of a file; empty when it cannot be read.
std::string LerArquivo(const std::filesystem::path& Arquivo);

}  // namespace testsupport
