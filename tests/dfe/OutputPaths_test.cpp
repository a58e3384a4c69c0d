/*
 * Checks which folder the configuration chooses for each kind of output file, and that asking for
 * the path also creates the folder. Most tests run a table of cases: Separar sets the switches, a
 * base path is placed under a temporary folder, and EXPECT_FOLDER compares the returned text and
 * looks for the directory on disk. GetPath is tested first, since its rules for CNPJ, model, date
 * and literal show up again in the download, event, Inu and NFe paths. The cases of a table share
 * one configuration object, so whatever a case depends on must be set again before its call.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "dfe/ConfiguracoesTestOwner.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "platform/FileNames.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

// Given with punctuation, while the expected folders use the digits-only form below, so a match
// also proves that the marks were stripped.
const AnsiString kCNPJ = "11.222.333/0001-81";
const AnsiString kCNPJDigitos = "11222333000181";

// A certificate back-end whose certificate always loads, with a fixed company CNPJ.
class CertificadoFixo : public TDFeSSLCryptClass {
public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    AnsiString ClassName() const override { return "CertificadoFixo"; }
    // Fills in the data with no file or password involved. The CNPJ differs from kCNPJ, so a
    // folder name reveals which of the two sources was used.
    void CarregarCertificado() override {
        FpDadosCertificado.NumeroSerie = "0A1B";
        FpDadosCertificado.CNPJ = "99.888.777/0001-66";
        FpCertificadoLido = true;
    }
};

// A fresh folder per test; every path under test lives inside it.
class OutputPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so this has to be a writable array and not a
        // pointer to a literal.
        char Modelo[] = "/tmp/paths-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(Modelo));
        Raiz = Modelo;
        // Cases with an empty base fall back to this folder, which keeps them inside the test
        // folder and explains the "salvar/" in their expected paths.
        Arq.SetPathSalvar(Raiz + "/salvar");
    }
    void TearDown() override { fs::remove_all(Raiz); }

    // Switches left out of a case are false. The "everything" rows fill the fields by position, so
    // a new or moved field changes what those rows mean.
    struct Opcoes {
        bool CNPJ = false;
        bool Modelo = false;
        bool Mes = false;
        bool Dia = false;
        bool Literal = false;
    };
    // Assigns the five switches on each call, including those that are off, so a case cannot
    // inherit a switch from the one before it.
    void Separar(const Opcoes& O) {
        Arq.SepararPorCNPJ = O.CNPJ;
        Arq.SepararPorModelo = O.Modelo;
        Arq.SetSepararPorMes(O.Mes);
        Arq.SetSepararPorDia(O.Dia);
        Arq.AdicionarLiteral = O.Literal;
    }
    // An empty relative path stays empty: it stands for "no base folder given".
    AnsiString Sob(const AnsiString& Relativo) const { return Relativo.empty() ? "" : Raiz + "/" + Relativo; }

    // The order of these members matters: Cfg is built with the address of Owner, and Arq refers
    // to an object obtained from Cfg.
    FacadeOwner Owner;
    TConfiguracoesNFe Cfg{&Owner};
    TArquivosConfNFe& Arq = Cfg.Arquivos();
    AnsiString Raiz;
    // A fixed date, so expected paths can be written out: the month folder is 202403 and the day
    // folder 05.
    const TDateTime Dia5DeMarco = EncodeDateTime(2024, 3, 5, 14, 30, 0);
};

// The call under test is evaluated once and kept, because it creates folders as a side effect. The
// disk is checked through ToSystemPath, since the component's text for an accented path is not the
// name the system uses.
#define EXPECT_FOLDER(Esperado, Obtido)                                          \
    do {                                                                         \
        const AnsiString Pasta_ = (Obtido);                                      \
        EXPECT_EQ((Esperado), Pasta_);                                           \
        EXPECT_TRUE(fs::is_directory(platform::ToSystemPath(Pasta_))) << Pasta_; \
    } while (0)

// ---- GetPath -------------------------------------------------------------------------------------

TEST_F(OutputPathsTest, GetPathAddsThePartsInOrderAndCreatesTheFolder) {
    struct Caso {
        const char* Nome;
        Opcoes O;
        AnsiString APath;  // relative to the test folder
        AnsiString ALiteral;
        AnsiString CNPJ;
        AnsiString ModeloDescr;
        AnsiString Esperado;  // relative to the test folder
    };
    // Parts are appended in a fixed order: CNPJ digits, model, year and month, day, literal. The
    // last row therefore gives base/11222333000181/NFe/202403/05/Down. The day switch alone also
    // brings the month folder. A part with no text is left out, and a trailing separator survives
    // only when nothing is appended. The literal is skipped when the path built so far already
    // ends in a folder of exactly that name, so x/Down stays as it is, but x/LowDown and x/down
    // both gain /Down.
    const Caso Casos[] = {
        {"nothing on keeps the base as given", {}, "base", "Down", kCNPJ, "NFe", "base"},
        {"nothing on, no base: PathSalvar", {}, "", "Down", kCNPJ, "NFe", "salvar/"},
        {"CNPJ digits", {.CNPJ = true}, "base", "", kCNPJ, "", "base/" + kCNPJDigitos},
        {"CNPJ on a base with its separator", {.CNPJ = true}, "base/", "", kCNPJ, "", "base/" + kCNPJDigitos},
        {"CNPJ on PathSalvar", {.CNPJ = true}, "", "", kCNPJ, "", "salvar/" + kCNPJDigitos},
        {"no CNPJ and no certificate", {.CNPJ = true}, "base", "", "", "", "base"},
        {"CNPJ without digits", {.CNPJ = true}, "base", "", "./-", "", "base"},
        {"given model", {.Modelo = true}, "base", "", "", "NFCe", "base/NFCe"},
        {"component's model", {.Modelo = true}, "base", "", "", "", "base/CTe"},
        {"year and month", {.Mes = true}, "base", "", "", "", "base/202403"},
        {"day inside the month", {.Dia = true}, "base", "", "", "", "base/202403/05"},
        {"literal", {.Literal = true}, "base", "Evento", "", "", "base/Evento"},
        {"empty literal", {.Literal = true}, "base", "", "", "", "base"},
        {"literal on PathSalvar", {.Literal = true}, "", "Evento", "", "", "salvar/Evento"},
        {"base already the literal", {.Literal = true}, "x/Down", "Down", "", "", "x/Down"},
        {"base already the literal, with separator", {.Literal = true}, "x/Down/", "Down", "", "", "x/Down/"},
        {"base ending in other letters", {.Literal = true}, "x/LowDown", "Down", "", "", "x/LowDown/Down"},
        {"literal compared with its case", {.Literal = true}, "x/down", "Down", "", "", "x/down/Down"},
        {"literal after the date",
         {.Dia = true, .Literal = true},
         "base/Down",
         "Down",
         "",
         "",
         "base/Down/202403/05/Down"},
        {"everything",
         {true, true, true, true, true},
         "base",
         "Down",
         kCNPJ,
         "NFe",
         "base/" + kCNPJDigitos + "/NFe/202403/05/Down"},
    };
    // Fallback for cases that turn on the model folder without giving a model. It differs from the
    // models given in the table, so the result shows which one was taken.
    Owner.NomeModeloDFe = "CTe";
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.Nome);
        Separar(C.O);
        EXPECT_FOLDER(Sob(C.Esperado),
                      Arq.GetPath(Sob(C.APath), C.ALiteral, C.CNPJ, Dia5DeMarco, C.ModeloDescr));
    }
}

TEST_F(OutputPathsTest, GetPathTakesTheCertificateCNPJWhenNoneIsGiven) {
    // The back-end must be in place before the first GetPath, because an empty CNPJ argument is
    // filled in from the certificate.
    Owner.SSL.SetSSLCryptClass(std::make_unique<CertificadoFixo>(Owner.SSL));
    Separar({.CNPJ = true});
    EXPECT_FOLDER(Sob("base/99888777000166"), Arq.GetPath(Sob("base"), "", "", Dia5DeMarco, ""));
    // A CNPJ passed by the caller wins over the certificate's, even though the certificate has one
    // to offer.
    EXPECT_FOLDER(Sob("base/" + kCNPJDigitos), Arq.GetPath(Sob("base"), "", kCNPJ, Dia5DeMarco, ""));
}

TEST_F(OutputPathsTest, DateZeroMeansNow) {
    struct Caso {
        const char* Nome;
        AnsiString Base;
        // Held as a function so that the call happens inside the loop, between the two clock
        // readings, and not while the table is being built.
        std::function<AnsiString()> Obter;
    };
    Arq.PathInu = Sob("inu");
    Arq.PathNFe = Sob("nfe");
    Arq.PathEvento = Sob("ev");
    Arq.DownloadNFe().PathDownload = Sob("down");
    // Only the day switch is on, so the model 57 and the event type leave no trace in the path,
    // and each result is just the base plus the date folders.
    const Caso Casos[] = {
        {"GetPath", "base", [&] { return Arq.GetPath(Sob("base"), "", "", TDateTime(), ""); }},
        {"GetPathInu, which takes no date", "inu", [&] { return Arq.GetPathInu(""); }},
        {"GetPathNFe", "nfe", [&] { return Arq.GetPathNFe(TDateTime(), "", 57); }},
        {"GetPathEvento", "ev", [&] { return Arq.GetPathEvento(teCancelamento, "", TDateTime()); }},
        {"GetPathDownload", "down", [&] { return Arq.GetPathDownload("", "", TDateTime()); }},
    };
    Separar({.Dia = true});
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.Nome);
        const auto Datada = [&](TDateTime Data) {
            // Ten characters and the terminator fit: 5 March 2024 gives "/202403/05".
            char Parte[16];
            std::snprintf(Parte, sizeof Parte, "/%04d%02d/%02d", YearOf(Data), MonthOf(Data), DayOf(Data));
            return Sob(C.Base) + Parte;
        };
        // The clock is read on both sides of the call, so a run across midnight still has a right answer.
        const TDateTime Antes = Now();
        const AnsiString Pasta = C.Obter();
        const TDateTime Depois = Now();
        EXPECT_TRUE(Pasta == Datada(Antes) || Pasta == Datada(Depois)) << Pasta;
        EXPECT_TRUE(fs::is_directory(Pasta)) << Pasta;
    }
}

TEST_F(OutputPathsTest, AnEmptyPathSalvarGivesTheProgramFolderDocs) {
    // The running program's own folder, found through Linux's /proc. This is the one expected path
    // outside the temporary folder, so TearDown does not remove it.
    const AnsiString Docs = fs::read_symlink("/proc/self/exe").parent_path().string() + "/Docs/";
    // Has to be read before GetPath, which creates the folder. Afterwards there would be no
    // telling whether this test made it.
    const bool Existia = fs::exists(Docs);
    Arq.SetPathSalvar("");
    Separar({});
    EXPECT_FOLDER(Docs, Arq.GetPath("", "Down", kCNPJ, Dia5DeMarco, "NFe"));
    if (!Existia) {
        // Another test of the run may have put files there meanwhile; then the folder stays.
        std::error_code Erro;
        // Unlike remove_all, remove deletes only an empty folder, and the error_code overload
        // reports a refusal without throwing.
        fs::remove(Docs, Erro);
    }
}

TEST_F(OutputPathsTest, AnAccentedPathSalvarIsCreatedUnderItsSystemName) {
    Arq.SetPathSalvar(Raiz + A("/Notas de Março"));
    Separar({.Literal = true});
    // The returned path is compared in the component's text form, made by A(), while the next line
    // looks the folder up by the plain literal. Both must hold for the conversion to have happened
    // only on the way to the disk.
    EXPECT_EQ(Arq.GetPath("", "Down", "", Dia5DeMarco, ""), Raiz + A("/Notas de Março/Down"));
    EXPECT_TRUE(fs::is_directory(Raiz + "/Notas de Março/Down"));
}

TEST_F(OutputPathsTest, AFolderThatCannotBeCreatedRaisesTheFileSystemFailure) {
    // An ordinary file sits where a parent folder is needed. Creating a folder below it fails even
    // for root, which removed permissions would not guarantee.
    std::ofstream(Raiz + "/arquivo") << "not a folder";
    Separar({.Literal = true});
    EXPECT_THROW(Arq.GetPath(Sob("arquivo"), "Down", "", Dia5DeMarco, ""), fs::filesystem_error);
}

// ---- NF-e folders --------------------------------------------------------------------------------

TEST_F(OutputPathsTest, GetPathDownloadNamesAFolderAfterTheLettersAndDigitsOfTheName) {
    struct Caso {
        const char* Nome;
        bool SepararPorNome;
        Opcoes O;
        AnsiString PathDownload;
        AnsiString xNome;
        AnsiString Esperado;
    };
    // Only unaccented letters and digits of the name survive, and accented letters are dropped,
    // not replaced: "José Ávila & Filhos Ltda. 2" becomes JosvilaFilhosLtda2 and "Açaí" becomes
    // Aa. The name folder comes straight after the base, ahead of the CNPJ, model and date. An
    // empty name adds nothing, even when the switch is on.
    const Caso Casos[] = {
        {"name not asked for", false, {}, "down", A("José Ávila"), "down"},
        {"blanks, accents and marks dropped",
         true,
         {},
         "down",
         A("José Ávila & Filhos Ltda. 2"),
         "down/JosvilaFilhosLtda2"},
        {"empty name", true, {}, "down", "", "down"},
        {"name, then the literal", true, {.Literal = true}, "down", "Loja 1", "down/Loja1/Down"},
        {"base already the literal", false, {.Literal = true}, "x/Down", "", "x/Down"},
        {"accented base",
         true,
         {.Literal = true},
         A("Notas de Março"),
         "Loja 1",
         A("Notas de Março/Loja1/Down")},
        {"everything",
         true,
         {true, true, true, true, true},
         "down",
         A("Açaí"),
         "down/Aa/" + kCNPJDigitos + "/NFe/202403/05/Down"},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.Nome);
        Separar(C.O);
        Arq.DownloadNFe().SepararPorNome = C.SepararPorNome;
        Arq.DownloadNFe().PathDownload = Sob(C.PathDownload);
        EXPECT_FOLDER(Sob(C.Esperado), Arq.GetPathDownload(C.xNome, kCNPJ, Dia5DeMarco));
    }
}

TEST_F(OutputPathsTest, GetPathDownloadKeepsPathSalvarWhenItHasNoFolder) {
    Separar({.Literal = true});
    EXPECT_FOLDER(Sob("salvar/Down"), Arq.GetPathDownload("", "", Dia5DeMarco));
    // The call above writes the fallback into PathDownload, so this check has to follow it. What
    // is stored is the bare base, without the literal that was added to the returned path.
    EXPECT_EQ(Sob("salvar/"), Arq.DownloadNFe().PathDownload);
}

TEST_F(OutputPathsTest, GetPathEventoEndsWithTheEventTypeWhenLiteralsAreOn) {
    struct Caso {
        TdcxTpEvento Tipo;
        Opcoes O;
        AnsiString PathEvento;
        AnsiString Esperado;
    };
    // The literal switch adds two levels, Evento and then the short name of the type; with it off,
    // neither appears. In the CCe row the empty base becomes salvar/, then the CNPJ digits, then
    // Evento/CCe.
    const Caso Casos[] = {
        {teManifDestConfirmacao, {.Literal = true}, "ev", "ev/Evento/Confirmacao"},
        {teCancelamento, {.Literal = true}, "ev", "ev/Evento/Cancelamento"},
        {teManifDestCiencia, {.Mes = true, .Literal = true}, "ev", "ev/202403/Evento/Ciencia"},
        {teCCe, {.CNPJ = true, .Literal = true}, "", "salvar/" + kCNPJDigitos + "/Evento/CCe"},
        {teManifDestConfirmacao, {}, "ev", "ev"},
        {teManifDestConfirmacao, {}, "", "salvar/"},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(TpEventoParaNomeCurto(C.Tipo) + " in " + C.Esperado);
        Separar(C.O);
        Arq.PathEvento = Sob(C.PathEvento);
        EXPECT_FOLDER(Sob(C.Esperado), Arq.GetPathEvento(C.Tipo, kCNPJ, Dia5DeMarco));
    }
}

TEST_F(OutputPathsTest, GetPathInuUsesItsLiteral) {
    struct Caso {
        Opcoes O;
        AnsiString PathInu;
        AnsiString Esperado;
    };
    // GetPathInu takes no date and uses the clock, so the month and day switches stay off here; a
    // written-out path would not hold from one day to the next.
    const Caso Casos[] = {
        {{.Literal = true}, "inu", "inu/Inu"},
        {{.CNPJ = true, .Literal = true}, "inu", "inu/" + kCNPJDigitos + "/Inu"},
        {{.Literal = true}, "", "salvar/Inu"},
        {{}, "inu", "inu"},
    };
    for (const Caso& C : Casos) {
        SCOPED_TRACE(C.Esperado);
        Separar(C.O);
        Arq.PathInu = Sob(C.PathInu);
        EXPECT_FOLDER(Sob(C.Esperado), Arq.GetPathInu(kCNPJ));
    }
}

TEST_F(OutputPathsTest, GetPathNFeNamesTheModelFolderAndLiteral) {
    struct Caso {
        int Modelo;
        Opcoes O;
        AnsiString Esperado;
    };
    // The model number picks the text used for both the model folder and the literal: 55 gives
    // NFe, 65 gives NFCe and 0 takes the component's own name. 57 has no text, so its literal adds
    // nothing. In the last row the date folders stand between the two, so the path no longer ends
    // in NFCe when the literal is compared and NFCe appears twice.
    const Caso Casos[] = {
        {55, {.Literal = true}, "nfe/NFe"},
        {65, {.Literal = true}, "nfe/NFCe"},
        {0, {.Literal = true}, "nfe/CTe"},
        {57, {.Literal = true}, "nfe"},
        // The model folder already carries the literal's name.
        {55, {.Modelo = true, .Literal = true}, "nfe/NFe"},
        {65, {.Modelo = true, .Mes = true}, "nfe/NFCe/202403"},
        // No model text of its own: the model folder falls back to the component's.
        {57, {.Modelo = true, .Literal = true}, "nfe/CTe"},
        {65,
         {.CNPJ = true, .Modelo = true, .Dia = true, .Literal = true},
         "nfe/" + kCNPJDigitos + "/NFCe/202403/05/NFCe"},
    };
    Owner.NomeModeloDFe = "CTe";
    Arq.PathNFe = Sob("nfe");
    for (const Caso& C : Casos) {
        SCOPED_TRACE(std::to_string(C.Modelo) + " in " + C.Esperado);
        Separar(C.O);
        EXPECT_FOLDER(Sob(C.Esperado), Arq.GetPathNFe(Dia5DeMarco, kCNPJ, C.Modelo));
    }
}

TEST_F(OutputPathsTest, GetPathNFeOfModelZeroFollowsTheConfiguredModel) {
    // A full component with its own settings object, so Separar and Arq have no effect on it and
    // the switches are set directly.
    TVornNFe NFe;
    auto& Arquivos = NFe.Configuracoes().Arquivos();
    Arquivos.PathNFe = Sob("nfe");
    Arquivos.AdicionarLiteral = true;
    NFe.Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_FOLDER(Sob("nfe/NFCe"), Arquivos.GetPathNFe(Dia5DeMarco, "", 0));
    // Changing the model after a path was already produced must move the next one from NFCe to
    // NFe, so the model is looked up at each call.
    NFe.Configuracoes().Geral().SetModeloDF(moNFe);
    EXPECT_FOLDER(Sob("nfe/NFe"), Arquivos.GetPathNFe(Dia5DeMarco, "", 0));
}

}  // namespace
