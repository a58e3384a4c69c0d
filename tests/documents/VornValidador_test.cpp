/*
 * Runs tables of document strings through the CPF, CNPJ, year-month and access-key validators and
 * compares each verdict with the expected one. The key tests share one sample key, and its first
 * 43 digits also feed the check-digit function. Expectations are non-fatal, so a failing row
 * prints its text and the remaining rows still run.
 */
#include "documents/VornValidador.h"

#include <gtest/gtest.h>

namespace {

struct CasoDocumento {
    const char* texto;
    bool valido;
};

TEST(VornValidador, CPF) {
    const CasoDocumento casos[] = {
        {"111.444.777-35", true},  {"11144477735", true},
        {"111.444.777-36", false},  // second check digit wrong
        {"111.444.777-45", false},  // first check digit wrong
        {"111.111.111-11", false},  // repeated digit, though its check digits add up
        {"222.222.222-22", false}, {"00000000000", false},
        {"1114447773", false},     {"111444777350", false},
        {"111 444 777 35", false},  // only . / - are separators
        {"111.444.777-3a", false}, {"", false},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(CPFValido(caso.texto), caso.valido) << caso.texto;
}

// The all-zero number has matching check digits (zero sums give 0 and 0), so it must be turned
// down as a repeated digit. Endings 82 and 91 break the second and first check digit in turn.
TEST(VornValidador, CNPJ) {
    const CasoDocumento casos[] = {
        {"11.222.333/0001-81", true},  {"11222333000181", true},      {"11.222.333/0001-82", false},
        {"11.222.333/0001-91", false}, {"00.000.000/0000-00", false}, {"1122233300018", false},
        {"112223330001810", false},    {"11.222.333/0001 81", false}, {"", false},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(CNPJValido(caso.texto), caso.valido) << caso.texto;
}

// Laid out as 35, 1501, the 14-digit CNPJ, model 55, then the remaining fields and check digit.
// Weights 2 to 9, repeating from the right, give 450 over the first 43 digits; 450 mod 11 is 10,
// and 11 - 10 = 1.
constexpr const char* kChave = "35150111222333000181550010000000011123456781";

TEST(VornValidador, DigitoChaveAcesso) {
    int digito = -1;
    EXPECT_TRUE(DigitoChaveAcesso(AnsiString(kChave).substr(0, 43), digito));
    EXPECT_EQ(digito, 1);
    // Month 13 still gets a digit, as fields aren't checked here. Going from 01 to 13 adds 1*8 +
    // 2*7 = 22, a multiple of 11, so the digit stays 1.
    EXPECT_TRUE(DigitoChaveAcesso("3515131122233300018155001000000001112345678", digito));
    EXPECT_EQ(digito, 1);

    for (const AnsiString& errada : {AnsiString(kChave).substr(0, 42), AnsiString(kChave), AnsiString(),
                                     AnsiString("351501112223330001815500100000000111234567X")}) {
        // Reset to -1 so the 0 expected below can only come from the failing call.
        digito = -1;
        EXPECT_FALSE(DigitoChaveAcesso(errada, digito)) << errada;
        EXPECT_EQ(digito, 0) << errada;
    }
}

// Only the month has a range, 01 to 12; year 00 passes.
TEST(VornValidador, AAMM) {
    const CasoDocumento casos[] = {{"1501", true},   {"1512", true},  {"0001", true},
                                   {"1500", false},  {"1513", false}, {"150", false},
                                   {"15011", false}, {"15a1", false}, {"", false}};
    for (const auto& caso : casos)
        EXPECT_EQ(AAMMValido(caso.texto), caso.valido) << caso.texto;
}

TEST(VornValidador, ChaveAcesso) {
    // Each invalid key below carries its own correct check digit, so only the named part fails.
    const CasoDocumento casos[] = {
        {kChave, true},
        {"NFe35150111222333000181550010000000011123456781", true},
        {"3515 0111 2223 3300 0181 5500 1000 0000 0111 2345 6781", true},
        {"35.1501.11.222.333/0001-81.55.001.000000001.1.12345678-1", true},
        {"43150111222333000181650010000000011123456786", true},
        {"35150111222333000181550010000000011123456782", false},  // check digit
        {"35151311222333000181550010000000011123456781", false},  // month 13
        {"99150111222333000181550010000000011123456789", false},  // no authority 99
        {"35150111222333000182550010000000011123456783", false},  // issuer CNPJ
        {"3515011122233300018155001000000001112345678", false},   // 43 digits
        {"351501112223330001815500100000000111234567810", false},
        {"", false},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(ChaveAcessoValida(caso.texto), caso.valido) << caso.texto;
}

// The model is returned only for a fully valid key, otherwise empty. The UF is read from the
// leading digits without validation, and is 0 when there are none.
TEST(VornValidador, ModeloEUFDaChave) {
    EXPECT_EQ(ModeloDaChave(kChave), "55");
    EXPECT_EQ(ModeloDaChave("43150111222333000181650010000000011123456786"), "65");
    EXPECT_EQ(ModeloDaChave("35151311222333000181550010000000011123456781"), "");
    EXPECT_EQ(ModeloDaChave(""), "");

    EXPECT_EQ(UFDaChave(kChave), 35);
    EXPECT_EQ(UFDaChave("NFe43150111222333000181650010000000011123456786"), 43);
    EXPECT_EQ(UFDaChave("99150111222333000181550010000000011123456789"), 99);  // any number, valid or not
    EXPECT_EQ(UFDaChave("NFe"), 0);
    EXPECT_EQ(UFDaChave(""), 0);
}

}  // namespace
