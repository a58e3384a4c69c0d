// The event answer reader (retEnvEvento, a lone retEvento, or an event file) on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/dcxLeitor.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TRetEventoNFe retorno;
    retorno.Leitor().Arquivo = AnsiString(reinterpret_cast<const char*>(data), size);
    retorno.InterpretarXML();
    for (std::size_t i = 0; i < retorno.retEvento().Count(); ++i)
        fuzz::Exigir(
            retorno.Leitor().Arquivo.find(retorno.retEvento()[i].RetInfEvento.XML) != AnsiString::npos,
            "item text is no piece of the answer");
    return 0;
}
