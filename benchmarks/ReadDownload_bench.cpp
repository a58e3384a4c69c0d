// A download answer of ten invoices of about 5 MB each, read as the download service reads it (once as
// received, once decoded), beside libxml2's streaming reader over the same bytes. Peak memory of both
// is measured in child processes, each starting from nothing but the program itself.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/SharedText.h"
#include "documents/VornUtil.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetDownloadNFe.h"
#include "support/BenchRow.h"

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 10;
constexpr int kDetPerItem = 15500;
constexpr double kMemoryTarget = 3.0;

std::string Key(int k) {
    std::string key = "4326121122233300018155001000000" + std::to_string(100 + k);
    key.resize(44, '7');
    return key;
}

// An authorised invoice with many items; accented letters in UTF-8 and character references, as
// answers carry them.
std::string Invoice(int k) {
    std::string nfe =
        "<nfeProc versao=\"4.00\" "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" +
        Key(k) +
        "\" versao=\"4.00\"><ide><cUF>43</cUF><natOp>Venda de mercadoria</natOp><mod>55</mod>"
        "<dhEmi>2026-12-01T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ>"
        "<xNome>A\xC3\xA7\xC3\xBA"
        "car &amp; Caf\xC3\xA9 Ltda</xNome></emit><dest><CNPJ>48730561000172"
        "</CNPJ></dest>";
    for (int i = 1; i <= kDetPerItem; ++i) {
        const std::string n = std::to_string(i);
        nfe += "<det nItem=\"" + n + "\"><prod><cProd>" + n + "</cProd><xProd>Produto n\xC3\xBAmero " + n +
               " &amp; acess&#xF3;rios</xProd><NCM>84713012</NCM><CFOP>5102</CFOP><uCom>UN</uCom>"
               "<qCom>1.0000</qCom><vUnCom>10.00</vUnCom><vProd>10.00</vProd></prod><imposto><ICMS><ICMS00>"
               "<orig>0</orig><CST>00</CST><vBC>10.00</vBC><pICMS>18.00</pICMS><vICMS>1.80</vICMS></ICMS00>"
               "</ICMS></imposto></det>";
    }
    return nfe + "</infNFe></NFe><protNFe versao=\"4.00\"><infProt><chNFe>" + Key(k) +
           "</chNFe><cStat>100</cStat><xMotivo>Autorizado o uso da "
           "NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

std::string MakeAnswer() {
    std::string answer =
        "<retDownloadNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
        "<tpAmb>1</tpAmb><verAplic>AN_1.0.0</verAplic><cStat>139</cStat><xMotivo>Pedido de "
        "Download processado</xMotivo><dhResp>2026-12-16T10:00:00-03:00</dhResp>";
    for (int k = 0; k < kItems; ++k)
        answer += "<retNFe><chNFe>" + Key(k) +
                  "</chNFe><cStat>140</cStat><xMotivo>Download disponibilizado"
                  "</xMotivo><procNFe schema=\"procNFe_v4.00.xsd\">" +
                  Invoice(k) + "</procNFe></retNFe>";
    return answer + "</retDownloadNFe>";
}

// The whole file in one allocation of its size, so that loading adds nothing to the peak.
std::string Load(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text(fs::file_size(path), '\0');
    if (!file.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw std::runtime_error("cannot read " + path.string());
    return text;
}

fs::path& AnswerFile() {
    static fs::path path;
    return path;
}

const SharedText& Answer() {
    static const SharedText answer = Load(AnswerFile());
    return answer;
}

// The download service's two readings of its answer, one after the other; the service shares the text
// it received with the first.
int ReadAsTheServiceDoes(const SharedText& answer) {
    int delivered = 0;
    {
        TRetDownloadNFe raw;
        raw.Leitor().Arquivo = answer;
        raw.InterpretarXML();
        for (const auto& item : raw.retNFe())
            delivered += item->cStat == 140 && !item->procNFe.empty();
    }
    TRetDownloadNFe decoded;
    decoded.Leitor().Arquivo = DecodificarEntidades(answer, true);
    decoded.InterpretarXML();
    return delivered + static_cast<int>(decoded.retNFe().Count()) + decoded.cStat;
}

int StreamWithLibxml2(std::string_view answer) {
    xmlTextReaderPtr reader =
        xmlReaderForMemory(answer.data(), static_cast<int>(answer.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!reader)
        throw std::runtime_error("xmlReaderForMemory failed");
    int nodes = 0;
    int status;
    while ((status = xmlTextReaderRead(reader)) == 1)
        ++nodes;
    xmlFreeTextReader(reader);
    if (status != 0)
        throw std::runtime_error("libxml2 could not read the answer");
    return nodes;
}

void ReadDownloadAnswer(benchmark::State& state) {
    const SharedText& answer = Answer();
    for (auto _ : state) {
        const int read = ReadAsTheServiceDoes(answer);
        if (read != 2 * kItems + 139)
            state.SkipWithError("the answer was misread");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(ReadDownloadAnswer)->Unit(benchmark::kMillisecond);

void Libxml2StreamingReader(benchmark::State& state) {
    const SharedText& answer = Answer();
    for (auto _ : state)
        benchmark::DoNotOptimize(StreamWithLibxml2(answer));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(Libxml2StreamingReader)->Unit(benchmark::kMillisecond);

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Child: prints the resident size before the answer is loaded, then loads and reads it.
int MemoryChild(const std::string& side, const fs::path& file) {
    std::printf("%ld\n", ResidentKiB());
    std::fflush(stdout);
    const SharedText answer = Load(file);
    return (side == "ours" ? ReadAsTheServiceDoes(answer) : StreamWithLibxml2(answer)) > 0 ? 0 : 1;
}

// Peak resident memory of a child reading the answer, beyond what it held before loading it, in MiB.
double PeakBeyondStart(const std::string& side) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string file = AnswerFile().string();
        execl("/proc/self/exe", "bench", "--memory-child", side.c_str(), file.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    char buffer[64] = {};
    const ssize_t got = read(out[0], buffer, sizeof buffer - 1);
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the memory child for " + side + " failed");
    return static_cast<double>(usage.ru_maxrss - std::atol(buffer)) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0)
        return MemoryChild(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--make-answer") == 0) {
        std::ofstream(argv[2], std::ios::binary) << MakeAnswer();
        return 0;
    }
    // --answer FILE reads that answer; without it one is made in a temporary file.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--answer") == 0 && i + 1 < argc)
            AnswerFile() = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (AnswerFile().empty()) {
        AnswerFile() =
            fs::temp_directory_path() / ("tarvix-bench-answer-" + std::to_string(getpid()) + ".xml");
        std::ofstream(AnswerFile(), std::ios::binary) << MakeAnswer();
    }
    int restCount = static_cast<int>(rest.size());
    const int result = bench::RunRow(
        restCount, rest.data(),
        {"read a 10-item download answer (time)", "ReadDownloadAnswer", "Libxml2StreamingReader", 1.0});
    const double answerMiB = static_cast<double>(fs::file_size(AnswerFile())) / (1024.0 * 1024.0);
    const double ours = PeakBeyondStart("ours");
    const double floor = PeakBeyondStart("floor");
    std::printf("answer: %.1f MiB; peak memory beyond start: ours %.1f MiB, libxml2 streaming %.1f MiB\n",
                answerMiB, ours, floor);
    // The memory row compares with the answer's size, not with the floor.
    bench::PrintRow("read a 10-item download answer (peak memory / answer size)", ours, answerMiB, "MiB",
                    kMemoryTarget);
    return result;
}
