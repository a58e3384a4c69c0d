/*
 * Checks the rules that the TDFeSSL facade keeps by itself, without real cryptography, network or
 * XML signing. Recording back-ends are installed through Instalar; a test sets properties, calls
 * an operation and then looks at what the recorder received or how often it was asked to load.
 * Much of it turns on one piece of state, the loaded certificate: a changed path, serial number,
 * password or library drops it, and operations that need it load it again. Where no recorder is
 * installed, the base classes answer, either with harmless defaults or with an exception naming
 * the class.
 */
#include "security/VornDFeSSL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <type_traits>

#include <unistd.h>
#include <vector>

#include "documents/VornDFeException.h"
#include "platform/FileNames.h"

namespace {

using Argumentos = std::vector<AnsiString>;

// Certificate back-end that loads a fixed record and counts what the facade asks of it.
class TCryptGravador : public TDFeSSLCryptClass {
public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    // Reports through a variable of the test, because the object cannot be queried once it is
    // gone. The optional tells "not destroyed yet" apart from "destroyed with or without a
    // certificate". The pointer is not owned, and the variable must still exist when this runs.
    ~TCryptGravador() override {
        if (LidoAoDestruir) {
            *LidoAoDestruir = CertificadoLido();
        }
    }
    AnsiString ClassName() const override { return "TCryptGravador"; }

    // Needs no path, bytes or password, so tests can load without preparing a source. CNPJ is
    // copied into the record at this moment, and a test that changes it has to do so before the
    // load.
    void CarregarCertificado() override {
        ++Cargas;
        FpDadosCertificado.NumeroSerie = "0A1B";
        FpDadosCertificado.CNPJ = CNPJ;
        FpDadosCertificado.DataVencimento = EncodeDate(2030, 12, 31);
        FpCertificadoLido = true;
    }
    void DescarregarCertificado() override {
        ++Descargas;
        // The override only counts; the base version is what clears the record and the loaded
        // flag, so leaving this call out would keep the certificate loaded.
        TDFeSSLCryptClass::DescarregarCertificado();
    }
    // Empty by default, which stands for a dialog closed without a choice.
    AnsiString SelecionarCertificado() override { return Selecionado; }
    bool CarregarCertificadoPublico(const AnsiString& DadosX509) override {
        // Notes the state at the moment of the call, which shows whether the facade had unloaded
        // the earlier certificate by then.
        PublicoLidoSemCertificado = !CertificadoLido();
        Publico = DadosX509;
        return true;
    }

    AnsiString CNPJ = "11222333000181";
    AnsiString Selecionado;
    AnsiString Publico;
    bool PublicoLidoSemCertificado = false;
    int Cargas = 0;
    int Descargas = 0;
    // Set on destruction to whether a certificate was still loaded.
    std::optional<bool>* LidoAoDestruir = nullptr;
};

class THttpGravador : public TDFeSSLHttpClass {
public:
    using TDFeSSLHttpClass::TDFeSSLHttpClass;
    AnsiString ClassName() const override { return "THttpGravador"; }
    AnsiString Enviar(const AnsiString& ConteudoXML, const AnsiString& URL, const AnsiString& SoapAction,
                      const AnsiString& MimeType) override {
        // The order matters to the tests: the MIME type is element 3.
        Recebido = {ConteudoXML, URL, SoapAction, MimeType};
        return "<resposta/>";
    }
    Argumentos Recebido;
};

class TXmlSignGravador : public TDFeSSLXmlSignClass {
public:
    using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;
    AnsiString ClassName() const override { return "TXmlSignGravador"; }
    AnsiString Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                       const AnsiString& infElement, const AnsiString& SignatureNode,
                       const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) override {
        ++Assinaturas;
        Recebido = {ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature};
        return Resposta;
    }
    bool Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema, AnsiString& MsgErro) override {
        // MsgErro is recorded before it is overwritten, so a test can see what the facade passed
        // in. The fixed false shows that the result is handed back unchanged.
        Recebido = {ConteudoXML, ArqSchema, MsgErro};
        MsgErro = "motivo";
        return false;
    }
    // A test can replace this to imitate a signer that drops or rewrites the XML declaration.
    AnsiString Resposta = "<evento><Signature/></evento>";
    int Assinaturas = 0;
    Argumentos Recebido;
};

// Exposes the password as held in memory.
class TDFeSSLSenha : public TDFeSSL {
public:
    using TDFeSSL::SenhaArmazenada;
};

// Picks the setter at compile time from the base class of Back; a type that is none of the three
// kinds does not compile. Moving the unique_ptr does not move the object, so the returned
// reference stays valid, but only until the facade replaces that back-end or is destroyed.
template <typename Back>
Back& Instalar(TDFeSSL& SSL) {
    auto Objeto = std::make_unique<Back>(SSL);
    Back& Ref = *Objeto;
    if constexpr (std::is_base_of_v<TDFeSSLCryptClass, Back>) {
        SSL.SetSSLCryptClass(std::move(Objeto));
    } else if constexpr (std::is_base_of_v<TDFeSSLHttpClass, Back>) {
        SSL.SetSSLHttpClass(std::move(Objeto));
    } else {
        SSL.SetSSLXmlSignClass(std::move(Objeto));
    }
    return Ref;
}

AnsiString Mensagem(const std::function<void()>& Operacao) {
    try {
        Operacao();
    } catch (const EVornDFeException& e) {
        return e.what();
    }
    // A marker in place of an empty string, so that "nothing was thrown" cannot be mistaken for an
    // exception without text. ConferirCNPJDocumento also uses it as the expected value of accepted
    // cases.
    return "(no exception)";
}

// Named in the component's text; written under its system name.
class ArquivoTemporario {
public:
    // The process id keeps test programs running at the same time apart. Within one process two
    // objects with the same suffix would share a file, and the first one destroyed would remove it
    // for both.
    explicit ArquivoTemporario(const AnsiString& Sufixo = "")
        : Nome(std::filesystem::temp_directory_path().string() + "/vorn-ssl-" + std::to_string(::getpid()) +
               Sufixo) {
        // The unnamed stream is closed at the end of this statement, so the content is on disk
        // before the constructor returns.
        std::ofstream(platform::ToSystemPath(Nome)) << "<xs:schema/>";
    }
    ~ArquivoTemporario() { std::filesystem::remove(platform::ToSystemPath(Nome)); }
    AnsiString Nome;
};

TEST(TDFeSSL, StartsWithDefaults) {
    // No library is chosen, yet the getters must answer without an exception, including those that
    // ask a back-end.
    TDFeSSL SSL;
    EXPECT_EQ(SSL.SSLCryptLib(), cryNone);
    EXPECT_EQ(SSL.SSLHttpLib(), httpNone);
    EXPECT_EQ(SSL.SSLXmlSignLib(), xsNone);
    EXPECT_EQ(SSL.SSLType(), LT_all);
    EXPECT_EQ(SSL.StoreLocation(), slCurrentUser);
    EXPECT_EQ(SSL.StoreName(), "My");
    EXPECT_EQ(SSL.TimeOut(), 5000);
    EXPECT_TRUE(SSL.UseCertificateHTTP());
    EXPECT_EQ(SSL.Senha(), "");
    EXPECT_FALSE(SSL.AntesDeAssinar);
    EXPECT_FALSE(SSL.CertificadoLido());
    EXPECT_EQ(SSL.ContextoCertificado(), nullptr);
    EXPECT_EQ(SSL.CodigoRetornoHttp(), 0);
    EXPECT_EQ(SSL.CodigoErroInterno(), 0);
}

TEST(TDFeSSL, OperationsFailNamingTheBaseClassWhenNoLibraryIsChosen) {
    TDFeSSL SSL;
    // Validar checks the path before it calls the back-end, so a real file is needed to get as far
    // as the "não suportado" text.
    ArquivoTemporario Schema;
    // Starts with some text so that the check at the end can tell whether it was emptied.
    AnsiString MsgErro = "antes";
    std::istringstream Fluxo("abc");
    struct Caso {
        std::function<void()> Operacao;
        const char* Esperado;
    };
    const Caso Casos[] = {
        {[&] { SSL.Assinar("<evento/>", "evento", "infEvento"); },
         "TDFeSSLXmlSignClass.Assinar, não implementado"},
        {[&] { SSL.Enviar("<a/>", "https://h/ws", "acao"); },
         "Método \"Enviar\" não implementado em: TDFeSSLHttpClass"},
        {[&] { SSL.SelecionarCertificado(); },
         "\"SelecionarCertificado\" não suportado em: TDFeSSLCryptClass"},
        {[&] { SSL.CarregarCertificadoPublico("MIIB"); },
         "\"CarregarCertificadoPublico\" não suportado em: TDFeSSLCryptClass"},
        {[&] { SSL.Validar("<a/>", Schema.Nome, MsgErro); },
         "\"Validar\" não suportado em: TDFeSSLXmlSignClass"},
        {[&] { SSL.SSLCryptClass().CalcHash(Fluxo, dgstSHA1, false); },
         "\"CalcHash\" não suportado em: TDFeSSLCryptClass"},
        {[&] { SSL.SSLCryptClass().LerCertificadosStore(); },
         "\"LerCertificadosStore\" não suportado em: TDFeSSLCryptClass"},
        {[&] { SSL.SSLHttpClass().ConfigurarHTTP("https://h/ws", "acao", "text/xml"); },
         "Método \"ConfigurarHTTP\" não implementado em: TDFeSSLHttpClass"},
        {[&] {
             AnsiString Erro;
             SSL.SSLXmlSignClass().ValidarAssinatura("<a/>", Erro, "", "", "");
         },
         "\"ValidarAssinatura\" não suportado em: TDFeSSLXmlSignClass"},
    };
    for (const auto& c : Casos) {
        // The expected texts are kept as plain literals and converted here, since the messages
        // arrive in the component's 8-bit text.
        EXPECT_EQ(Mensagem(c.Operacao), A(c.Esperado));
    }
    // The message is emptied even though the operation then failed in the back-end.
    EXPECT_EQ(MsgErro, "");
}

TEST(TDFeSSL, FailureMessagesNameTheRunTimeClass) {
    TDFeSSL SSL;
    Instalar<TCryptGravador>(SSL);
    Instalar<THttpGravador>(SSL);
    // The method is inherited from the base class, but the name in the text comes from the virtual
    // ClassName and so is that of the recorder.
    EXPECT_EQ(Mensagem([&] { SSL.SSLCryptClass().LerCertificadosStore(); }),
              A("\"LerCertificadosStore\" não suportado em: TCryptGravador"));
    EXPECT_EQ(Mensagem([&] { SSL.SSLHttpClass().ConfigurarHTTP("u", "a", "m"); }),
              A("Método \"ConfigurarHTTP\" não implementado em: THttpGravador"));
}

TEST(TDFeSSL, LibrarySettingReplacesTheBackEndOnlyWhenItChanges) {
    TDFeSSL SSL;
    // The base back-end counts as loaded after this call although no source was given, which
    // provides a state that a replacement would lose.
    SSL.CarregarCertificadoSeNecessario();
    ASSERT_TRUE(SSL.CertificadoLido());

    TDFeSSLCryptClass* Cripto = &SSL.SSLCryptClass();
    SSL.SetSSLCryptLib(cryNone);
    // The same address and the surviving certificate together show that setting the current
    // library again does nothing.
    EXPECT_EQ(&SSL.SSLCryptClass(), Cripto);
    EXPECT_TRUE(SSL.CertificadoLido());

    SSL.SetSSLCryptLib(cryOpenSSL);
    EXPECT_EQ(SSL.SSLCryptLib(), cryOpenSSL);
    // The lost certificate is the sign of a new back-end. Comparing addresses would prove nothing,
    // because the new object may be placed where the old one was.
    EXPECT_FALSE(SSL.CertificadoLido());

    TDFeSSLHttpClass* Http = &SSL.SSLHttpClass();
    SSL.SetSSLHttpLib(httpNone);
    EXPECT_EQ(&SSL.SSLHttpClass(), Http);
    SSL.SetSSLHttpLib(httpWinINet);
    EXPECT_EQ(SSL.SSLHttpLib(), httpWinINet);

    TDFeSSLXmlSignClass* Assinador = &SSL.SSLXmlSignClass();
    SSL.SetSSLXmlSignLib(xsNone);
    EXPECT_EQ(&SSL.SSLXmlSignClass(), Assinador);
    SSL.SetSSLXmlSignLib(xsXmlSec);
    EXPECT_EQ(SSL.SSLXmlSignLib(), xsXmlSec);
}

TEST(TDFeSSL, ReplacingTheCertificateBackEndDestroysTheOldOne) {
    TDFeSSL SSL;
    std::optional<bool> LidoAoDestruir;
    Instalar<TCryptGravador>(SSL).LidoAoDestruir = &LidoAoDestruir;
    SSL.CarregarCertificadoSeNecessario();
    SSL.SetSSLCryptLib(cryWinCrypt);
    // Only the destruction matters here; whether a certificate was still loaded at that moment is
    // the subject of the next test.
    EXPECT_TRUE(LidoAoDestruir.has_value());
    EXPECT_FALSE(SSL.CertificadoLido());
    EXPECT_EQ(SSL.DadosCertificado().NumeroSerie, "");
}

TEST(TDFeSSL, DestructionUnloadsTheCertificateBeforeDestroyingTheBackEnd) {
    // Declared outside the inner block so that it outlives the facade, whose destruction writes to
    // it.
    std::optional<bool> LidoAoDestruir;
    {
        TDFeSSL SSL;
        Instalar<TCryptGravador>(SSL).LidoAoDestruir = &LidoAoDestruir;
        SSL.CarregarCertificadoSeNecessario();
    }
    ASSERT_TRUE(LidoAoDestruir.has_value());
    // False means that the unload came first. The back-end's own destructor is too late for it, as
    // the recorder reads the flag there.
    EXPECT_FALSE(*LidoAoDestruir);
}

TEST(TDFeSSL, ArquivoPFXEmptiesDadosPFXAndUnloads) {
    TDFeSSL SSL;
    SSL.SetDadosPFX("PFX-BYTES");
    SSL.CarregarCertificadoSeNecessario();

    // Path and bytes are alternative sources, so a new path discards the bytes of the old
    // certificate along with the loaded one.
    SSL.SetArquivoPFX("/certs/empresa.pfx");
    EXPECT_EQ(SSL.ArquivoPFX(), "/certs/empresa.pfx");
    EXPECT_EQ(SSL.DadosPFX(), "");
    EXPECT_FALSE(SSL.CertificadoLido());

    // The same path again changes nothing.
    SSL.SetDadosPFX("PFX-BYTES");
    SSL.CarregarCertificadoSeNecessario();
    SSL.SetArquivoPFX("/certs/empresa.pfx");
    EXPECT_EQ(SSL.DadosPFX(), "PFX-BYTES");
    EXPECT_TRUE(SSL.CertificadoLido());

    // DadosPFX leaves the path alone but unloads.
    SSL.SetDadosPFX("OTHER-BYTES");
    EXPECT_EQ(SSL.ArquivoPFX(), "/certs/empresa.pfx");
    EXPECT_FALSE(SSL.CertificadoLido());
}

TEST(TDFeSSL, NumeroSerieIsStoredNormalised) {
    struct Caso {
        const char* Dado;
        const char* Armazenado;
    };
    // White space, line ends included, is dropped and letters become capitals: "0a 1b 2c" turns
    // into "0A1B2C". Leading zeros stay, and an odd number of digits is not padded.
    const Caso Casos[] = {
        {"0a 1b 2c", "0A1B2C"},
        {"\t 00ff\r\n", "00FF"},
        {"ABC", "ABC"},
        {"", ""},
    };
    for (const auto& c : Casos) {
        TDFeSSL SSL;
        SSL.SetNumeroSerie(c.Dado);
        EXPECT_EQ(SSL.NumeroSerie(), c.Armazenado) << c.Dado;
    }
}

TEST(TDFeSSL, NumeroSerieComparesTheGivenTextWithTheStoredForm) {
    TDFeSSL SSL;
    SSL.SetNumeroSerie("0a 1b");
    SSL.SetDadosPFX("PFX");
    SSL.CarregarCertificadoSeNecessario();

    // The given text is compared as typed with the stored "0A1B". They are equal, so neither the
    // certificate nor the bytes are touched.
    SSL.SetNumeroSerie("0A1B");
    EXPECT_TRUE(SSL.CertificadoLido());
    EXPECT_EQ(SSL.DadosPFX(), "PFX");

    // Same number typed differently: counts as a change although the stored value stays.
    SSL.SetNumeroSerie("0a 1b");
    EXPECT_EQ(SSL.NumeroSerie(), "0A1B");
    EXPECT_FALSE(SSL.CertificadoLido());
    EXPECT_EQ(SSL.DadosPFX(), "");
}

TEST(TDFeSSL, SenhaIsHeldScrambledAndReadBackInClear) {
    const char* Senhas[] = {"segredo", "Çenha com acento", "1234", "0123456789012345678"};
    for (const char* Senha : Senhas) {
        TDFeSSLSenha SSL;
        SSL.SetSenha(A(Senha));
        EXPECT_EQ(SSL.Senha(), A(Senha));
        // Scrambling works character by character, so the length is kept. Both sizes are taken
        // from the converted text, where an accented letter is one character and not two UTF-8
        // bytes.
        EXPECT_EQ(SSL.SenhaArmazenada().size(), A(Senha).size());
        // The clock key is made of digits: a character other than a digit is always transformed.
        if (!std::all_of(Senha, Senha + std::strlen(Senha), ::isdigit)) {
            EXPECT_NE(SSL.SenhaArmazenada(), A(Senha)) << Senha;
        }
    }
}

TEST(TDFeSSL, SenhaIsScrambledWithAClockKeyOfNineDigits) {
    TDFeSSLSenha SSL;
    const AnsiString Senha = "senha-sem-digitos-longa";
    SSL.SetSenha(Senha);
    const AnsiString& Armazenada = SSL.SenhaArmazenada();
    ASSERT_EQ(Armazenada.size(), Senha.size());
    // No character of the password is a digit, so each one was combined with its key character.
    AnsiString Chave(9, '?');
    for (std::size_t i = 0; i < Senha.size(); ++i) {
        // XOR undoes itself: if 's' (0x73) was stored as 0x42, then 0x73 ^ 0x42 gives 0x31, the
        // key digit '1'.
        const char c = static_cast<char>(Senha[i] ^ Armazenada[i]);
        // The first nine positions supply the key and the rest confirm that it repeats: position 9
        // must give Chave[0] again. The password has 23 characters, so the key runs through twice
        // and five characters further.
        if (i < 9) {
            Chave[i] = c;
        }
        EXPECT_EQ(c, Chave[i % 9]) << "position " << i;
    }
    // Has to stop the test on failure, because std::stoi throws on text that does not start with a
    // number.
    ASSERT_TRUE(std::all_of(Chave.begin(), Chave.end(), ::isdigit)) << Chave;
    // The first three pairs are read as hour, minute and second. The last three digits can be
    // anything from 000 to 999, so there is no bound to check.
    EXPECT_LT(std::stoi(Chave.substr(0, 2)), 24);
    EXPECT_LT(std::stoi(Chave.substr(2, 2)), 60);
    EXPECT_LT(std::stoi(Chave.substr(4, 2)), 60);
}

TEST(TDFeSSL, SenhaUnloadsOnlyWhenItChanges) {
    TDFeSSLSenha SSL;
    SSL.SetSenha("segredo");
    const AnsiString Armazenada = SSL.SenhaArmazenada();
    SSL.CarregarCertificadoSeNecessario();

    SSL.SetSenha("segredo");
    EXPECT_TRUE(SSL.CertificadoLido());
    // The stored form is identical as well, so an unchanged password is not scrambled again with a
    // newer clock key.
    EXPECT_EQ(SSL.SenhaArmazenada(), Armazenada);

    SSL.SetSenha("outra");
    EXPECT_FALSE(SSL.CertificadoLido());
    EXPECT_EQ(SSL.Senha(), "outra");

    SSL.CarregarCertificadoSeNecessario();
    // Emptying the password is a change like any other and unloads too.
    SSL.SetSenha("");
    EXPECT_FALSE(SSL.CertificadoLido());
    EXPECT_EQ(SSL.Senha(), "");
}

TEST(TDFeSSL, EnviarUsesTheDefaultMimeTypeAndLoadsTheCertificate) {
    TDFeSSL SSL;
    auto& Cripto = Instalar<TCryptGravador>(SSL);
    auto& Http = Instalar<THttpGravador>(SSL);

    // The empty last argument is what selects the default MIME type; the second send below names
    // its own.
    EXPECT_EQ(SSL.Enviar("<env/>", "https://h/ws", "urn:acao", ""), "<resposta/>");
    EXPECT_EQ(Http.Recebido,
              (Argumentos{"<env/>", "https://h/ws", "urn:acao", "application/soap+xml; charset=utf-8"}));
    EXPECT_EQ(Cripto.Cargas, 1);

    SSL.Enviar("<env/>", "https://h/ws", "urn:acao", "text/xml");
    EXPECT_EQ(Http.Recebido[3], "text/xml");
    // The certificate from the first send is still loaded, so the count stays at 1.
    EXPECT_EQ(Cripto.Cargas, 1);
}

TEST(TDFeSSL, EnviarWithoutCertificateLoadsNothing) {
    TDFeSSL SSL;
    auto& Cripto = Instalar<TCryptGravador>(SSL);
    Instalar<THttpGravador>(SSL);
    SSL.SetUseCertificateHTTP(false);
    SSL.Enviar("<env/>", "https://h/ws", "");
    // With UseCertificateHTTP off the request goes out without the facade touching the certificate
    // at all.
    EXPECT_EQ(Cripto.Cargas, 0);
    EXPECT_FALSE(SSL.CertificadoLido());
}

TEST(TDFeSSL, ValidarChecksTheSchemaPathBeforeTheBackEnd) {
    for (TSSLXmlSignLib Lib : {xsNone, xsXmlSec, xsMsXml}) {
        TDFeSSL SSL;
        SSL.SetSSLXmlSignLib(Lib);
        // Installed after the library is set, since a change of library would replace the
        // recorder.
        auto& Assinador = Instalar<TXmlSignGravador>(SSL);
        AnsiString MsgErro = "antes";

        EXPECT_EQ(Mensagem([&] { SSL.Validar("<a/>", "", MsgErro); }),
                  A("Arquivo de Schema não especificado"));
        // The message is emptied before the path is checked, so no text from an earlier call
        // survives the exception.
        EXPECT_EQ(MsgErro, "");

        const AnsiString Ausente = "/nao/existe/evento.xsd";
        EXPECT_EQ(Mensagem([&] { SSL.Validar("<a/>", Ausente, MsgErro); }),
                  A("Arquivo \r\n/nao/existe/evento.xsd\r\nNão encontrado"));
        // A directory exists but is no schema file, and it is refused with the same text as a
        // missing one.
        const AnsiString Pasta = std::filesystem::temp_directory_path().string();
        EXPECT_EQ(Mensagem([&] { SSL.Validar("<a/>", Pasta, MsgErro); }),
                  "Arquivo \r\n" + Pasta + A("\r\nNão encontrado"));
        // Nothing was recorded, so all three refusals came from the facade itself, whichever
        // library was set.
        EXPECT_TRUE(Assinador.Recebido.empty());
    }
}

TEST(TDFeSSL, ValidarHandsAnExistingSchemaToTheBackEnd) {
    // A path with accented letters reaches the system in UTF-8.
    for (const AnsiString& Sufixo : {AnsiString(".xsd"), A("-esquema-ção.xsd")}) {
        TDFeSSL SSL;
        auto& Assinador = Instalar<TXmlSignGravador>(SSL);
        ArquivoTemporario Schema(Sufixo);
        AnsiString MsgErro = "antes";
        EXPECT_FALSE(SSL.Validar("<a/>", Schema.Nome, MsgErro));
        // The third element is empty although the caller passed "antes": the facade clears the
        // message before the back-end sees it.
        EXPECT_EQ(Assinador.Recebido, (Argumentos{"<a/>", Schema.Nome, ""}));
        EXPECT_EQ(MsgErro, "motivo");
    }
}

TEST(TDFeSSL, AssinarHandsAllArgumentsToAntesDeAssinarAndThenToTheBackEnd) {
    TDFeSSL SSL;
    auto& Assinador = Instalar<TXmlSignGravador>(SSL);
    Argumentos Evento;
    SSL.AntesDeAssinar = [&](AnsiString& ConteudoXML, const AnsiString& docElement,
                             const AnsiString& infElement, const AnsiString& SignatureNode,
                             const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) {
        // The handler leaves ConteudoXML as it is, so signing goes ahead.
        Evento = {ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature};
    };
    // Six different values, so that two swapped arguments would show up in either comparison.
    const Argumentos Esperado = {"<evento/>",       "evento",         "infEvento",
                                 ".//ds:Signature", "xmlns:ds=\"x\"", " Id=\"A\""};

    EXPECT_EQ(SSL.Assinar(Esperado[0], Esperado[1], Esperado[2], Esperado[3], Esperado[4], Esperado[5]),
              Assinador.Resposta);
    EXPECT_EQ(Evento, Esperado);
    EXPECT_EQ(Assinador.Recebido, Esperado);
}

TEST(TDFeSSL, AntesDeAssinarThatChangesTheTextReplacesSigning) {
    TDFeSSL SSL;
    auto& Assinador = Instalar<TXmlSignGravador>(SSL);
    SSL.AntesDeAssinar = [](AnsiString& ConteudoXML, const AnsiString&, const AnsiString&, const AnsiString&,
                            const AnsiString&,
                            const AnsiString&) { ConteudoXML = "<evento>externo</evento>"; };
    // Even a UTF-8 declaration of the input is not put back: the handler's text is final.
    EXPECT_EQ(SSL.Assinar("<?xml version=\"1.0\" encoding=\"UTF-8\"?><evento/>", "evento", "infEvento"),
              "<evento>externo</evento>");
    // The changed text alone tells the facade that the handler has done the signing; the handler
    // returns nothing.
    EXPECT_EQ(Assinador.Assinaturas, 0);
}

TEST(TDFeSSL, AssinarKeepsTheUtf8DeclarationOfTheInput) {
    const AnsiString Utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const AnsiString Outra = "<?xml version=\"1.0\"?>";
    struct Caso {
        AnsiString Entrada;
        AnsiString Resposta;
        AnsiString Esperado;
    };
    // The outcome depends on whether the input starts with a declaration that names UTF-8. If it
    // does, that exact declaration must open the result, once; otherwise the back-end's answer
    // passes through unaltered. An encoding attribute on the root element does not count as a
    // declaration.
    const Caso Casos[] = {
        // Back-end dropped the declaration: put in front.
        {Utf8 + "<evento/>", "<evento><S/></evento>", Utf8 + "<evento><S/></evento>"},
        // Back-end changed it: its first declaration is replaced.
        {Utf8 + "<evento/>", Outra + "<evento><S/></evento>", Utf8 + "<evento><S/></evento>"},
        {Utf8 + "<evento/>", Utf8 + "<evento><S/></evento>", Utf8 + "<evento><S/></evento>"},
        // Lower-case spelling counts as UTF-8 and is kept as written.
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><e/>", "<e><S/></e>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><e><S/></e>"},
        // Input without a UTF-8 declaration: the back-end's output as it is.
        {"<evento/>", Utf8 + "<evento><S/></evento>", Utf8 + "<evento><S/></evento>"},
        {Outra + "<evento/>", "<evento><S/></evento>", "<evento><S/></evento>"},
        {"<evento encoding=\"utf-8\"/>", "<evento><S/></evento>", "<evento><S/></evento>"},
        // UTF-8 named but no declaration to keep: the back-end's own declaration is not taken away.
        {"<evento encoding=\"utf-8\"/>", Outra + "<evento><S/></evento>", Outra + "<evento><S/></evento>"},
    };
    for (const auto& c : Casos) {
        TDFeSSL SSL;
        Instalar<TXmlSignGravador>(SSL).Resposta = c.Resposta;
        // A handler that changes nothing must not count as having signed, so the rules for the
        // declaration still apply with one installed.
        SSL.AntesDeAssinar = [](AnsiString&, const AnsiString&, const AnsiString&, const AnsiString&,
                                const AnsiString&, const AnsiString&) {};
        EXPECT_EQ(SSL.Assinar(c.Entrada, "evento", "infEvento"), c.Esperado)
            << c.Entrada << " / " << c.Resposta;
    }
}

TEST(TDFeSSL, SelecionarCertificadoLoadsThePickedCertificate) {
    TDFeSSL SSL;
    auto& Cripto = Instalar<TCryptGravador>(SSL);
    // Nothing was picked, so there is nothing to load and the empty text is handed back.
    EXPECT_EQ(SSL.SelecionarCertificado(), "");
    EXPECT_EQ(Cripto.Cargas, 0);

    Cripto.Selecionado = "0A1B";
    EXPECT_EQ(SSL.SelecionarCertificado(), "0A1B");
    // Picking also loads, so the caller does not have to request it separately.
    EXPECT_EQ(Cripto.Cargas, 1);
    EXPECT_TRUE(SSL.CertificadoLido());
}

TEST(TDFeSSL, CarregarCertificadoPublicoUnloadsFirst) {
    TDFeSSL SSL;
    auto& Cripto = Instalar<TCryptGravador>(SSL);
    SSL.CarregarCertificadoSeNecessario();
    // The recorder answers true to any input, so false here means that the facade refused the
    // empty text without calling it. The certificate held is unloaded all the same.
    EXPECT_FALSE(SSL.CarregarCertificadoPublico(""));
    EXPECT_FALSE(SSL.CertificadoLido());
    EXPECT_EQ(Cripto.Publico, "");

    SSL.CarregarCertificadoSeNecessario();
    EXPECT_TRUE(SSL.CarregarCertificadoPublico("MIIBase64"));
    // The back-end saw no loaded certificate when it was called, so the unload came before the
    // read and not after it.
    EXPECT_TRUE(Cripto.PublicoLidoSemCertificado);
    EXPECT_EQ(Cripto.Publico, "MIIBase64");
}

TEST(TDFeSSL, CertificateReadersLoadOnlyWhileTheRecordIsEmpty) {
    TDFeSSL SSL;
    auto& Cripto = Instalar<TCryptGravador>(SSL);
    EXPECT_EQ(SSL.CNPJCertificado(), "11222333000181");
    EXPECT_EQ(SSL.ValidadeCertificado(), EncodeDate(2030, 12, 31));
    // The first reader loads the certificate and the second finds the record filled, which makes
    // one load for both.
    EXPECT_EQ(Cripto.Cargas, 1);
    // Reading the record itself never loads.
    SSL.DescarregarCertificado();
    EXPECT_EQ(SSL.DadosCertificado().CNPJ, "");
    EXPECT_EQ(Cripto.Cargas, 1);
}

TEST(TDFeSSL, ConferirCNPJDocumento) {
    struct Caso {
        const char* CNPJCertificado;
        const char* CNPJDocumento;
        const char* Erro;  // nullptr: accepted
    };
    // Punctuation is ignored, and the comparison covers the first eight digits:
    // "11.222.333/0002-62" shares 11222333 with the certificate and passes. The document number
    // must be valid first, so 11222333000182 fails on its check digits although its first eight
    // digits match.
    const Caso Casos[] = {
        {"11222333000181", "11222333000181", nullptr},
        // Another branch of the same company.
        {"11222333000181", "11.222.333/0002-62", nullptr},
        {"11222333000181", "99988877000108",
         "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
        {"11222333000181", "11222333000182", "Erro CNPJ Documento: CNPJ inválido."},
        {"11222333000181", "00000000000000", "Erro CNPJ Documento: CNPJ inválido."},
        // Not a CNPJ (a CPF, or nothing): no check.
        {"11222333000181", "12345678909", nullptr},
        {"11222333000181", "", nullptr},
        // Certificate of a person: no check, even for an invalid document CNPJ.
        {"", "11222333000182", nullptr},
        {"12345678909", "99988877000108", nullptr},
    };
    for (const auto& c : Casos) {
        TDFeSSL SSL;
        // Set before the check, because the recorder copies it into the record when it loads.
        Instalar<TCryptGravador>(SSL).CNPJ = c.CNPJCertificado;
        const AnsiString Resultado = Mensagem([&] { SSL.ConferirCNPJDocumento(c.CNPJDocumento); });
        EXPECT_EQ(Resultado, c.Erro ? A(c.Erro) : AnsiString("(no exception)"))
            << c.CNPJCertificado << " / " << c.CNPJDocumento;
    }
}

}  // namespace
