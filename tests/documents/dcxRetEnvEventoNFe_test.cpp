/*
 * Exercises the reader of event answers, which accepts a batch answer, a lone retEvento, or an
 * event file that holds both the event and its answer. Ler gives the text to the reader and starts
 * it; the tests then compare the batch fields and the list of answered events with what the
 * fixtures hold. A lone answer fills both the batch fields and a list of one, so a caller can
 * treat it like a batch. When a field cannot be read, reading stops there and what came before is
 * kept.
 */
#include "documents/dcxRetEnvEventoNFe.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/dcxLeitor.h"

using namespace documentos_teste;
using ::testing::StartsWith;

namespace {

// The result is false both when no answer is found and when a field fails, so false does not mean
// that nothing was read.
bool Ler(TRetEventoNFe& retorno, const AnsiString& texto) {
    retorno.Leitor().Arquivo = texto;
    return retorno.InterpretarXML();
}

// The infEvento element of the n-th retEvento (1-based) of a text, start tag to end tag.
AnsiString InfEventoDoRetorno(const AnsiString& texto, int n) {
    std::size_t p = 0;
    // Each search starts one character past the last hit, or it would find the same element again;
    // for n = 2 the first pass stops at the first item and the second moves on to the next. The
    // text must hold at least n items.
    for (int i = 0; i < n; ++i)
        p = texto.find("<retEvento ", p + 1);
    const std::size_t inicio = texto.find("<infEvento", p);
    const std::string fim = "</infEvento>";
    // substr wants a length, so the start is taken off the end: with infEvento at 100 and its end
    // tag at 400, that is 400 + 12 - 100 = 312 characters.
    return texto.substr(inicio, texto.find(fim, inicio) + fim.size() - inicio);
}

TEST(RetEventoNFe, ReadsABatchAnswerWithEveryItemInOrder) {
    const AnsiString texto = Fixture("retEnvEvento-3.xml");
    TRetEventoNFe retorno;
    ASSERT_TRUE(Ler(retorno, texto));

    EXPECT_EQ(retorno.versao, "1.00");
    EXPECT_EQ(retorno.idLote, 12);
    EXPECT_EQ(retorno.tpAmb, taHomologacao);
    EXPECT_EQ(retorno.verAplic, "AN_1.4.0");
    EXPECT_EQ(retorno.cOrgao, 91);
    // 128 is the status of the batch; each event has its own, here 135, 136 and 573.
    EXPECT_EQ(retorno.cStat, 128);
    EXPECT_EQ(retorno.xMotivo, "Lote de evento processado");
    ASSERT_EQ(retorno.retEvento().Count(), 3u);

    const TRetInfEvento& primeiro = retorno.retEvento()[0].RetInfEvento;
    // The element is kept character for character, including its own tags.
    EXPECT_EQ(primeiro.XML, InfEventoDoRetorno(texto, 1));
    EXPECT_THAT(primeiro.XML, StartsWith("<infEvento Id=\"ID891150000012345\">"));
    EXPECT_EQ(primeiro.Id, "ID891150000012345");
    EXPECT_EQ(primeiro.tpAmb, taHomologacao);
    EXPECT_EQ(primeiro.verAplic, "AN_1.4.0");
    EXPECT_EQ(primeiro.cOrgao, 91);
    EXPECT_EQ(primeiro.cStat, 135);
    EXPECT_EQ(primeiro.xMotivo, "Evento registrado e vinculado a NF-e");
    EXPECT_EQ(primeiro.chNFe, kChave55);
    EXPECT_EQ(primeiro.tpEvento, teManifDestConfirmacao);
    EXPECT_EQ(primeiro.xEvento, "Confirmacao da Operacao");
    EXPECT_EQ(primeiro.nSeqEvento, 1);
    EXPECT_EQ(primeiro.CNPJDest, kCNPJ);
    EXPECT_EQ(primeiro.emailDest, "compras@exemplo.com.br");
    EXPECT_EQ(primeiro.dhRegEvento, EncodeDateTime(2015, 6, 5, 10, 20, 35));
    EXPECT_EQ(primeiro.nProt, "891150000012345");
    EXPECT_EQ(primeiro.chNFePend.Count(), 0u);

    const TRetInfEvento& segundo = retorno.retEvento()[1].RetInfEvento;
    EXPECT_EQ(segundo.XML, InfEventoDoRetorno(texto, 2));
    EXPECT_EQ(segundo.cStat, 136);
    EXPECT_EQ(segundo.xMotivo, A("Evento registrado, mas não vinculado a NF-e"));
    EXPECT_EQ(segundo.chNFe, kChave65);
    EXPECT_EQ(segundo.tpEvento, teManifDestCiencia);
    EXPECT_EQ(segundo.nSeqEvento, 2);
    EXPECT_EQ(segundo.CNPJDest, "11144477735");  // the CPF, as there is no CNPJDest
    EXPECT_EQ(segundo.dhRegEvento, EncodeDateTime(2015, 6, 5, 11, 21, 36));  // clock time, offset dropped

    const TRetInfEvento& terceiro = retorno.retEvento()[2].RetInfEvento;
    EXPECT_EQ(terceiro.XML, InfEventoDoRetorno(texto, 3));
    // The rejected event has neither an Id nor a protocol number, which does not fail the reading.
    EXPECT_EQ(terceiro.Id, "");
    EXPECT_EQ(terceiro.cStat, 573);
    // References are decoded once: an escaped reference stays a reference.
    EXPECT_EQ(terceiro.xMotivo, "Rejeicao: Duplicidade de evento & outros &lt;b&gt;");
    EXPECT_EQ(terceiro.tpEvento, teCCe);
    EXPECT_EQ(terceiro.nProt, "");
    ASSERT_EQ(terceiro.chNFePend.Count(), 2u);
    EXPECT_EQ(terceiro.chNFePend[0].ChavePend, kChave65);
    EXPECT_EQ(terceiro.chNFePend[1].ChavePend, kChave55);
}

TEST(RetEventoNFe, ALoneEventAnswerIsABatchOfOne) {
    TRetEventoNFe retorno;
    ASSERT_TRUE(Ler(retorno, Fixture("retEvento-avulso.xml")));

    EXPECT_EQ(retorno.versao, "1.00");
    // A lone answer has no batch number, so idLote stays 0.
    EXPECT_EQ(retorno.idLote, 0);
    EXPECT_EQ(retorno.tpAmb, taProducao);
    EXPECT_EQ(retorno.cStat, 135);
    EXPECT_EQ(retorno.xMotivo, "Evento registrado e vinculado a NF-e");
    ASSERT_EQ(retorno.retEvento().Count(), 1u);
    const TRetInfEvento& evento = retorno.retEvento()[0].RetInfEvento;
    EXPECT_EQ(evento.cStat, retorno.cStat);
    EXPECT_EQ(evento.Id, "ID891150000099999");
    EXPECT_EQ(evento.nProt, "891150000099999");
}

TEST(RetEventoNFe, ReadsTheEventOfAnEventFile) {
    TRetEventoNFe retorno;
    ASSERT_TRUE(Ler(retorno, Fixture("procEventoNFe-epec.xml")));

    const TInfEvento& evento = retorno.InfEvento();
    // The parts are ID, the event type 110140, the 44-digit key and the sequence number in two
    // digits.
    EXPECT_EQ(evento.Id, "ID110140" + kChave55 + "01");
    EXPECT_EQ(evento.cOrgao(), 91);
    EXPECT_EQ(evento.tpAmb, taHomologacao);
    EXPECT_EQ(evento.CNPJ, kCNPJ);
    EXPECT_EQ(evento.chNFe, kChave55);
    EXPECT_EQ(evento.dhEvento, EncodeDateTime(2015, 6, 5, 10, 20, 30));
    EXPECT_EQ(evento.tpEvento, teEPECNFe);
    EXPECT_EQ(evento.nSeqEvento, 1);
    EXPECT_EQ(evento.verEvento, "1");  // read as a number

    const TDetEvento& det = evento.detEvento;
    EXPECT_EQ(det.cOrgaoAutor, 43);
    EXPECT_EQ(det.tpAutor, aeAutor2);
    EXPECT_EQ(det.verAplic, "Tarvix 1.0");
    EXPECT_EQ(det.dhEmi, EncodeDateTime(2015, 6, 5, 9, 0, 0));
    EXPECT_EQ(det.tpNF, tnSaida);
    EXPECT_EQ(det.IE, "1234567890");                                 // the author's, not the recipient's
    EXPECT_TRUE(det.xCondUso().starts_with("A Carta de Correcao"));  // an absent value stores the standard
    EXPECT_EQ(det.dest.UF, "SP");
    EXPECT_EQ(det.dest.CNPJCPF, "11144477735");
    EXPECT_EQ(det.dest.IE, "123456789012");
    // The expected amounts are given as scaled whole numbers, so no floating-point literal can
    // round them.
    EXPECT_EQ(det.vNF, Currency::FromScaled(12345000));
    EXPECT_EQ(det.vICMS, Currency::FromScaled(2100000));
    EXPECT_EQ(det.vST, Currency::FromScaled(123400));

    // The answer part of the file is read as a lone retEvento.
    EXPECT_EQ(retorno.cStat, 136);
    ASSERT_EQ(retorno.retEvento().Count(), 1u);
    EXPECT_EQ(retorno.retEvento()[0].RetInfEvento.nProt, "891150000077777");
}

TEST(RetEventoNFe, AFailedFieldEndsTheReadingAndKeepsWhatWasRead) {
    AnsiString texto = Fixture("retEnvEvento-3.xml");
    const AnsiString data = "2015-06-05T11:21:36-02:00";
    // Month 13 and day 45 exist in no calendar, so the second event's date fails; the first event
    // is already complete by then.
    texto.replace(texto.find(data), data.size(), "2015-13-45T11:21:36-02:00");

    TRetEventoNFe retorno;
    EXPECT_FALSE(Ler(retorno, texto));

    EXPECT_EQ(retorno.cStat, 128);
    // The second event is in the list although its reading broke off, and the third is not
    // reached. The reader of download answers differs: it marks a bad item and goes on.
    ASSERT_EQ(retorno.retEvento().Count(), 2u);
    EXPECT_EQ(retorno.retEvento()[0].RetInfEvento.nProt, "891150000012345");
    EXPECT_EQ(retorno.retEvento()[1].RetInfEvento.cStat, 136);  // read before the date
    EXPECT_EQ(retorno.retEvento()[1].RetInfEvento.nProt, "");   // after it
}

TEST(RetEventoNFe, BadInputNeverRaises) {
    const AnsiString completo = Fixture("retEnvEvento-3.xml");
    struct Caso {
        const char* nome;
        AnsiString texto;
        bool lido;
        std::size_t itens;
    };
    // Only complete elements count. The cut for the truncated batch falls just before the second
    // retEvento, searched for from the first end tag on, so exactly one whole event is left. In
    // the last entry the unclosed infEvento adds no item, though the batch around it still reads
    // as true.
    const std::vector<Caso> casos = {
        {"empty", "", false, 0},
        {"no answer element", "<html><body>Service Unavailable</body></html>", false, 0},
        {"only a start tag", "<retEnvEvento versao=\"1.00\"><cStat>128", false, 0},
        {"markup noise", "<<<</>>><retEvento<", false, 0},
        // Without its end tag the batch is not found; the first complete retEvento is then the answer.
        {"truncated batch", completo.substr(0, completo.find("<retEvento ", completo.find("</retEvento>"))),
         true, 1},
        {"item without end tag",
         "<retEnvEvento><cStat>128</cStat><retEvento><infEvento><cStat>135</cStat>"
         "</retEvento></retEnvEvento>",
         true, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TRetEventoNFe retorno;
        EXPECT_EQ(Ler(retorno, caso.texto), caso.lido);
        EXPECT_EQ(retorno.retEvento().Count(), caso.itens);
    }
}

}  // namespace
