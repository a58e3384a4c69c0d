#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "documents/VornUtil.h"
#include "platform/Text.h"

// Shared values of the event and download document tests.
namespace documentos_teste {

// Valid access keys: state 43 model 55, and state 35 model 65; both issued by kCNPJ.
inline const AnsiString kChave55 = "43150612345678000195550010000012341123456789";
inline const AnsiString kChave65 = "35150612345678000195650010000000421123456786";
inline const AnsiString kCNPJ = "12345678000195";

// A text of tests/fixtures/documents, without the line break that ends the file.
inline AnsiString Fixture(const std::string& nome) {
    const std::string caminho = std::string(VORN_FIXTURES_DIR) + "/documents/" + nome;
    std::ifstream arquivo(caminho, std::ios::binary);
    if (!arquivo)
        throw std::runtime_error("fixture not found: " + caminho);
    AnsiString texto{std::istreambuf_iterator<char>(arquivo), std::istreambuf_iterator<char>()};
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r'))
        texto.pop_back();
    return texto;
}

// Pins the process-wide offset written after date-times, and puts the previous setting back.
class FusoHorarioFixo {
public:
    explicit FusoHorarioFixo(const AnsiString& deslocamento = "-03:00") {
        anterior_.Assign(ConfiguracaoFusoHorario());
        ConfiguracaoFusoHorario().SetModoDeteccao(tzManual);
        ConfiguracaoFusoHorario().SetTimeZoneStr(deslocamento);
    }
    ~FusoHorarioFixo() { ConfiguracaoFusoHorario().Assign(anterior_); }
    FusoHorarioFixo(const FusoHorarioFixo&) = delete;
    FusoHorarioFixo& operator=(const FusoHorarioFixo&) = delete;

private:
    TTimeZoneConf anterior_;
};

}  // namespace documentos_teste
