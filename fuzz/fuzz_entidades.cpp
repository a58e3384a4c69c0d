// Character references and element contents of outside text: the decoding of both readers and the
// element search of the document helpers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/VornUtil.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    const bool emUTF8 = fdp.ConsumeBool();
    const bool comTags = fdp.ConsumeBool();
    const AnsiString tag = fdp.ConsumeRandomLengthString(24);
    const AnsiString texto = fdp.ConsumeRemainingBytesAsString();

    DecodificarEntidades(texto, emUTF8);
    // Every reference is longer than what it stands for.
    fuzz::Exigir(DecodificarReferenciasXML(texto).size() <= texto.size(), "decoding made the text longer");
    const AnsiString conteudo = ConteudoDoElemento(texto, tag, comTags);
    fuzz::Exigir(texto.find(conteudo) != AnsiString::npos, "element content is no piece of the text");
    return 0;
}
