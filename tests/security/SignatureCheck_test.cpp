// Signatures as an attacker would bring them, through both verifying back-ends, with the xmlsec1 tool
// as a second opinion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "documents/VornUtil.h"
#include "platform/StrUtils.h"
#include "security/VornDFeSSL.h"
#include "security/VornDFeUtil.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"
#include "support/XmlSecTestSigner.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TestPkiFile;

const std::string kNsNFe = "http://www.portalfiscal.inf.br/nfe";
// Made of "ID", the event type 210200, the 44 digits of chNFe and the sequence number as 01,
// matching the values InfEvento writes.
const std::string kId = "ID2102004315061234567800019555001000001234112345678901";
const std::string kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const std::string kRsaMd5 = "http://www.w3.org/2001/04/xmldsig-more#rsa-md5";

// UTC with its offset spelled out, 25 characters plus the terminator. The resolution is one
// second, so two calls may give different texts, and an event that must match a signed one has to
// be copied from it.
std::string Agora() {
    const std::time_t T = std::time(nullptr);
    std::tm Partes{};
    gmtime_r(&T, &Partes);
    char Texto[40];
    std::strftime(Texto, sizeof Texto, "%Y-%m-%dT%H:%M:%S+00:00", &Partes);
    return Texto;
}

// detEvento has an Id of its own, so a reference to "#DET1" resolves to an element that exists but
// is not the one meant. A tpAmb other than the default gives a forged event that differs in
// content under the same Id.
std::string InfEvento(const std::string& Id, const std::string& tpAmb = "1") {
    return "<infEvento Id=\"" + Id + "\"><cOrgao>91</cOrgao><tpAmb>" + tpAmb +
           "</tpAmb><CNPJ>48730561000172</CNPJ><chNFe>43150612345678000195550010000012341123456789</chNFe>"
           "<dhEvento>" +
           Agora() +
           "</dhEvento><tpEvento>210200</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
           "<detEvento versao=\"1.00\" Id=\"DET1\"><descEvento>Confirmacao da "
           "Operacao</descEvento></detEvento>"
           "</infEvento>";
}

// The default namespace is declared here and inherited by infEvento and the signature placed
// inside.
std::string Evento(const std::string& Interior) {
    return "<evento xmlns=\"" + kNsNFe + "\" versao=\"1.00\">" + Interior + "</evento>";
}

// A facade whose signer is the back-end under test; the test chain is the only trust.
struct TFachada {
    // The company's certificate is the default signer; rows about another signer pass their own
    // PFX, which must open with the same password.
    TFachada(TSSLCryptLib Cripto, TSSLXmlSignLib Assinador,
             const fs::path& Pfx = TestPkiFile("company.p12")) {
        SSL.SetSSLCryptLib(Cripto);
        SSL.SetArquivoPFX(Pfx.string());
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        SSL.SetNameSpaceURI(kNsNFe);
        SSL.SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
        SSL.SetSSLXmlSignLib(Assinador);
    }
    TDFeSSL SSL;
};

// The folder name carries the process id, so test processes running at once do not overwrite each
// other's files. It is static because the certificate made in it serves the whole suite.
class SignatureCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Pasta = fs::path(testing::TempDir()) / ("signature-check-" + std::to_string(::getpid()));
        fs::create_directories(Pasta);
        // A signer of the attacker's own, with the company's CNPJ in its name.
        const std::string Comando =
            "cd '" + Pasta.string() +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 "
            "-subj '/CN=EMPRESA DE TESTE LTDA:48730561000172' 2>/dev/null && openssl pkcs12 -export "
            "-inkey self.key -in self.pem -passout pass:1234 -out self.p12";
        // The commands are chained with &&, so a failure in any of them gives a nonzero status and
        // stops the suite here. The export password has to equal kTestPkiPassword, since TFachada
        // opens this file with it.
        ASSERT_EQ(std::system(Comando.c_str()), 0);
    }
    static void TearDownTestSuite() {
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code Ignorado;
        fs::remove_all(Pasta, Ignorado);
    }

    // Signed by the xmlsec1 tool with the company's key: signatures our signers would never make.
    std::string AssinadoPeloXmlsec1(const std::string& Modelo) {
        // The file names are fixed, so each call overwrites the last one's files. That works
        // because the result is read before the function returns.
        const fs::path Entrada = Pasta / "template.xml";
        const fs::path Saida = Pasta / "signed.xml";
        // The temporary stream is closed at the end of this statement, so the template is fully on
        // disk before the tool starts.
        std::ofstream(Entrada, std::ios::binary) << Modelo;
        std::string Mensagens;
        // Without a schema the tool does not know that "Id" is an identifier. Both elements are
        // registered, otherwise "#DET1" would not resolve and the tool could not sign the rows
        // that point there.
        EXPECT_TRUE(testsupport::Xmlsec1("--sign --id-attr:Id " + kNsNFe + ":infEvento --id-attr:Id " +
                                             kNsNFe + ":detEvento --privkey-pem '" +
                                             TestPkiFile("company.key").string() + "," +
                                             TestPkiFile("company.pem").string() + "' --output '" +
                                             Saida.string() + "' '" + Entrada.string() + "'",
                                         Mensagens))
            << Mensagens;
        const std::string Assinado = testsupport::LerArquivo(Saida);
        // Drops the XML declaration written by the tool, leaving the element alone like the other
        // documents in the table.
        return Assinado.substr(Assinado.find("?>") + 2);
    }

    // Starts from the template for a normal signature and changes only the algorithm and the
    // references, so a row differs from a good signature in just the point it is about.
    static std::string Modelo(const std::string& Referencias, const std::string& Metodo = kRsaSha1) {
        std::string Texto = MontarModeloAssinatura(kId, true, "");
        Texto = StringReplaceAll(Texto, kRsaSha1, Metodo);
        // The cut from the first reference to the end of SignedInfo is one whole reference, used
        // below as the pattern for each URI.
        const auto Inicio = Texto.find("<Reference ");
        const auto Fim = Texto.find("</SignedInfo>");
        const std::string Referencia = Texto.substr(Inicio, Fim - Inicio);
        // One reference per URI; the URIs are separated by '|'.
        std::string Todas;
        // For "#ID…|#DET1" the first pass takes the text up to the bar and the second, finding no
        // other bar, takes the rest and ends the loop. The test stands at the end so that an empty
        // string still gives one reference, with URI="", as the empty URI row needs.
        std::size_t p = 0;
        do {
            const auto q = Referencias.find('|', p);
            const std::string Uri = Referencias.substr(p, q == std::string::npos ? q : q - p);
            Todas += StringReplaceAll(Referencia, "URI=\"#" + kId + "\"", "URI=\"" + Uri + "\"");
            p = q == std::string::npos ? q : q + 1;
        } while (p != std::string::npos);
        return Texto.substr(0, Inicio) + Todas + Texto.substr(Fim);
    }

    // 12 is the length of "</Signature>". The cut goes from the first opening tag to the last
    // closing tag, so it yields a single signature only for a document that holds one.
    static std::string Assinatura(const std::string& Assinado) {
        const auto Inicio = Assinado.find("<Signature");
        const auto Fim = Assinado.rfind("</Signature>") + 12;
        return Assinado.substr(Inicio, Fim - Inicio);
    }

    static inline fs::path Pasta;
};

TEST_F(SignatureCheck, EachAttackIsRefusedWithItsReasonByBothBackEnds) {
    TFachada PelaEmpresa(cryOpenSSL, xsXmlSec);
    TFachada PelaJanela(cryWinCrypt, xsMsXml);
    const std::string Valido = PelaEmpresa.SSL.Assinar(Evento(InfEvento(kId)), "evento", "infEvento");
    const std::string ValidoPelaJanela =
        PelaJanela.SSL.Assinar(Evento(InfEvento(kId)), "evento", "infEvento");
    // The event is built alike for each signer, so what sets these rows apart is the certificate
    // and whether its chain and validity hold.
    const auto AssinadoCom = [](const fs::path& Pfx) {
        TFachada Fachada(cryOpenSSL, xsXmlSec, Pfx);
        return Fachada.SSL.Assinar(Evento(InfEvento(kId)), "evento", "infEvento");
    };
    // The very element signed above: a new one could carry another second in dhEvento.
    const std::string Original = Valido.substr(Valido.find("<infEvento"),
                                               Valido.find("</infEvento>") + 12 - Valido.find("<infEvento"));
    // Same Id as the signed event but tpAmb 2, so the reference fits two elements with different
    // contents.
    const std::string Falso = InfEvento(kId, "2");
    const std::string AssinaturaValida = Assinatura(Valido);

    struct Caso {
        const char* Nome;
        std::string Xml;
        std::string Motivo;  // empty: verifies
        // The tool cannot know which element is meant nor forbid an algorithm it supports.
        bool Xmlsec1Aceita = false;
    };
    // A second infEvento does not by itself spoil a document: inside retEvento with its own Id the
    // event still verifies, while two side by side in one evento are refused as repeated. The
    // altered row changes tpAmb after signing, so the digest no longer matches. The last wrapping
    // row leaves the signed element untouched, which is why the tool accepts it.
    const Caso Casos[] = {
        {"company signature, xmlsec signer", Valido, ""},
        {"company signature, window's signer", ValidoPelaJanela, ""},
        {"event inside its distribution file",
         "<procEventoNFe xmlns=\"" + kNsNFe + "\" versao=\"1.00\">" + Valido +
             "<retEvento versao=\"1.00\"><infEvento Id=\"ID9\"><cStat>135</cStat></infEvento></retEvento>"
             "</procEventoNFe>",
         ""},
        {"self-signed signer", AssinadoCom(Pasta / "self.p12"), "autoassinado"},
        {"signer from an unknown CA", AssinadoCom(TestPkiFile("untrusted.p12")), "autoridade desconhecida"},
        {"expired signer", AssinadoCom(TestPkiFile("expired.p12")), "fora da validade na data da assinatura"},
        {"altered content", StringReplaceAll(Valido, "<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>"),
         "Assinatura é inválida"},
        {"reference to another element", AssinadoPeloXmlsec1(Evento(Original + Modelo("#DET1"))),
         "aponta para outro elemento"},
        {"two references", AssinadoPeloXmlsec1(Evento(Original + Modelo("#" + kId + "|#DET1"))),
         "exatamente uma referência (tem 2)"},
        {"external URI", StringReplaceAll(Valido, "URI=\"#" + kId + "\"", "URI=\"file:///etc/hostname\""),
         "referência externa"},
        {"empty URI", AssinadoPeloXmlsec1(Evento(Original + Modelo(""))), "referência vazia"},
        {"rsa-md5", AssinadoPeloXmlsec1(Evento(Original + Modelo("#" + kId, kRsaMd5))),
         "algoritmo de assinatura não permitido", true},
        {"duplicate Id",
         "<procEventoNFe xmlns=\"" + kNsNFe + "\" versao=\"1.00\">" + Valido + "<retEvento versao=\"1.00\">" +
             InfEvento(kId) + "</retEvento></procEventoNFe>",
         "aparece 2 vezes"},
        {"wrapping: unsigned first element with the signed one's Id",
         Evento(Falso + StringReplaceAll(AssinaturaValida, "</KeyInfo>",
                                         "</KeyInfo><Object>" + Original + "</Object>")),
         "aparece 2 vezes"},
        {"wrapping: unsigned first element beside the signed one",
         Evento(InfEvento("ID9", "2") + Original + AssinaturaValida), "repetido", true},
    };
    // In the same order as the facades in the loop below, because a counter picks the name.
    const char* Verificadores[] = {"xmlsec", "MSXML stand-in"};
    TFachada PorXmlSec(cryOpenSSL, xsXmlSec);
    TFachada PorMsXml(cryWinCrypt, xsMsXml);
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.Nome);
        // Every row must carry a signature, or a refusal could come merely from its absence.
        ASSERT_NE(C.Xml.find("<Signature"), std::string::npos) << C.Xml;
        int i = 0;
        for (TFachada* Fachada : {&PorXmlSec, &PorMsXml}) {
            SCOPED_TRACE(Verificadores[i++]);
            // Starts with text so that a successful check has to clear it; a failing one must
            // replace it with the expected reason.
            AnsiString Erro = "stale";
            const bool Ok =
                Fachada->SSL.SSLXmlSignClass().ValidarAssinatura(C.Xml, Erro, "infEvento", "", "");
            EXPECT_EQ(Ok, C.Motivo.empty()) << Erro;
            if (C.Motivo.empty()) {
                EXPECT_EQ(Erro, "");
            } else {
                // Only a fragment is searched for, enough to show that the refusal came from the
                // intended check and not from an earlier one.
                EXPECT_NE(Erro.find(A(C.Motivo)), AnsiString::npos) << Erro;
            }
        }
        std::string Saida;
        // The tool must accept exactly the valid rows and those flagged for it. For rsa-md5 the
        // reason is filled and the flag is true, so it has to accept what both back-ends refuse.
        EXPECT_EQ(testsupport::VerificadoPeloXmlsec1(C.Xml, kNsNFe + ":infEvento", Saida),
                  C.Motivo.empty() || C.Xmlsec1Aceita)
            << Saida;
    }
}

// A nfeProc holds two signatures: each back-end judges the one of the element meant, not the first.
TEST_F(SignatureCheck, TheLocalServersInvoiceVerifiesOnBothSignaturesByBothBackEnds) {
    const fs::path Servidas = Pasta / "invoices";
    const std::vector<std::string> Chaves =
        testsupport::MakeTestInvoices(Servidas, "11222333000181", std::string(testsupport::kTestPkiCNPJ), 1);
    // Stops here if no invoice was made, since the next line reads the first key.
    ASSERT_EQ(Chaves.size(), 1u);
    const std::string Nota = testsupport::LerArquivo(Servidas / (Chaves[0] + "-procNFe.xml"));
    TFachada PorXmlSec(cryOpenSSL, xsXmlSec);
    TFachada PorMsXml(cryWinCrypt, xsMsXml);
    for (TFachada* Fachada : {&PorXmlSec, &PorMsXml}) {
        // The element name passed in decides which of the two signatures is judged, so neither
        // result can stand in for the other.
        for (const char* Elemento : {"infNFe", "infProt"}) {
            SCOPED_TRACE(Elemento);
            AnsiString Erro;
            EXPECT_TRUE(Fachada->SSL.SSLXmlSignClass().ValidarAssinatura(Nota, Erro, Elemento, "", ""))
                << Erro;
        }
    }
}

}  // namespace
