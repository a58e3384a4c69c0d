/*
 * Makes test invoices on disk, reads them back by key and gzips text. MakeInvoices builds a key
 * for each number from 1 to the batch's count, writes the XML around it, lets the optional signers
 * work on that text and stores it under a name made from the key. LoadInvoice builds the same
 * name, so the key is the one link between writing and reading.
 */
#include "Invoices.h"

#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxConsts.h"
#include "platform/DateTime.h"

namespace nfeserver {
namespace {

// Rio Grande do Sul, as the window's default state.
constexpr char kStateCode[] = "43";

// The 43 digits are state 2, year and month 4, CNPJ 14, model 2, series 3, number 9, a single 1,
// and 8 digits derived from the number; the check digit makes 44. Invoice 1 gives 7919 + 1357 =
// 9276, so 00009276.
std::string AccessKey(const std::string& issuerCnpj, const std::string& yearMonth, int number) {
    const std::string key43 = kStateCode + yearMonth + issuerCnpj + "55" + "001" + ZerosEsquerda(number, 9) +
                              "1" + ZerosEsquerda((number * 7919 + 1357) % 100000000, 8);
    int digit = 0;
    if (!DigitoChaveAcesso(key43, digit)) {
        throw std::invalid_argument("the issuer CNPJ must have 14 digits");
    }
    return key43 + std::to_string(digit);
}

// The cNF field repeats the eight key characters from offset 35, so a change to the layout in
// AccessKey has to be followed here. Invoice 3 totals 300.00.
std::string InvoiceText(const std::string& key, const InvoiceBatch& batch, int number,
                        const std::string& issued) {
    const std::string ns = NAME_SPACE;
    const std::string dest =
        batch.recipientCnpj.empty()
            ? ""
            : "<dest><CNPJ>" + batch.recipientCnpj + "</CNPJ><xNome>DESTINATARIO DE TESTE</xNome></dest>";
    return std::string(DECLARACAO_UTF8) + "<nfeProc xmlns=\"" + ns + "\" versao=\"3.10\">" + "<NFe xmlns=\"" +
           ns + "\"><infNFe versao=\"3.10\" Id=\"NFe" + key + "\"><ide><cUF>" + kStateCode + "</cUF><cNF>" +
           key.substr(35, 8) + "</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod>" +
           "<serie>1</serie><nNF>" + std::to_string(number) + "</nNF><dhEmi>" + issued +
           "</dhEmi><tpNF>1</tpNF><tpAmb>2</tpAmb></ide><emit><CNPJ>" + batch.issuerCnpj +
           "</CNPJ><xNome>FORNECEDOR DE TESTE LTDA</xNome></emit>" + dest + "<total><ICMSTot><vNF>" +
           std::to_string(100 * number) + ".00</vNF></ICMSTot></total></infNFe></NFe>" + "<protNFe xmlns=\"" +
           ns + "\" versao=\"3.10\"><infProt Id=\"ID1" + kStateCode + ZerosEsquerda(number, 12) +
           "\"><tpAmb>2</tpAmb><verAplic>tarvix-nfe-server</verAplic><chNFe>" + key + "</chNFe><dhRecbto>" +
           issued + "</dhRecbto><nProt>1" + kStateCode + ZerosEsquerda(number, 12) +
           "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da "
           "NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

std::filesystem::path InvoiceFile(const std::filesystem::path& folder, const std::string& key) {
    return folder / (key + "-procNFe.xml");
}

}  // namespace

std::vector<std::string> MakeInvoices(const std::filesystem::path& folder, const InvoiceBatch& batch) {
    // Checked before anything is created, so a bad CNPJ leaves no folder behind.
    if (!CNPJValido(batch.issuerCnpj) || (!batch.recipientCnpj.empty() && !CNPJValido(batch.recipientCnpj))) {
        throw std::invalid_argument("a CNPJ is not valid");
    }
    std::filesystem::create_directories(folder);
    // One reading of the clock serves the whole batch, so the month in the keys and the issue date
    // cannot disagree.
    const TDateTime now = Now();
    const std::string issued = DataHoraXML(now) + DeslocamentoDoSistema();
    const std::string yearMonth = FormatarData(now, "yymm");
    std::vector<std::string> keys;
    for (int number = 1; number <= batch.count; ++number) {
        const std::string key = AccessKey(batch.issuerCnpj, yearMonth, number);
        std::string text = InvoiceText(key, batch, number, issued);
        if (batch.issuer != nullptr) {
            text = batch.issuer->SignInPlace(text, "NFe", "infNFe");
        }
        if (batch.authority != nullptr) {
            text = batch.authority->SignInPlace(text, "protNFe", "infProt");
        }
        GravarTexto(InvoiceFile(folder, key).string(), text, false, false);
        keys.push_back(key);
    }
    return keys;
}

std::optional<std::string> LoadInvoice(const std::filesystem::path& folder, const std::string& key) {
    // The key names a file: only a real key may, never a path.
    if (key.size() != 44 || !ChaveAcessoValida(key)) {
        return std::nullopt;
    }
    // Binary mode hands the bytes over unchanged on platforms that translate line ends.
    std::ifstream in(InvoiceFile(folder, key), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Gzip(const std::string& data) {
    // The fastest level: padded hostile answers are compressed on every request, inside the client's
    // time-out, on a loaded test machine.
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer in place of
    // its own.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // Declared after deflateInit2 has succeeded, so the state is released on return and on a throw
    // alike.
    struct End {
        z_stream& s;
        ~End() { deflateEnd(&s); }
    } end{stream};
    // deflateBound leaves room for the worst case, so a single deflate call with Z_FINISH can end
    // the stream. The string is cut to total_out afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    out.resize(stream.total_out);
    return out;
}

}  // namespace nfeserver
