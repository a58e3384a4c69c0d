/*
 * Checks the code tables that turn enum members into the short codes used in documents, and back.
 * Nine tables are wrapped in one common form so that the same three tests can run over them: round
 * trip, values out of range and unknown codes. Event types get a fuller table with code, short
 * name and description. The last test runs the generic lookup on a small table of its own, where
 * duplicates and accented bytes can be controlled.
 */
#include "documents/dcxConversao.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>
#include <string_view>

#include "documents/VornDFeException.h"
#include "documents/dcxTabelaCodigos.h"

namespace {

// One code table seen through its two conversions, with the ordinals widened to int.
struct Tabela {
    const char* nome;
    // Ordinals from 0 to membros - 1 must have a code, and membros itself must have none. Change
    // it together with the enum.
    int membros;
    std::function<AnsiString(int)> paraTexto;
    std::function<int(bool&, const AnsiString&)> paraValor;
};

// T is deduced from both function pointers, so pairing conversions of two different enums does not
// compile.
template <typename T>
Tabela Descrever(const char* nome, int membros, AnsiString (*paraTexto)(T),
                 T (*paraValor)(bool&, const AnsiString&)) {
    return {nome, membros, [=](int v) { return paraTexto(static_cast<T>(v)); },
            [=](bool& ok, const AnsiString& t) { return static_cast<int>(paraValor(ok, t)); }};
}

// A table added here is picked up by the three loops below without further changes.
const std::array kTabelas{
    Descrever("TipoAmbiente", 2, TipoAmbienteParaTexto, TextoParaTipoAmbiente),
    Descrever("TpEvento", 34, TpEventoParaTexto, TextoParaTpEvento),
    Descrever("TipoEmissao", 9, TipoEmissaoParaTexto, TextoParaTipoEmissao),
    Descrever("TipoNFe", 2, TipoNFeParaTexto, TextoParaTipoNFe),
    Descrever("AutorEvento", 6, AutorEventoParaTexto, TextoParaAutorEvento),
    Descrever("IndicadorNFe", 3, IndicadorNFeParaTexto, TextoParaIndicadorNFe),
    Descrever("IndicadorEmissor", 2, IndicadorEmissorParaTexto, TextoParaIndicadorEmissor),
    Descrever("IndicadorContinuacao", 2, IndicadorContinuacaoParaTexto, TextoParaIndicadorContinuacao),
};

}  // namespace

TEST(dcxConversao, EveryMemberOfEveryTableRoundTripsThroughItsCode) {
    for (const Tabela& t : kTabelas) {
        for (int v = 0; v < t.membros; ++v) {
            const AnsiString codigo = t.paraTexto(v);
            EXPECT_FALSE(codigo.empty()) << t.nome << " " << v;
            // Starts false, so the true expected below has to come from the conversion.
            bool ok = false;
            EXPECT_EQ(t.paraValor(ok, codigo), v) << t.nome << " " << codigo;
            EXPECT_TRUE(ok) << t.nome << " " << codigo;
        }
    }
}

TEST(dcxConversao, ValuesOutsideATableGiveAnEmptyCode) {
    for (const Tabela& t : kTabelas) {
        // The first ordinal past the table. If an enum gains a member with a code but the count in
        // kTabelas stays the same, this line fails.
        EXPECT_EQ(t.paraTexto(t.membros), "") << t.nome;
        EXPECT_EQ(t.paraTexto(-1), "") << t.nome;
    }
}

TEST(dcxConversao, UnknownCodesGiveTheFirstMemberAndNotOk) {
    for (const Tabela& t : kTabelas) {
        for (const char* texto : {"", "x", "4", "12", "210201", "0000000"}) {
            // Starts true, the opposite of the expected result, so a conversion that leaves ok
            // untouched is caught.
            bool ok = true;
            const int v = t.paraValor(ok, texto);
            // A code that the table does hold ("4" for the emission form) is not unknown.
            if (t.paraTexto(v) == texto)
                continue;
            // Example: "12" is no environment code, so the result is member 0 with ok false.
            // Member 0 is also a real value, which is why callers must look at ok.
            EXPECT_EQ(v, 0) << t.nome << " '" << texto << "'";
            EXPECT_FALSE(ok) << t.nome << " '" << texto << "'";
        }
    }
}

TEST(dcxConversao, CodesOnTheWorkflow) {
    bool ok = false;
    EXPECT_EQ(TextoParaTipoAmbiente(ok, "2"), taHomologacao);
    EXPECT_TRUE(ok);
    // The fallback for a bad environment code is production, so using the value without testing ok
    // would select the live environment.
    EXPECT_EQ(TextoParaTipoAmbiente(ok, "3"), taProducao);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TipoAmbienteParaTexto(taProducao), "1");

    EXPECT_EQ(TpEventoParaTexto(teManifDestConfirmacao), "210200");
    EXPECT_EQ(TextoParaTpEvento(ok, "210210"), teManifDestCiencia);
    // Two event types share the short name EPEC but have separate codes: 110140 is teEPECNFe and
    // 110113 is teEPEC.
    EXPECT_EQ(TextoParaTpEvento(ok, "110140"), teEPECNFe);
    EXPECT_EQ(TextoParaTpEvento(ok, "110113"), teEPEC);
    // Six zeros are a real event code, while the seven zeros tried in the test above are not. The
    // code must be compared as text, since both would be the number 0.
    EXPECT_EQ(TextoParaTpEvento(ok, "000000"), teCTeAutorizado);
    EXPECT_EQ(TextoParaTpEvento(ok, "310610"), teMDFeAutorizado2);
    EXPECT_TRUE(ok);

    EXPECT_EQ(TipoEmissaoParaTexto(teNormal), "1");
    EXPECT_EQ(TipoEmissaoParaTexto(teOffLine), "9");
    EXPECT_EQ(AutorEventoParaTexto(aeAutor5), "5");
    EXPECT_EQ(TextoParaAutorEvento(ok, "9"), aeAutor9);
    // "4" falls in a gap between the author codes, so a code cannot be worked out from the
    // ordinal. It gives the first member and clears ok.
    EXPECT_EQ(TextoParaAutorEvento(ok, "4"), aeAutor1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TipoNFeParaTexto(tnEntrada), "0");
    EXPECT_EQ(IndicadorNFeParaTexto(inSemManifestacaoSemCiencia), "2");
    EXPECT_EQ(TextoParaIndicadorContinuacao(ok, "1"), icPossuiMaisDocumentos);
}

TEST(dcxConversao, EveryEventTypeReadsAndWritesItsCode) {
    // Short names name folders and descriptions are signed into the event, so every letter counts.
    const struct {
        TdcxTpEvento evento;
        const char* codigo;
        const char* nomeCurto;
        const char* descricao;  // nullptr: the type has none
    } casos[] = {
        {teCCe, "110110", "CCe", "Carta de Correcao"},
        {teCancelamento, "110111", "Cancelamento", "Cancelamento"},
        {teManifDestConfirmacao, "210200", "Confirmacao", "Confirmacao da Operacao"},
        {teManifDestCiencia, "210210", "Ciencia", "Ciencia da Operacao"},
        {teManifDestDesconhecimento, "210220", "Desconhecimento", "Desconhecimento da Operacao"},
        {teManifDestOperNaoRealizada, "210240", "NaoRealizada", "Operacao nao Realizada"},
        {teEncerramento, "110112", "Encerramento", "Encerramento"},
        {teEPEC, "110113", "EPEC", "EPEC"},
        {teInclusaoCondutor, "110114", "IncCondutor", "Inclusao Condutor"},
        {teMultiModal, "110160", "Multimodal", "Registro Multimodal"},
        {teRegistroPassagem, "310620", "RegPassagem", "Registro de Passagem"},
        {teRegistroPassagemBRId, "510620", "RegPassagemBRId", "Registro de Passagem BRId"},
        {teEPECNFe, "110140", "EPEC", "EPEC"},
        {teRegistroCTe, "610600", "RegCTe", "CT-e Autorizado para NF-e"},
        {teRegistroPassagemNFeCancelado, "610501", "RegPassagemNFeCancelado",
         "Registro de Passagem para NF-e Cancelado"},
        {teRegistroPassagemNFeRFID, "610550", "RegPassagemNFeRFID", "Registro de Passagem para NF-e RFID"},
        {teCTeCancelado, "610601", "CTeCancelado", "CT-e Cancelado"},
        {teMDFeCancelado, "610611", "MDFeCancelado", "MDF-e Cancelado"},
        {teVistoriaSuframa, "990900", "VistoriaSuframa", "Vistoria SUFRAMA"},
        {tePedProrrog1, "111500", "PedProrrog1", "Pedido de Prorrogacao"},
        {tePedProrrog2, "111501", "PedProrrog2", "Pedido de Prorrogacao"},
        {teCanPedProrrog1, "111502", "CanPedProrrog1", "Cancelamento de Pedido de Prorrogacao"},
        {teCanPedProrrog2, "111503", "CanPedProrrog2", "Cancelamento de Pedido de Prorrogacao"},
        {teEventoFiscoPP1, "411500", "EventoFiscoPP1", "Evento Fisco"},
        {teEventoFiscoPP2, "411501", "EventoFiscoPP2", "Evento Fisco"},
        {teEventoFiscoCPP1, "411502", "EventoFiscoCPP1", "Evento Fisco"},
        {teEventoFiscoCPP2, "411503", "EventoFiscoCPP2", "Evento Fisco"},
        {teRegistroPassagemNFe, "610500", "RegPassagemNFe", "Registro de Passagem NF-e"},
        {teConfInternalizacao, "990910", "ConfInternalizacao",
         "Confirmacao de Internalizacao da Mercadoria na SUFRAMA"},
        {teCTeAutorizado, "000000", "CTeAutorizado", "CT-e Autorizado"},
        {teMDFeAutorizado, "610610", "MDFeAutorizado", "MDF-e Autorizado"},
        {tePrestDesacordo, "610110", "PrestDesacordo", nullptr},
        {teGTV, "110170", "GTV", nullptr},
        {teMDFeAutorizado2, "310610", "", "MDF-e Autorizado"},
    };
    // With teMDFeAutorizado2 at ordinal 33 the table needs 34 rows. A member inserted before it
    // without a row stops the build; one appended after it is not noticed here, but the tests that
    // cast 34 would meet it.
    static_assert(std::size(casos) == teMDFeAutorizado2 + 1);
    for (const auto& c : casos) {
        EXPECT_EQ(TpEventoParaTexto(c.evento), c.codigo) << c.evento;
        bool ok = false;
        EXPECT_EQ(TextoParaTpEvento(ok, c.codigo), c.evento) << c.codigo;
        EXPECT_TRUE(ok) << c.codigo;
        // Short names are not unique (teEPEC and teEPECNFe both give EPEC) and one is empty, so a
        // name cannot be turned back into its type.
        EXPECT_EQ(TpEventoParaNomeCurto(c.evento), c.nomeCurto) << c.evento;
        // A type without a description still has a code and a short name; only asking for the
        // description raises.
        if (c.descricao)
            EXPECT_EQ(TpEventoParaDescricao(c.evento), c.descricao) << c.evento;
        else
            EXPECT_THROW(TpEventoParaDescricao(c.evento), EventoException) << c.evento;
    }
}

TEST(dcxConversao, EventShortNames) {
    const struct {
        TdcxTpEvento evento;
        const char* nome;
    } casos[] = {
        {teManifDestConfirmacao, "Confirmacao"},
        {teCancelamento, "Cancelamento"},
        {teManifDestOperNaoRealizada, "NaoRealizada"},
        {teEPEC, "EPEC"},
        {teEPECNFe, "EPEC"},
        {tePrestDesacordo, "PrestDesacordo"},
        {teMDFeAutorizado2, ""},
        {static_cast<TdcxTpEvento>(34), ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TpEventoParaNomeCurto(c.evento), c.nome) << c.evento;
}

TEST(dcxConversao, EventDescriptions) {
    EXPECT_EQ(TpEventoParaDescricao(teManifDestConfirmacao), "Confirmacao da Operacao");
    EXPECT_EQ(TpEventoParaDescricao(teCCe), "Carta de Correcao");
    EXPECT_EQ(TpEventoParaDescricao(teMDFeAutorizado2), "MDF-e Autorizado");
    for (int v = teCCe; v <= teMDFeAutorizado2; ++v) {
        const auto evento = static_cast<TdcxTpEvento>(v);
        // These two raise instead of returning a text; the next test covers them.
        if (evento == tePrestDesacordo || evento == teGTV)
            continue;
        EXPECT_FALSE(TpEventoParaDescricao(evento).empty()) << v;
    }
}

TEST(dcxConversao, EventsWithoutDescriptionRaise) {
    for (TdcxTpEvento evento : {tePrestDesacordo, teGTV, static_cast<TdcxTpEvento>(34)}) {
        try {
            TpEventoParaDescricao(evento);
            // Reached only when the call returns normally. Without this line a missing exception
            // would pass unnoticed, and the loop still goes on to the next type.
            ADD_FAILURE() << "no exception for " << evento;
        } catch (const EventoException& e) {
            EXPECT_EQ(e.what(), A("Descrição do Evento não Implementado!"));
        }
    }
}

namespace {

// Each member's ordinal is its index in kCores, so both lists must keep the same order. "BR" and
// "br" differ only in case, which makes them duplicates for a lookup that ignores it.
enum Cor { cPreto, cBranco, cOutroBranco, cCinza };
constexpr std::array<std::string_view, 4> kCores{"pt", "BR", "br", "cz"};

}  // namespace

TEST(dcxConversao, LookupIgnoresCaseAndPicksLastOrFirstMatch) {
    bool ok = false;
    // "Br" matches index 1 and index 2. The default keeps the last match, 2 (cOutroBranco), while
    // Coincidencia::Primeira below stops at 1 (cBranco).
    EXPECT_EQ(dcx::CodigoParaValor<Cor>(ok, "Br", kCores), cOutroBranco);
    EXPECT_TRUE(ok);
    EXPECT_EQ(dcx::CodigoParaValor<Cor>(ok, "bR", kCores, dcx::Coincidencia::Primeira), cBranco);
    EXPECT_TRUE(ok);
    EXPECT_EQ(dcx::CodigoParaValor<Cor>(ok, "PT", kCores), cPreto);
    EXPECT_TRUE(ok);
    // "b" is only the start of two codes. A match needs the whole code, so this is a miss: first
    // member, ok false.
    EXPECT_EQ(dcx::CodigoParaValor<Cor>(ok, "b", kCores), cPreto);
    EXPECT_FALSE(ok);
    // Only ASCII letters fold: an accented byte must match itself alone.
    constexpr std::array<std::string_view, 2> acentuados{
        "\xE7"
        "a",
        "\xC7"};
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter A would become part of it. Only that A is folded to match entry 0.
    EXPECT_EQ(dcx::CodigoParaValor<Cor>(ok,
                                        "\xE7"
                                        "A",
                                        acentuados),
              cPreto);
    EXPECT_TRUE(ok);
    // Entry 1 is the byte C7, the Latin-1 capital of E7, and must not match. cPreto here is the
    // fallback for a miss, as the ok check shows.
    EXPECT_EQ(dcx::CodigoParaValor<Cor>(ok, "\xE7", acentuados), cPreto);
    EXPECT_FALSE(ok);
}
