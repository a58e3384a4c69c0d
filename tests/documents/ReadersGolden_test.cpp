// What the answer readers make of every fixture and fuzz seed, pinned by a digest per input, so that a
// change in how the reader works (not only in what the other tests look at) shows. After a deliberate
// change of behaviour, record anew: TARVIX_RECORD_GOLDEN=1 bin/documents_ReadersGolden_test.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornUtil.h"
#include "documents/dcxConsts.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetDownloadNFe.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "support/GZipDeTeste.h"

namespace {

namespace fs = std::filesystem;
using documentos_teste::Fixture;

const fs::path kGolden = fs::path(VORN_FIXTURES_DIR) / "documents" / "readers.golden";

// Every name is tried both as an outer and as an inner group, and each attempt leaves a line in
// the output. Adding, removing or reordering names therefore changes all digests and calls for a
// new recording; the same holds for kCampos.
const std::vector<std::string> kGrupos = {"retDownloadNFe",
                                          "retNFe",
                                          "procNFe",
                                          "procNFeGrupoZip",
                                          "retEnvEvento",
                                          "retEvento",
                                          "infEvento",
                                          "evento",
                                          "detEvento",
                                          "nfeProc",
                                          "NFe",
                                          "infNFe",
                                          "ide",
                                          "emit",
                                          "dest",
                                          "det",
                                          "prod",
                                          "protNFe",
                                          "infProt"};
const std::vector<std::string> kCampos = {"cStat",  "xMotivo", "chNFe", "dhEmi",    "dhRegEvento",
                                          "dhResp", "CNPJ",    "CPF",   "tpAmb",    "vProd",
                                          "qCom",   "nProt",   "xNome", "verAplic", "nSeqEvento"};

// The prefix records which type the Variant holds, so a field that turns from the text "5" into
// the integer 5 shows as s:5 against i:5. The last branch takes whatever is left and needs a
// Scaled member, so a new alternative without one fails to compile here.
std::string Texto(const Variant& valor) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, AnsiString>)
                return "s:" + v;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return "i:" + std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return "d:" + std::to_string(v);
            else if constexpr (std::is_same_v<T, TDateTime>)
                return "t:" + std::to_string(v.Value);
            else
                return "c:" + std::to_string(v.Scaled);
        },
        valor);
}

void LerCampos(TLeitor& leitor, std::ostream& saida) {
    for (const std::string& campo : kCampos) {
        for (const TdcxFormatoCampo tipo : {fcTexto, fcDigitos, fcInteiro, fcDecimal2, fcDataHora}) {
            try {
                // The operands of << are evaluated from left to right, so if a read throws, the
                // name, format and equals sign are already written and the error text follows on
                // the same line. The message is thus part of the pinned behaviour. The second read
                // puts blanks around the name and leaves out "det".
                saida << campo << tipo << '=' << Texto(leitor.LerCampo(tipo, campo, "det")) << '|'
                      << Texto(leitor.LerCampo(tipo, " " + campo + " ")) << '\n';
            } catch (const std::exception& erro) {
                saida << campo << tipo << '!' << erro.what() << '\n';
            }
        }
    }
    saida << "attr=" << leitor.LerAtributo("versao") << '|' << leitor.LerAtributo("Id", "infEvento") << '|'
          << leitor.LerAtributo("xmlns") << "|cnpjcpf=" << leitor.LerCampoCNPJCPF() << '\n';
}

// The reader engine: every group at level 1 (three occurrences), every group inside the first one at
// level 2, with the fields and attributes read from each.
void Motor(const std::string& texto, std::ostream& saida) {
    TLeitor leitor;
    leitor.Arquivo = texto;
    for (const std::string& externo : kGrupos) {
        for (int ocorrencia = 1; ocorrencia <= 3; ++ocorrencia) {
            const std::string grupo = std::string(leitor.ExtrairGrupo(1, externo, "", ocorrencia));
            saida << "L1 " << externo << ocorrencia << ' ' << grupo.size() << ':' << grupo << '\n';
            if (ocorrencia == 1)
                LerCampos(leitor, saida);
        }
        // More than an emptiness test: the loop above ended on the third occurrence, and this call
        // puts the first one back as the level 1 group in which the level 2 searches below are
        // made.
        if (leitor.ExtrairGrupo(1, externo).empty())
            continue;
        for (const std::string& interno : kGrupos) {
            // The last argument is the occurrence, as at level 1, so this asks for the second one.
            // The fields are read even when the result is empty, which pins what the reader gives
            // after a failed search.
            const std::string grupo = std::string(leitor.ExtrairGrupo(2, interno, "", 2));
            saida << "L2 " << interno << ' ' << grupo << '\n';
            LerCampos(leitor, saida);
        }
    }
}

void Download(const std::string& texto, std::ostream& saida) {
    TRetDownloadNFe retorno;
    retorno.Leitor().Arquivo = texto;
    // InterpretarXML fills the members printed after it. Having both in one chain works because <<
    // evaluates its left side first; moving the call further along would print members not yet
    // filled.
    saida << "download " << retorno.InterpretarXML() << ' ' << std::string(retorno.XML) << '|'
          << retorno.versao << '|' << retorno.tpAmb << '|' << retorno.verAplic << '|' << retorno.cStat << '|'
          << retorno.xMotivo << '|' << retorno.dhResp.Value << '\n';
    for (const auto& item : retorno.retNFe())
        saida << "item " << item->chNFe << '|' << item->cStat << '|' << item->xMotivo << '|' << item->procNFe
              << '|' << item->dhEmi.Value << '|' << item->NFeZip << '|' << item->ProtNFeZip << '\n';
}

// Gets every input, download answers included, just as Download gets the event answers, so the
// digest also covers how each reader treats a document that is not its own.
void Eventos(const std::string& texto, std::ostream& saida) {
    TRetEventoNFe retorno;
    retorno.Leitor().Arquivo = texto;
    saida << "eventos " << retorno.InterpretarXML() << ' ' << retorno.idLote << '|' << retorno.versao << '|'
          << retorno.tpAmb << '|' << retorno.verAplic << '|' << retorno.cOrgao << '|' << retorno.cStat << '|'
          << retorno.xMotivo << '|' << retorno.InfEvento().Id << '|' << retorno.InfEvento().chNFe << '|'
          << retorno.InfEvento().dhEvento.Value << '\n';
    for (const auto& item : retorno.retEvento()) {
        const TRetInfEvento& r = item->RetInfEvento;
        // Of the pending keys just the number is written; a change in the keys themselves would
        // show through r.XML at most.
        saida << "ret " << r.Id << '|' << r.tpAmb << '|' << r.verAplic << '|' << r.cOrgao << '|' << r.cStat
              << '|' << r.xMotivo << '|' << r.chNFe << '|' << r.tpEvento << '|' << r.xEvento << '|'
              << r.nSeqEvento << '|' << r.CNPJDest << '|' << r.emailDest << '|' << r.cOrgaoAutor << '|'
              << r.dhRegEvento.Value << '|' << r.nProt << '|' << r.chNFePend.Count() << '|' << r.XML << '\n';
    }
}

// SHA-256 as lower-case hexadecimal, always 64 characters. The width in %02x keeps the leading
// zero, so byte 10 becomes 0a, and par has room for two digits and the terminator.
std::string Resumo(const std::string& dados) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(dados.data(), dados.size(), md, &tamanho, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < tamanho; ++i) {
        char par[3];
        std::snprintf(par, sizeof par, "%02x", md[i]);
        hex += par;
    }
    return hex;
}

std::string LerArquivo(const fs::path& caminho) {
    std::ifstream arquivo(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(arquivo), std::istreambuf_iterator<char>()};
}

// Download answers of the three forms, with letters as UTF-8 and as references, as the service reads
// them: once as received and once decoded.
std::map<std::string, std::string> RespostasCompostas() {
    const std::string nfeProc = "<nfeProc versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                                Fixture("NFe-1234.xml") + Fixture("protNFe-1234.xml") + "</nfeProc>";
    const std::string declarado = DECLARACAO_UTF8 + nfeProc;
    // The reason text mixes a named reference, a numeric one, an XML escape and raw UTF-8 bytes,
    // so that decoding entities gives a text different from the received one.
    const auto item = [](const std::string& chave, int cStat, const std::string& documento) {
        return "<retNFe><chNFe>" + chave + "</chNFe><cStat>" + std::to_string(cStat) +
               "</cStat><xMotivo>Motivo &amp; raz\xC3\xA3o &#x41;&aacute;</xMotivo>" + documento +
               "</retNFe>";
    };
    const auto resposta = [](const std::string& itens) {
        return "<retDownloadNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><tpAmb>2</tpAmb>"
               "<verAplic>AN_1.2.0</verAplic><cStat>139</cStat><xMotivo>Pedido de Download "
               "processado &atilde; \xC3\xA7</xMotivo><dhResp>2015-06-10T14:05:06-03:00</dhResp>" +
               itens + "</retDownloadNFe>";
    };
    const std::string chave = documentos_teste::kChave55;
    const std::string grupo = "<procNFeGrupoZip><NFeZip>" + testsupport::Compactado(Fixture("NFe-1234.xml")) +
                              "</NFeZip><protNFeZip>" + testsupport::Compactado(Fixture("protNFe-1234.xml")) +
                              "</protNFeZip></procNFeGrupoZip>";
    // Besides the three forms there is a closing tag in the wrong case, an answer without items,
    // and a mixed one in which an item without a document and an item without a key stand beside
    // complete ones. A reader that carried data over from one item to the next would show there.
    std::map<std::string, std::string> respostas = {
        {"plain",
         resposta(item(chave, 140, "<procNFe schema=\"procNFe_v3.10.xsd\">" + declarado + "</procNFe>"))},
        {"plain-upper-end", resposta(item(chave, 140, "<procNFe>" + nfeProc + "</PROCNFE>"))},
        {"zip",
         resposta(item(chave, 140, "<procNFeZip>" + testsupport::Compactado(declarado) + "</procNFeZip>"))},
        {"group", resposta(item(chave, 140, grupo))},
        {"mixed", resposta(item(chave, 632, "") + item(chave, 140, grupo) + item("", 0, "") +
                           item(documentos_teste::kChave65, 140, "<procNFe>" + nfeProc + "</procNFe>"))},
        {"no-items", resposta("")},
    };
    std::map<std::string, std::string> todas;
    // Each form gives two inputs, such as composed/zip and composed/zip/decoded, twelve in all.
    // They go into a second map so that the loop does not meet its own additions.
    for (const auto& [nome, texto] : respostas) {
        todas["composed/" + nome] = texto;
        todas["composed/" + nome + "/decoded"] = DecodificarEntidades(texto, true);
    }
    return todas;
}

std::map<std::string, std::string> Entradas() {
    std::map<std::string, std::string> entradas = RespostasCompostas();
    const fs::path fonte(VORN_SOURCE_DIR);
    for (const fs::path& pasta :
         {fs::path(VORN_FIXTURES_DIR) / "documents", fonte / "fuzz/corpus/fuzz_leitor",
          fonte / "fuzz/corpus/fuzz_ret_download", fonte / "fuzz/corpus/fuzz_ret_evento"}) {
        for (const auto& arquivo : fs::directory_iterator(pasta)) {
            // The record lies among the fixtures and must not be an input to itself. Names are
            // relative to the source folder and use forward slashes, so they match on another
            // machine; the map sorts them, whatever order the directory gives.
            if (arquivo.path().filename() != kGolden.filename())
                entradas[fs::relative(arquivo.path(), fonte).generic_string()] = LerArquivo(arquivo.path());
        }
    }
    return entradas;
}

TEST(ReadersGolden, EveryInputReadsAsRecorded) {
    std::map<std::string, std::string> resumos;
    for (const auto& [nome, texto] : Entradas()) {
        std::ostringstream saida;
        Motor(texto, saida);
        Download(texto, saida);
        Eventos(texto, saida);
        // One digest covers the output of the three functions, so a mismatch names the input but
        // not the reader that changed.
        resumos[nome] = Resumo(saida.str());
    }
    // The variable's presence is what counts, so setting it to 0 records as well. Recording
    // overwrites the whole file, and the skip ends the test before anything is compared.
    if (std::getenv("TARVIX_RECORD_GOLDEN")) {
        std::ofstream arquivo(kGolden, std::ios::binary);
        for (const auto& [nome, resumo] : resumos)
            arquivo << nome << ' ' << resumo << '\n';
        GTEST_SKIP() << "recorded " << kGolden;
    }
    std::map<std::string, std::string> gravados;
    std::ifstream arquivo(kGolden);
    ASSERT_TRUE(arquivo) << kGolden;
    // Splits at white space, so an input whose file name contains a blank would not be read back
    // as it was written.
    for (std::string nome, resumo; arquivo >> nome >> resumo;)
        gravados[nome] = resumo;
    // Inputs added after the recording are not judged here; a recorded one must still be there.
    ASSERT_FALSE(gravados.empty());
    // A recorded input that no longer exists gets an empty entry from resumos[nome], which equals
    // no recorded digest, so it fails under its own name. The loop goes on after a mismatch and
    // lists them all.
    for (const auto& [nome, gravado] : gravados)
        EXPECT_EQ(resumos[nome], gravado) << nome;
}

}  // namespace
