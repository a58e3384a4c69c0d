// Base64 and gzip as they come in a download answer, plus round trips of our own encodings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "documents/VornCompactacao.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entrada(reinterpret_cast<const char*>(data), size);

    try {
        const std::string decodificado = DecodificarBase64(entrada);
        // Every 4 characters give at most 3 bytes.
        fuzz::Exigir(decodificado.size() <= size / 4 * 3 + 2, "Base64 gave more bytes than it can hold");
    } catch (const ECompactacao&) {
    }
    try {
        DescompactarGZip(entrada);
    } catch (const ECompactacao&) {
    }

    fuzz::Exigir(DecodificarBase64(CodificarBase64(entrada)) == entrada, "Base64 round trip");
    fuzz::Exigir(DescompactarGZip(fuzz::GZip(entrada)) == entrada, "gzip round trip");
    return 0;
}
