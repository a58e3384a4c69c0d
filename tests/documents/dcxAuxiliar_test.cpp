/*
 * Pins the lookup between numeric state codes and two-letter siglas in both directions. A table of
 * 27 pairs is checked first, then a sweep over a range of codes checks that no further state turns
 * up. The other tests hold the exceptions: 90 and 91 are valid codes with no state sigla, EX is a
 * valid sigla with no code, and unknown input gives an empty text or 0.
 */
#include "documents/dcxAuxiliar.h"

#include <gtest/gtest.h>

#include <set>

TEST(dcxAuxiliar, StateCodesAndSiglasMapBothWays) {
    const struct {
        int codigo;
        const char* sigla;
    } casos[] = {
        {12, "AC"}, {27, "AL"}, {16, "AP"}, {13, "AM"}, {29, "BA"}, {23, "CE"}, {53, "DF"},
        {32, "ES"}, {52, "GO"}, {21, "MA"}, {51, "MT"}, {50, "MS"}, {31, "MG"}, {15, "PA"},
        {25, "PB"}, {41, "PR"}, {26, "PE"}, {22, "PI"}, {33, "RJ"}, {24, "RN"}, {43, "RS"},
        {11, "RO"}, {14, "RR"}, {42, "SC"}, {35, "SP"}, {28, "SE"}, {17, "TO"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(SiglaDaUF(c.codigo), c.sigla) << c.codigo;
        EXPECT_EQ(SiglaDoOrgao(c.codigo), c.sigla) << c.codigo;
        EXPECT_EQ(CodigoDaUF(c.sigla), c.codigo) << c.sigla;
    }
}

TEST(dcxAuxiliar, EveryStateCodeRoundTripsAndThereAreExactly27) {
    std::set<AnsiString> siglas;
    // Codes without a sigla are skipped, and the set drops repeats, so two codes sharing one sigla
    // would leave fewer than 27 entries.
    for (int codigo = -1; codigo <= 100; ++codigo) {
        const AnsiString sigla = SiglaDaUF(codigo);
        if (sigla.empty())
            continue;
        EXPECT_EQ(CodigoDaUF(sigla), codigo) << sigla;
        EXPECT_TRUE(CodigoUFValido(codigo)) << codigo;
        EXPECT_TRUE(SiglaUFValida(sigla)) << sigla;
        siglas.insert(sigla);
    }
    EXPECT_EQ(siglas.size(), 27u);
}

TEST(dcxAuxiliar, NationalAuthoritiesAreValidCodesThatSignAsDF) {
    for (int codigo : {90, 91}) {
        EXPECT_TRUE(CodigoUFValido(codigo)) << codigo;
        EXPECT_EQ(SiglaDoOrgao(codigo), "DF") << codigo;
        EXPECT_EQ(SiglaDaUF(codigo), "") << codigo;
    }
}

TEST(dcxAuxiliar, UnknownCodesGiveNoSigla) {
    // 143 and -43 would pass as 43 (RS) if the lookup kept just the last two digits or dropped the
    // sign.
    for (int codigo : {0, -43, 10, 19, 44, 89, 92, 99, 143}) {
        EXPECT_FALSE(CodigoUFValido(codigo)) << codigo;
        EXPECT_EQ(SiglaDaUF(codigo), "") << codigo;
        EXPECT_EQ(SiglaDoOrgao(codigo), "") << codigo;
    }
}

TEST(dcxAuxiliar, AbroadIsAValidSiglaWithoutCode) {
    EXPECT_TRUE(SiglaUFValida("EX"));
    // 0 is also the answer for an unknown sigla, so SiglaUFValida is what tells the two apart.
    EXPECT_EQ(CodigoDaUF("EX"), 0);
}

TEST(dcxAuxiliar, UnknownSiglasAreInvalid) {
    // Dotted and partial values must not slip through as pieces of a list of siglas.
    for (const char* sigla : {"", "XX", "R", "RSS", "AC.AL", ".", "AN", "SVRS"}) {
        EXPECT_FALSE(SiglaUFValida(sigla)) << sigla;
        EXPECT_EQ(CodigoDaUF(sigla), 0) << sigla;
    }
}
