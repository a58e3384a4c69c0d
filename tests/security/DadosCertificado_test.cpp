/*
 * Checks how a certificate record turns the subject and issuer names it is given into its company
 * name, CNPJ and certificate authority fields, and how the crypt class empties what it holds.
 * Control runs through the two name setters: a new name derives the fields again, while a name
 * equal to the stored one leaves them as they are, even if written by hand since. That makes the
 * order of setter calls and direct field writes matter. The tests share no state, as each builds
 * its own objects.
 */
#include <gtest/gtest.h>

#include "security/VornDFeSSL.h"

namespace {

// The name runs from after "CN=" to the colon, and the CNPJ is the 14 characters after it, kept
// only if its check digits hold. For 112223330001 the weighted sums are 102 and 120, which leave 3
// and 10 modulo 11 and so give the digits 8 and 1: 11222333000181 passes and 11222333000182 does
// not.
TEST(TDadosCertificado, SubjectNameGivesRazaoSocialAndCNPJ) {
    struct Caso {
        const char* SubjectName;
        const char* RazaoSocial;
        const char* CNPJ;
    };
    const Caso Casos[] = {
        {"CN=EMPRESA EXEMPLO LTDA:11222333000181, OU=Certificado PJ A1, O=ICP-Brasil, C=BR",
         "EMPRESA EXEMPLO LTDA", "11222333000181"},
        // Wrong check digits: the name stays, the CNPJ does not.
        {"CN=EMPRESA EXEMPLO LTDA:11222333000182, OU=Certificado PJ A1, O=ICP-Brasil", "EMPRESA EXEMPLO LTDA",
         ""},
        // No colon: the CN up to the next comma, no CNPJ.
        {"CN=FULANA DE TAL, OU=Certificado PF A3, O=ICP-Brasil", "FULANA DE TAL", ""},
        // CN last: up to the end; the name is not trimmed.
        {"C=BR, O=ICP-Brasil, CN= LOJA EXEMPLO ", " LOJA EXEMPLO ", ""},
        {"C=BR, O=ICP-Brasil, CN=LOJA EXEMPLO:11222333000181", "LOJA EXEMPLO", "11222333000181"},
        // The colon wins over an earlier comma, so a company name with a comma stays whole.
        {"CN=COMERCIO DE ALIMENTOS, BEBIDAS E CIA LTDA:11222333000181, O=ICP-Brasil",
         "COMERCIO DE ALIMENTOS, BEBIDAS E CIA LTDA", "11222333000181"},
        // A colon before the CN is not looked at.
        {"OU=AR EXEMPLO:11222333000181, CN=FULANA DE TAL, C=BR", "FULANA DE TAL", ""},
        // Fewer than 14 characters after the colon.
        {"CN=LOJA:1122233300018", "LOJA", ""},
        // Only the 14 characters after the colon count.
        {"CN=LOJA:112223330001810, O=X", "LOJA", "11222333000181"},
        {"OU=Sem nome comum, O=ICP-Brasil", "", ""},
        {"", "", ""},
    };
    // A new record for each row, so an expected empty field cannot be confused with one left over
    // from the row before.
    for (const auto& c : Casos) {
        TDadosCertificado Dados;
        Dados.SetSubjectName(c.SubjectName);
        // The full name must come back exactly as it was set, outer spaces included, whatever the
        // derivation cuts from it.
        EXPECT_EQ(Dados.SubjectName(), c.SubjectName);
        EXPECT_EQ(Dados.RazaoSocial, c.RazaoSocial) << c.SubjectName;
        EXPECT_EQ(Dados.CNPJ, c.CNPJ) << c.SubjectName;
    }
}

// The authority is the CN's value up to "RFB" or, without one, up to the next comma, and then
// trimmed. So "AC EXEMPLO RFB v5" gives "AC EXEMPLO", while "AC RAIZ EXEMPLO v2" keeps its
// version. The trimming differs from the subject's name, which keeps its spaces.
TEST(TDadosCertificado, IssuerNameGivesCertificadora) {
    struct Caso {
        const char* IssuerName;
        const char* Certificadora;
    };
    const Caso Casos[] = {
        {"CN=AC EXEMPLO RFB v5, OU=Secretaria da Receita Federal do Brasil - RFB, O=ICP-Brasil, C=BR",
         "AC EXEMPLO"},
        {"CN=AC RAIZ EXEMPLO v2, O=ICP-Brasil, C=BR", "AC RAIZ EXEMPLO v2"},
        {"C=BR, O=ICP-Brasil, CN=  AC FINAL  ", "AC FINAL"},
        // "RFB" before the CN is not looked at.
        {"OU=RFB e-CNPJ A1, CN=AC FINAL RFB v2, C=BR", "AC FINAL"},
        {"O=ICP-Brasil, C=BR", ""},
    };
    for (const auto& c : Casos) {
        TDadosCertificado Dados;
        Dados.SetIssuerName(c.IssuerName);
        EXPECT_EQ(Dados.IssuerName(), c.IssuerName);
        EXPECT_EQ(Dados.Certificadora, c.Certificadora) << c.IssuerName;
    }
}

TEST(TDadosCertificado, AssigningTheSameNameKeepsWhatABackEndFilledIn) {
    TDadosCertificado Dados;
    Dados.SetSubjectName("CN=FULANA DE TAL, O=ICP-Brasil");
    Dados.SetIssuerName("CN=AC EXEMPLO RFB v5, O=ICP-Brasil");
    // A back-end fills the CNPJ from a certificate extension.
    Dados.CNPJ = "11222333000181";
    // Differs from the "AC EXEMPLO" that the issuer name yields, so a second derivation would
    // show.
    Dados.Certificadora = "Outra";
    Dados.SetSubjectName("CN=FULANA DE TAL, O=ICP-Brasil");
    Dados.SetIssuerName("CN=AC EXEMPLO RFB v5, O=ICP-Brasil");
    // This subject has no colon, so deriving again would have emptied the CNPJ.
    EXPECT_EQ(Dados.CNPJ, "11222333000181");
    EXPECT_EQ(Dados.Certificadora, "Outra");

    // A different name does derive again. The CNPJ filled in for the previous holder has to go, or
    // it would be paired with the wrong person.
    Dados.SetSubjectName("CN=OUTRA PESSOA, O=ICP-Brasil");
    EXPECT_EQ(Dados.RazaoSocial, "OUTRA PESSOA");
    EXPECT_EQ(Dados.CNPJ, "");
}

// Every field checked below first gets a value other than its empty one, the company name, CNPJ
// and authority by way of the setters. A new field in the record needs a line in both halves of
// this test.
TEST(TDadosCertificado, ClearEmptiesEveryField) {
    TDadosCertificado Dados;
    Dados.SetSubjectName("CN=LOJA:11222333000181");
    Dados.SetIssuerName("CN=AC EXEMPLO RFB v5");
    Dados.DataVencimento = EncodeDate(2030, 1, 1);
    Dados.NumeroSerie = "0A";
    Dados.Tipo = tcA3;
    Dados.CertificadoDERBase64 = "MII=";
    Dados.Clear();
    EXPECT_EQ(Dados.SubjectName(), "");
    EXPECT_EQ(Dados.IssuerName(), "");
    EXPECT_EQ(Dados.RazaoSocial, "");
    EXPECT_EQ(Dados.CNPJ, "");
    EXPECT_EQ(Dados.Certificadora, "");
    EXPECT_EQ(Dados.DataVencimento.Value, 0.0);
    EXPECT_EQ(Dados.NumeroSerie, "");
    EXPECT_EQ(Dados.Tipo, tcDesconhecido);
    EXPECT_EQ(Dados.CertificadoDERBase64, "");
    // Derivations run again after clearing.
    Dados.SetSubjectName("CN=LOJA:11222333000181");
    // The subject is the same as before Clear. Had Clear emptied the fields but kept the stored
    // name, the setter would have seen no change and left the CNPJ empty.
    EXPECT_EQ(Dados.CNPJ, "11222333000181");
}

TEST(TListaCertificados, NovoAppendsAnEmptyRecord) {
    TListaCertificados Lista;
    Lista.Novo().NumeroSerie = "01";
    TDadosCertificado& Segundo = Lista.Novo();
    // The new record must not start as a copy of the one before it, which already holds "01".
    EXPECT_EQ(Segundo.NumeroSerie, "");
    Segundo.NumeroSerie = "02";
    ASSERT_EQ(Lista.Count(), 2u);
    // Records keep the order in which they were appended, and a write through the reference from
    // Novo lands in the list itself.
    EXPECT_EQ(Lista[0].NumeroSerie, "01");
    EXPECT_EQ(Lista[1].NumeroSerie, "02");
}

TEST(TDFeSSLCryptClass, UnloadingClearsTheRecordAndTheList) {
    TDFeSSL SSL;
    TDFeSSLCryptClass& Cripto = SSL.SSLCryptClass();
    // Loading comes first so that CertificadoLido can be seen to fall back to false; the serial
    // number and the list entry are then put in by hand to give unloading something to clear.
    Cripto.CarregarCertificado();
    Cripto.DadosCertificado().NumeroSerie = "0A";
    Cripto.ListaCertificados().Novo();
    Cripto.DescarregarCertificado();
    EXPECT_FALSE(Cripto.CertificadoLido());
    EXPECT_EQ(Cripto.DadosCertificado().NumeroSerie, "");
    EXPECT_EQ(Cripto.ListaCertificados().Count(), 0u);
}

TEST(TDFeSSLCryptClass, DadosPFXCertificadoIsTheFacadesDadosPFX) {
    TDFeSSL SSL;
    // The length is given because the data holds a zero byte: 3 + 1 + 5 = 9 characters. Built from
    // the bare literal, the string would end after "PFX" and the test would miss a cut at the
    // zero.
    SSL.SetDadosPFX(AnsiString("PFX\0BYTES", 9));
    EXPECT_EQ(SSL.SSLCryptClass().DadosPFXCertificado(), AnsiString("PFX\0BYTES", 9));
}

}  // namespace
