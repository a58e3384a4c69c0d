/*
 * Converts between bytes and Base64 and unpacks gzip data held in memory. Unpacking runs member by
 * member: LerCabecalho steps over the header, Inflar appends the inflated bytes to the common
 * output, and DescompactarGZip checks the trailer against what that member added. A position in
 * the input is handed from one step to the next and never passes its end. Every fault in the data
 * leaves as ECompactacao, so no partial result is returned.
 */
#include "documents/VornCompactacao.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Text.h"

namespace {

constexpr std::string_view kAlfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position in the alphabet is the six-bit value, so 'A' gives 0 and '/' gives 63; -1 marks a
// character outside it.
int ValorBase64(char c) {
    const std::size_t pos = kAlfabeto.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool EhEspaco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `motivo` is UTF-8 source text.
[[noreturn]] void FalhaBase64(const std::string& motivo) {
    throw ECompactacao(A("Base64 inválido: " + motivo));
}

[[noreturn]] void FalhaGZip(const std::string& motivo) {
    throw ECompactacao(A("GZip inválido: " + motivo));
}

// gzip header flags (RFC 1952).
constexpr unsigned kFHCRC = 0x02;
constexpr unsigned kFEXTRA = 0x04;
constexpr unsigned kFNAME = 0x08;
constexpr unsigned kFCOMMENT = 0x10;
// A header with one of these bits set is refused, since it may hold fields this reader cannot step
// over.
constexpr unsigned kFlagsReservados = 0xE0;

// Starts at the highest byte, so 78 56 34 12 reads as 0x12345678. The caller must make sure that
// four bytes are there.
std::uint32_t LerLE32(std::string_view dados, std::size_t pos) {
    std::uint32_t valor = 0;
    for (int i = 3; i >= 0; --i)
        valor = (valor << 8) | static_cast<unsigned char>(dados[pos + i]);
    return valor;
}

std::uint32_t Crc32(std::string_view dados) {
    // This call gives zlib's starting value, which is also the result for empty input.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt; feed large inputs in pieces.
    while (!dados.empty()) {
        const std::size_t parte = std::min<std::size_t>(dados.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(dados.data()), static_cast<uInt>(parte));
        dados.remove_prefix(parte);
    }
    return static_cast<std::uint32_t>(crc);
}

// Reads the member header at `pos` and returns the position of the deflate data.
std::size_t LerCabecalho(std::string_view dados, std::size_t pos) {
    const std::size_t inicio = pos;
    // pos never passes the end, so this unsigned subtraction cannot wrap; the same holds for the
    // checks further down.
    if (dados.size() - pos < 10)
        FalhaGZip("cabeçalho incompleto");
    if (static_cast<unsigned char>(dados[pos]) != 0x1F ||
        static_cast<unsigned char>(dados[pos + 1]) != 0x8B ||
        static_cast<unsigned char>(dados[pos + 2]) != 0x08)
        FalhaGZip("cabeçalho não começa com 1F 8B 08");
    const unsigned flags = static_cast<unsigned char>(dados[pos + 3]);
    if (flags & kFlagsReservados)
        FalhaGZip("byte de flags reservado");
    // The fixed part is ten bytes; the time, extra flags and system in its last six are not used.
    // The optional fields follow in the order in which they are read here, and each moves pos to
    // the start of the next.
    pos += 10;
    if (flags & kFEXTRA) {
        if (dados.size() - pos < 2)
            FalhaGZip("campo extra incompleto");
        // The length is two bytes, low byte first: 05 01 means 261 bytes.
        const std::size_t tamanho =
            static_cast<unsigned char>(dados[pos]) |
            (static_cast<std::size_t>(static_cast<unsigned char>(dados[pos + 1])) << 8);
        pos += 2;
        if (dados.size() - pos < tamanho)
            FalhaGZip("campo extra incompleto");
        pos += tamanho;
    }
    for (const unsigned flag : {kFNAME, kFCOMMENT}) {
        if (!(flags & flag))
            continue;
        const std::size_t fim = dados.find('\0', pos);
        if (fim == std::string_view::npos)
            FalhaGZip("nome ou comentário sem terminação");
        pos = fim + 1;
    }
    if (flags & kFHCRC) {
        if (dados.size() - pos < 2)
            FalhaGZip("CRC do cabeçalho incompleto");
        const unsigned esperado = static_cast<unsigned char>(dados[pos]) |
                                  (static_cast<unsigned>(static_cast<unsigned char>(dados[pos + 1])) << 8);
        // The header check is the low 16 bits of the CRC-32 of all header bytes before it, which
        // is why the start of the member was kept.
        if ((Crc32(dados.substr(inicio, pos - inicio)) & 0xFFFF) != esperado)
            FalhaGZip("CRC do cabeçalho não confere");
        pos += 2;
    }
    return pos;
}

// Releases zlib's own buffers before the struct that points to them.
struct InflateEnd {
    void operator()(z_stream* stream) const {
        inflateEnd(stream);
        delete stream;
    }
};
using InflateStream = std::unique_ptr<z_stream, InflateEnd>;

InflateStream NovoInflate() {
    auto* stream = new z_stream{};
    // Negative window bits select raw deflate: the gzip header and trailer are handled here, not
    // by zlib.
    if (inflateInit2(stream, -MAX_WBITS) != Z_OK) {
        // Deleted by hand because InflateEnd is meant for a stream that was initialised.
        delete stream;
        FalhaGZip("falha ao iniciar a descompactação");
    }
    return InflateStream(stream);
}

// Inflates the raw deflate data at `pos` into `saida`, which may not pass `limite` bytes; returns the
// position after it.
std::size_t Inflar(std::string_view dados, std::size_t pos, std::string& saida, std::size_t limite) {
    InflateStream stream = NovoInflate();
    const std::string_view entrada = dados.substr(pos);
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entrada.data()));
    // Deflate input larger than uInt is not expected from a web-service answer.
    stream->avail_in = static_cast<uInt>(std::min<std::size_t>(entrada.size(), UINT32_MAX));
    std::array<char, 64 * 1024> bloco{};
    int resultado;
    do {
        stream->next_out = reinterpret_cast<Bytef*>(bloco.data());
        stream->avail_out = static_cast<uInt>(bloco.size());
        resultado = inflate(stream.get(), Z_NO_FLUSH);
        // Z_BUF_ERROR means no progress was possible: with a fresh output block each time, the
        // input ran out before the end of the stream.
        if (resultado != Z_OK && resultado != Z_STREAM_END) {
            FalhaGZip(resultado == Z_BUF_ERROR ? std::string("dados compactados incompletos")
                                               : std::string("dados compactados corrompidos"));
        }
        const std::size_t produzido = bloco.size() - stream->avail_out;
        // Tested before appending, so saida never exceeds limite and the subtraction cannot wrap.
        // saida also holds the earlier members, so the limit is on their total.
        if (produzido > limite - saida.size())
            throw ECompactacao(A("Documento compactado excede o limite de " + std::to_string(limite) +
                                 " bytes ao ser descompactado"));
        saida.append(bloco.data(), produzido);
    } while (resultado != Z_STREAM_END);
    // What zlib left unread belongs to the trailer, so the position returned is that of the CRC.
    return pos + (entrada.size() - stream->avail_in);
}

}  // namespace

// Gathers four sextets into 24 bits and writes them as three bytes; a shorter last group must be
// filled up with '='. Positions in the messages count from 1 and include skipped blanks.
std::string DecodificarBase64(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size() / 4 * 3);
    std::uint32_t acumulado = 0;
    int quantos = 0;        // sextets in the current group
    int preenchimento = 0;  // "=" seen
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (EhEspaco(c))
            continue;
        if (c == '=') {
            // One sextet holds less than a byte, so '=' can only follow two or three. This also
            // refuses '=' after a complete group.
            if (quantos < 2)
                FalhaBase64("'=' fora do lugar na posição " + std::to_string(i + 1));
            ++preenchimento;
            if (quantos + preenchimento > 4)
                FalhaBase64("'=' em excesso na posição " + std::to_string(i + 1));
            continue;
        }
        const int valor = ValorBase64(c);
        if (valor < 0)
            FalhaBase64("caractere não permitido na posição " + std::to_string(i + 1));
        if (preenchimento > 0)
            FalhaBase64("dados após o '=' na posição " + std::to_string(i + 1));
        acumulado = (acumulado << 6) | static_cast<std::uint32_t>(valor);
        if (++quantos == 4) {
            saida += static_cast<char>((acumulado >> 16) & 0xFF);
            saida += static_cast<char>((acumulado >> 8) & 0xFF);
            saida += static_cast<char>(acumulado & 0xFF);
            acumulado = 0;
            quantos = 0;
        }
    }
    if (quantos == 0)
        return saida;
    // Catches a missing '=' and a lone last sextet, so quantos is 2 or 3 below.
    if (quantos + preenchimento != 4)
        FalhaBase64("tamanho incompleto (falta '=')");
    // Two sextets are 12 bits, of which the top 8 are the byte: "TQ==" gives 19 * 64 + 16 = 1232,
    // and 1232 >> 4 = 77, 'M'. Three sextets are 18 bits and give two bytes, dropping the low 2
    // bits.
    if (quantos == 2) {
        saida += static_cast<char>((acumulado >> 4) & 0xFF);
    } else {
        saida += static_cast<char>((acumulado >> 10) & 0xFF);
        saida += static_cast<char>((acumulado >> 2) & 0xFF);
    }
    return saida;
}

std::string CodificarBase64(std::string_view dados) {
    std::string saida;
    saida.reserve((dados.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < dados.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, dados.size() - i);
        std::uint32_t grupo = 0;
        for (std::size_t k = 0; k < 3; ++k)
            grupo = (grupo << 8) | (k < n ? static_cast<unsigned char>(dados[i + k]) : 0u);
        // n bytes need n + 1 characters and the rest of the four is '='. The single byte 'M' gives
        // "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            saida += k <= n ? kAlfabeto[(grupo >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return saida;
}

std::string DescompactarGZip(std::string_view dados, std::size_t maxInflatedSize) {
    if (dados.empty())
        FalhaGZip("dados vazios");
    std::string saida;
    std::size_t pos = 0;
    // A gzip file may hold several members one after the other.
    while (pos < dados.size()) {
        // CRC and length cover one member only, so its start in the common output is remembered.
        const std::size_t inicioMembro = saida.size();
        pos = Inflar(dados, LerCabecalho(dados, pos), saida, maxInflatedSize);
        if (dados.size() - pos < 8)
            FalhaGZip("final (CRC e tamanho) incompleto");
        // The view is taken after Inflar, because appending may move the buffer of saida.
        const std::string_view membro = std::string_view(saida).substr(inicioMembro);
        if (LerLE32(dados, pos) != Crc32(membro))
            FalhaGZip("CRC-32 não confere");
        // The trailer holds the length modulo 2^32, hence the mask.
        if (LerLE32(dados, pos + 4) != static_cast<std::uint32_t>(membro.size() & 0xFFFFFFFFu))
            FalhaGZip("tamanho não confere");
        // Whatever follows the trailer must be another member, so stray bytes at the end fail in
        // LerCabecalho.
        pos += 8;
    }
    return saida;
}
