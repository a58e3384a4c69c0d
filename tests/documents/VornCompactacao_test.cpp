/*
 * Checks the Base64 codec and the gzip reader with known vectors, round trips and damaged input.
 * Compactar() produces gzip members with zlib, and the tests patch, cut or join those bytes before
 * giving them to DescompactarGZip(). Refusals must arrive as ECompactacao, and some tests also
 * read the message. The last tests cover the limit on the inflated size, both given by the caller
 * and by default.
 */
#include "documents/VornCompactacao.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "platform/Text.h"

namespace {

using ::testing::HasSubstr;

TEST(Base64, VetoresDaRFC4648) {
    // The lengths 0 to 6 pass twice through the three padding forms: one byte over a group of
    // three gives "==", two give "=", none gives no padding.
    const struct {
        const char* dados;
        const char* base64;
    } casos[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : casos) {
        EXPECT_EQ(CodificarBase64(c.dados), c.base64) << c.dados;
        EXPECT_EQ(DecodificarBase64(c.base64), c.dados) << c.base64;
    }
}

TEST(Base64, TodosOsBytesEQuebrasDeLinha) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    const std::string codificado = CodificarBase64(bytes);
    EXPECT_EQ(DecodificarBase64(codificado), bytes);

    // Answers may wrap the text in lines.
    std::string quebrado;
    // 256 bytes encode to 344 characters, so this makes four lines of 76 and one of 40, the last
    // one also ending in a line break.
    for (std::size_t i = 0; i < codificado.size(); i += 76)
        quebrado += codificado.substr(i, 76) + "\r\n";
    EXPECT_EQ(DecodificarBase64(" \t" + quebrado), bytes);
}

TEST(Base64, DadosInvalidosSaoRecusados) {
    // Covers characters outside the alphabet, the URL-safe "-" and "_", padding that is missing,
    // excessive or followed by data, and lengths that leave a group incomplete. "Zg==Zg==" shows
    // that two encoded texts cannot simply be joined.
    for (const char* invalido : {"Zm9v!", "Zm9v\xE7", "Zm-v", "Zm_v", "Zg=", "Zg", "Zm9vY",
                                 "Z===", "Zg==Zg==", "Zg=a", "Zm9=v", "====", "Zm9vYg==="}) {
        EXPECT_THROW(DecodificarBase64(invalido), ECompactacao) << invalido;
    }
    try {
        DecodificarBase64("Zm9v*mFy");
        FAIL();
    } catch (const ECompactacao& e) {
        EXPECT_THAT(e.what(), HasSubstr("5"));  // the position of the bad character
    }
}

// A gzip member built by zlib itself, so the reader is checked against an independent writer.
std::string Compactar(const std::string& dados) {
    // Zeroed so that the allocator fields are null, which makes zlib use its own allocation
    // functions.
    z_stream s{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
    // format.
    EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound is asked for after the initialisation because it depends on the stream's settings.
    // With that much room a single deflate call with Z_FINISH can complete the member.
    std::string saida(deflateBound(&s, dados.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    s.avail_in = static_cast<uInt>(dados.size());
    s.next_out = reinterpret_cast<Bytef*>(saida.data());
    s.avail_out = static_cast<uInt>(saida.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    saida.resize(s.total_out);
    deflateEnd(&s);
    return saida;
}

const std::string kDocumento =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe><ide><dhEmi>"
    "2015-06-05T10:20:30-03:00</dhEmi></ide></infNFe></NFe></nfeProc>";

TEST(GZip, Descompacta) {
    EXPECT_EQ(DescompactarGZip(Compactar(kDocumento)), kDocumento);
    EXPECT_EQ(DescompactarGZip(Compactar("")), "");
    std::string grande;
    // The step 7919 is 15 modulo 26, which has no factor in common with 26, so the text runs
    // through the whole alphabet: a, p, e and so on. The largest product, 199999 * 7919, still
    // fits in an int.
    for (int i = 0; i < 200000; ++i)
        grande += static_cast<char>('a' + (i * 7919) % 26);
    EXPECT_EQ(DescompactarGZip(Compactar(grande)), grande);
    // Members written one after the other form one text.
    EXPECT_EQ(DescompactarGZip(Compactar("abc") + Compactar("def")), "abcdef");
}

TEST(GZip, CamposOpcionaisDoCabecalho) {
    const std::string membro = Compactar(kDocumento);
    // Compactar() writes no optional fields, so its header is the fixed ten bytes and the rest is
    // the deflate data with the trailer.
    const std::string corpo = membro.substr(10);
    // FEXTRA, FNAME, FCOMMENT and FHCRC, with the header CRC computed here.
    std::string cabecalho = membro.substr(0, 10);
    cabecalho[3] = 0x02 | 0x04 | 0x08 | 0x10;
    // The format fixes this order: extra field, name, comment. The extra field starts with its
    // length, low byte first, here 3 for "xyz"; the explicit size 2 keeps the zero byte of that
    // length. Name and comment each end in a zero byte.
    cabecalho += std::string("\x03\x00", 2) + "xyz" + "nota.xml" + '\0' + "comentario" + '\0';
    // Computed after the flags are set and the fields added, since it covers the whole header
    // before it. The header stores just the low 16 bits, low byte first.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(cabecalho.data()), static_cast<uInt>(cabecalho.size()));
    std::string comCrc = cabecalho + static_cast<char>(crc & 0xFF) + static_cast<char>((crc >> 8) & 0xFF);
    EXPECT_EQ(DescompactarGZip(comCrc + corpo), kDocumento);

    std::string crcErrado = comCrc;
    crcErrado.back() = static_cast<char>(crcErrado.back() ^ 1);
    EXPECT_THROW(DescompactarGZip(crcErrado + corpo), ECompactacao);
}

TEST(GZip, DadosCorrompidosSaoRecusados) {
    const std::string bom = Compactar(kDocumento);
    const std::size_t n = bom.size();
    // Works on a copy, so each row of the table damages an otherwise whole member.
    const auto alterado = [&](std::size_t pos, char valor) {
        std::string s = bom;
        s[pos] = valor;
        return s;
    };
    // Bytes 0 and 1 are the magic number, 2 the method and 3 the flags; the last eight are the
    // CRC-32 at n - 8 and the length at n - 4. Cutting at 9 ends inside the ten-byte header,
    // cutting at 12 inside the deflate data.
    const struct {
        std::string dados;
        const char* motivo;
    } casos[] = {
        {"", "empty"},
        {"not gzip data at all", "no header"},
        {alterado(0, 0x1E), "first magic byte"},
        {alterado(1, 0x8C), "second magic byte"},
        {alterado(2, 0x07), "compression method other than deflate"},
        {alterado(3, 0x20), "flag byte 32"},
        {alterado(3, static_cast<char>(0xE0)), "flag byte with every reserved bit"},
        {bom.substr(0, 9), "truncated header"},
        {bom.substr(0, 12), "truncated deflate data"},
        {bom.substr(0, n - 4), "missing length"},
        {bom.substr(0, n - 1), "truncated length"},
        {alterado(n - 8, static_cast<char>(bom[n - 8] ^ 0x01)), "wrong CRC-32"},
        {alterado(n - 4, static_cast<char>(bom[n - 4] + 1)), "wrong length"},
        {alterado(12, static_cast<char>(bom[12] ^ 0x55)), "corrupt deflate data"},
        {bom + "x", "garbage after the member"},
    };
    for (const auto& c : casos)
        EXPECT_THROW(DescompactarGZip(c.dados), ECompactacao) << c.motivo;
}

TEST(GZip, MensagemDizOQueFalhou) {
    std::string crcErrado = Compactar(kDocumento);
    crcErrado[crcErrado.size() - 8] ^= 0x01;
    try {
        DescompactarGZip(crcErrado);
        FAIL();
    } catch (const ECompactacao& e) {
        EXPECT_THAT(e.what(), HasSubstr("CRC-32"));
    }
}

// The limit counts the whole inflated text, across members, and is checked before it is passed.
TEST(GZip, TextoDescompactadoAlemDoLimiteEhRecusado) {
    const std::string texto(100000, 'x');
    // The limit itself is still allowed: 100000 bytes pass with 100000 and fail with 99999. Two
    // such members fail with 199999 although each alone would fit, and an empty text passes with
    // 0.
    const struct {
        std::string dados;
        std::size_t limite;
        bool aceito;
    } casos[] = {
        {Compactar(texto), texto.size(), true},
        {Compactar(texto), texto.size() - 1, false},
        {Compactar(texto) + Compactar(texto), 2 * texto.size(), true},
        {Compactar(texto) + Compactar(texto), 2 * texto.size() - 1, false},
        {Compactar(""), 0, true},
    };
    for (const auto& c : casos) {
        if (c.aceito) {
            EXPECT_NO_THROW(DescompactarGZip(c.dados, c.limite)) << c.limite;
            continue;
        }
        try {
            DescompactarGZip(c.dados, c.limite);
            ADD_FAILURE() << c.limite;
        } catch (const ECompactacao& e) {
            EXPECT_EQ(e.what(), A("Documento compactado excede o limite de " + std::to_string(c.limite) +
                                  " bytes ao ser descompactado"));
        }
    }
}

TEST(GZip, BombaDeCompactacaoParaNoLimitePadrao) {
    const std::string bomba = Compactar(std::string(kMaxInflatedSize + 1, '\0'));
    // The member is small although it inflates to one byte over the default limit, so the refusal
    // cannot come from the size of the input.
    ASSERT_LT(bomba.size(), 64u * 1024);
    EXPECT_THROW(DescompactarGZip(bomba), ECompactacao);
}

}  // namespace
