/*
 * Checks the conversions for document model, layout version, schema name and service layout.
 * Failures are reported in different ways: through the ok flag, an empty text, 0.0, -1 or schErro,
 * depending on the function. Schema names are tested both from the enum to its text and back from
 * several spellings, and the layout test reaches its schema names through that same text
 * conversion.
 */
#include "documents/dcxConversaoNFe.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(dcxConversaoNFe, DocumentModel) {
    bool ok = false;
    EXPECT_EQ(ModeloDFParaTexto(moNFe), "55");
    EXPECT_EQ(ModeloDFParaTexto(moNFCe), "65");
    EXPECT_EQ(ModeloDFParaTexto(static_cast<TdcxModeloDF>(2)), "");
    EXPECT_EQ(TextoParaModeloDF(ok, "65"), moNFCe);
    EXPECT_TRUE(ok);
    // An unknown model falls back to moNFe, the same value "55" stands for, so only ok tells them
    // apart. The call before left ok true, so this one has to clear it.
    EXPECT_EQ(TextoParaModeloDF(ok, "57"), moNFe);
    EXPECT_FALSE(ok);

    EXPECT_EQ(PrefixoDoModelo(moNFCe), "NFCe");
    EXPECT_EQ(PrefixoDoModelo(moNFe), "NFe");
    EXPECT_EQ(PrefixoDoModelo(static_cast<TdcxModeloDF>(7)), "NFe");
}

TEST(dcxConversaoNFe, NumberToLayoutVersion) {
    const struct {
        double numero;
        TdcxVersaoDF versao;
    } casos[] = {
        {-1, ve200},    {0, ve200},    {2.00, ve200},  {2.5, ve200},  {2.999, ve200},
        {3.00, ve300},  {3.05, ve300}, {3.099, ve300}, {3.10, ve310}, {3.5, ve310},
        {3.999, ve310}, {4.00, ve400}, {4.01, ve400},  {10, ve400},
    };
    // The rows sit on both sides of each threshold: 2.999 is still ve200 and 3.00 is ve300, 3.099
    // is ve300 and 3.10 is ve310, 3.999 is ve310 and 4.00 is ve400. Numbers below 2 also give
    // ve200, with ok true.
    for (const auto& c : casos) {
        bool ok = false;
        EXPECT_EQ(NumeroParaVersaoDF(ok, c.numero), c.versao) << c.numero;
        EXPECT_TRUE(ok) << c.numero;
    }
    // A version read from a text lands on the same boundary as the literal.
    bool ok = false;
    EXPECT_EQ(NumeroParaVersaoDF(ok, std::strtod("3.10", nullptr)), ve310);
}

TEST(dcxConversaoNFe, LayoutVersionToNumberRoundTrips) {
    const struct {
        TdcxVersaoDF versao;
        double numero;
    } casos[] = {{ve200, 2.00}, {ve300, 3.00}, {ve310, 3.10}, {ve400, 4.00}};
    for (const auto& c : casos) {
        EXPECT_DOUBLE_EQ(VersaoDFParaNumero(c.versao), c.numero) << c.versao;
        bool ok = false;
        EXPECT_EQ(NumeroParaVersaoDF(ok, VersaoDFParaNumero(c.versao)), c.versao);
    }
    // The 0.0 for an unknown version does not survive a trip back: NumeroParaVersaoDF turns 0 into
    // ve200 and reports ok.
    EXPECT_EQ(VersaoDFParaNumero(static_cast<TdcxVersaoDF>(4)), 0.0);
}

TEST(dcxConversaoNFe, SchemaText) {
    EXPECT_EQ(SchemaParaTexto(schenvEvento), "envEvento");
    EXPECT_EQ(SchemaParaTexto(schdownloadNFe), "downloadNFe");
    EXPECT_EQ(SchemaParaTexto(schErro), "Erro");
    EXPECT_EQ(SchemaParaTexto(static_cast<TSchemaNFe>(-1)), "");
    EXPECT_EQ(SchemaParaTexto(static_cast<TSchemaNFe>(scheventoEPEC + 1)), "");
}

TEST(dcxConversaoNFe, EverySchemaIsFoundByItsTextOrFileStem) {
    // The loop needs schErro to stay the first member and scheventoEPEC the last, with no gaps
    // between them.
    for (int v = schErro; v <= scheventoEPEC; ++v) {
        const auto schema = static_cast<TSchemaNFe>(v);
        const AnsiString texto = SchemaParaTexto(schema);
        AnsiString maiusculas = texto;
        for (char& c : maiusculas)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        // For envEvento the five spellings are envEvento, envEvento_v1.00, envEvento_v4.00_x,
        // schenvEvento and ENVEVENTO. The version suffix, the sch prefix and letter case must not
        // matter.
        for (const AnsiString& nome :
             {texto, texto + "_v1.00", texto + "_v4.00_x", "sch" + texto, maiusculas})
            EXPECT_EQ(TextoParaSchema(nome), schema) << nome;
    }
}

TEST(dcxConversaoNFe, UnknownSchemaNamesGiveMinusOne) {
    // These are near misses: a bare prefix or suffix, one letter too many, a file extension, or a
    // hyphen where the version needs an underscore.
    for (const char* nome :
         {"", "_v1.00", "sch", "envEventos", "envEvento.xsd", "xenvEvento_v1.00", "Nfe-v3.10"})
        EXPECT_EQ(TextoParaSchema(nome), -1) << nome;
}

TEST(dcxConversaoNFe, SchemaOfEachServiceLayout) {
    const struct {
        TLayoutServico layout;
        const char* nomeSchema;
    } casos[] = {
        {loRecepcao, "Nfe"},
        {loRetRecepcao, "consReciNFe"},
        {loCancelamento, "cancNFe"},
        {loInutilizacao, "InutNFe"},
        {loConsulta, "consSitNFe"},
        {loStatusServico, "consStatServ"},
        {loConsultaCadastro, "consCad"},
        {loEventoExtra, "envEvento"},
        {loEvento, "envEvento"},
        {loEventoAN, "envEvento"},
        {loConsultaDest, "consNFeDest"},
        {loDownload, "downloadNFe"},
        {loAutorizacao, "Nfe"},
        {loRetAutorizacao, "retEnviNFe"},
        {loAdministrarCSC, "admCscNFCe"},
        {loDistribuicaoDFe, "distDFeInt"},
        {loEventoEPECNFCe, "eventoEPEC"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(SchemaParaTexto(LayoutParaSchema(c.layout)), c.nomeSchema) << c.layout;
    // The table above lists 17 layouts, so 17 and -1 stand for ordinals beyond either end. The
    // answer is schErro, not the -1 that TextoParaSchema gives.
    EXPECT_EQ(LayoutParaSchema(static_cast<TLayoutServico>(17)), schErro);
    EXPECT_EQ(LayoutParaSchema(static_cast<TLayoutServico>(-1)), schErro);
}
