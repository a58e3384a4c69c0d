/*
 * Helpers for the fuzz targets: one turns a broken property into an abort, the other compresses a
 * text in memory with zlib.
 */
#include "fuzz/FuzzSupport.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace fuzz {

void Exigir(bool condicao, const char* propriedade) {
    if (condicao)
        return;
    std::fprintf(stderr, "property violated: %s\n", propriedade);
    std::abort();
}

namespace {

struct DeflateEnd {
    void operator()(z_stream* stream) const {
        deflateEnd(stream);
        delete stream;
    }
};

}  // namespace

std::string GZip(std::string_view dados) {
    auto* novo = new z_stream{};
    // 16 + MAX_WBITS: gzip header and trailer around the deflate data.
    if (deflateInit2(novo, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        // Deleted by hand because DeflateEnd would also call deflateEnd, which is meant for a
        // stream whose initialisation succeeded.
        delete novo;
        throw std::runtime_error("deflateInit2 failed");
    }
    const std::unique_ptr<z_stream, DeflateEnd> stream(novo);
    // deflateBound gives the worst-case size, so a single Z_FINISH call can complete; any result
    // but Z_STREAM_END is a failure.
    std::string saida(deflateBound(stream.get(), static_cast<uLong>(dados.size())), '\0');
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    stream->avail_in = static_cast<uInt>(dados.size());
    stream->next_out = reinterpret_cast<Bytef*>(saida.data());
    stream->avail_out = static_cast<uInt>(saida.size());
    if (deflate(stream.get(), Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    // Drops the unused tail of the worst-case buffer.
    saida.resize(stream->total_out);
    return saida;
}

}  // namespace fuzz
