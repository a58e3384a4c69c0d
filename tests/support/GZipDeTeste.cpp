/*
 * Compresses bytes in memory into one gzip member and, on request, encodes the result as Base64. A
 * small class ties the zlib stream to a scope, so its memory is released also when compression
 * throws.
 */
#include "support/GZipDeTeste.h"

#include <stdexcept>

#include <zlib.h>

#include "documents/VornCompactacao.h"

namespace testsupport {
namespace {

class DeflateStream {
public:
    DeflateStream() {
        // 15 + 16: the largest window, with a gzip wrapper instead of zlib's.
        if (deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~DeflateStream() { deflateEnd(&z_); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream* operator->() { return &z_; }
    z_stream* get() { return &z_; }

private:
    z_stream z_{};
};

}  // namespace

std::string GZip(std::string_view dados) {
    DeflateStream z;
    // deflateBound gives the worst-case size for the initialised stream, so one Z_FINISH call can
    // complete. Any result but Z_STREAM_END is therefore an error, and the unused tail is cut off
    // below.
    std::string saida(deflateBound(z.get(), dados.size()), '\0');
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z->avail_in = static_cast<uInt>(dados.size());
    z->next_out = reinterpret_cast<Bytef*>(saida.data());
    z->avail_out = static_cast<uInt>(saida.size());
    if (deflate(z.get(), Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    saida.resize(z->total_out);
    return saida;
}

AnsiString Compactado(std::string_view dados) {
    return CodificarBase64(GZip(dados));
}

}  // namespace testsupport
