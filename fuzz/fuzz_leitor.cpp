// The answer reader's engine: groups cut at two levels, then a field of every kind and an attribute
// read from what was cut. Tag names and the text come from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "documents/dcxLeitor.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr std::size_t kNome = 24;

void LerDoGrupo(TLeitor& leitor, FuzzedDataProvider& fdp) {
    const auto tipo = static_cast<TdcxFormatoCampo>(fdp.ConsumeIntegralInRange<int>(fcTexto, fcBooleano));
    const std::string campo = fdp.ConsumeRandomLengthString(kNome);
    const std::string parada = fdp.ConsumeRandomLengthString(kNome);
    const std::string atributo = fdp.ConsumeRandomLengthString(kNome);
    const std::string tagDoAtributo = fdp.ConsumeRandomLengthString(kNome);
    try {
        const Variant valor = leitor.LerCampo(tipo, campo, parada);
        if (const auto* texto = std::get_if<AnsiString>(&valor))
            fuzz::Exigir(texto->size() <= leitor.Grupo.size(), "field longer than its group");
    } catch (const std::invalid_argument&) {
        // A malformed date or time.
    } catch (const std::runtime_error&) {
        fuzz::Exigir(tipo == fcBooleano, "only the boolean kind is refused");
    }
    fuzz::Exigir(leitor.LerAtributo(atributo, tagDoAtributo).size() <= leitor.Grupo.size(),
                 "attribute longer than its group");
    leitor.LerCampoCNPJCPF(parada);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    std::string tags[4];
    for (std::string& tag : tags)
        tag = fdp.ConsumeRandomLengthString(kNome);
    // Levels outside 1 to 9 and occurrence 0 are asked for too: they must give nothing, not break.
    const int nivel = fdp.ConsumeIntegralInRange(0, 10);
    const int ocorrencia = fdp.ConsumeIntegralInRange(0, 3);
    const std::size_t tamanhoLeitura = fdp.ConsumeIntegralInRange<std::size_t>(0, 128);
    const std::string leitura = fdp.ConsumeBytesAsString(tamanhoLeitura);

    TLeitor leitor;
    leitor.Arquivo = fdp.ConsumeRemainingBytesAsString();
    for (int passo = 0; passo < 2; ++passo) {
        const AnsiString& grupo = passo == 0 ? leitor.ExtrairGrupo(1, tags[0], tags[1], ocorrencia)
                                             : leitor.ExtrairGrupo(nivel, tags[2], tags[3], 1);
        fuzz::Exigir(
            grupo.empty() || (grupo.front() == '<' && leitor.Arquivo.find(grupo) != AnsiString::npos),
            "group is no tag-led piece of the text");
        FuzzedDataProvider leituras(reinterpret_cast<const std::uint8_t*>(leitura.data()), leitura.size());
        LerDoGrupo(leitor, leituras);
    }
    return 0;
}
