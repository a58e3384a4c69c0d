/*
 * Encodes a text as Code 128 with zint and copies the dark rectangles' positions and widths out of
 * its vector result, for the layout to scale and draw.
 */
#include "danfe/DanfeBarcode.h"

#include <zint.h>

#include <memory>
#include <string>

#include "danfe/DanfeReader.h"
#include "platform/Text.h"

namespace danfe {

namespace {

struct SymbolDeleter {
    void operator()(zint_symbol* S) const { ZBarcode_Delete(S); }
};

}  // namespace

Bars Code128(std::string_view Data) {
    std::unique_ptr<zint_symbol, SymbolDeleter> Symbol(ZBarcode_Create());
    if (!Symbol)
        throw DanfeError(A("Sem memória para o código de barras."));
    Symbol->symbology = BARCODE_CODE128;
    Symbol->show_hrt = 0;
    Symbol->whitespace_width = 0;
    Symbol->border_width = 0;
    Symbol->height = 10;
    const int Status = ZBarcode_Encode_and_Buffer_Vector(
        Symbol.get(), reinterpret_cast<const unsigned char*>(Data.data()), static_cast<int>(Data.size()), 0);
    // Statuses below ZINT_ERROR are warnings and are accepted. The vector is tested too, since the
    // loop below reads it.
    if (Status >= ZINT_ERROR || !Symbol->vector)
        throw DanfeError(A("Código de barras não gerado: ") + std::string(Symbol->errtxt));
    Bars Out;
    for (const zint_vector_rect* R = Symbol->vector->rectangles; R; R = R->next)
        Out.Dark.push_back({R->x, R->width});
    Out.Width = Symbol->vector->width;
    return Out;
}

}  // namespace danfe
