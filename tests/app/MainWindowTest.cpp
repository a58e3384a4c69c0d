// The window driven as a user would, offscreen, against the local stand-in of the national environment.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CertificateDialog.h"
#include "app/SettingsDialog.h"
#include "app/UserDialogs.h"
#include "app/WindowSettings.h"
#include "app/uPrincipal.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "nfe/RecipientManifest.h"
#include "nfe/VornNFe.h"
#include "support/CertificateStores.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace fs = std::filesystem;
using testsupport::LocalNfeServer;
using testsupport::TestPkiFile;

namespace {

// The issuer given to MakeTestInvoices. The same 14 digits stand after the first six of
// kUnknownKey, so the unknown key passes the window's length and digit checks and gets as far as
// the authority.
const std::string kIssuer = "11222333000181";
const std::string kCNPJ(testsupport::kTestPkiCNPJ);
// 44 digits no test invoice has.
const std::string kUnknownKey = "43161211222333000181550010000099991000099990";

const AnsiString kSuccess = "Download do xml efetuado com sucesso";
// Compared with the message text just as the window handed it over, not with what ForDisplay makes
// of it, which is why the accented literal goes through A() here while literals compared with
// Texts() are plain QStrings.
const AnsiString kNotDelivered =
    A("Não foi possível baixar o xml, faça uma consulta manual no site do sefaz para ver a disponibilidade "
      "desta chave de acesso");

// Message boxes and the password prompt, answered at once and remembered.
class ScriptedDialogs : public UserDialogs {
public:
    // Text is kept unconverted, so a test can compare it with the constants above or look for the
    // carriage returns in it. Error tells a ShowError call from a ShowMessage call with the same
    // words.
    struct Shown {
        bool Error;
        AnsiString Text;
    };
    // Grows until Download clears it. A message raised by a plain Press therefore adds to the
    // earlier ones, and a count taken after several presses covers them all.
    std::vector<Shown> Messages;
    // Doubles as the index of the next entry in Passwords. Download does not reset it, so it
    // counts over the whole test and starts at zero again in init.
    int PasswordRequests = 0;
    // The answers to the password prompt, in order (nothing: Cancel); the right one once they run out.
    std::vector<std::optional<std::string>> Passwords;
    // The Again flag of each prompt, in call order, which shows whether the window told a first
    // request from a repeat after a wrong password.
    std::vector<bool> AskedAgain;
    // Paths the window asked to open. They are recorded and no viewer or file manager is started,
    // so a test can check the path and the order.
    QStringList Opened;

    void ShowMessage(const AnsiString& Text) override { Messages.push_back({false, Text}); }
    void ShowError(const AnsiString& Text) override { Messages.push_back({true, Text}); }
    // Answers from the script without blocking. With Passwords = {"errada"}, the first call finds
    // index 0 inside the list and gives "errada"; the second has index 1, equal to the size, and
    // gives the right password. Cancel returns false and leaves Password as the caller passed it.
    bool AskPassword(const AnsiString&, AnsiString& Password, bool Again) override {
        AskedAgain.push_back(Again);
        const std::optional<std::string> Answer = PasswordRequests < static_cast<int>(Passwords.size())
                                                      ? Passwords[PasswordRequests]
                                                      : std::string(testsupport::kTestPkiPassword);
        // Counted before the Cancel check, so a cancelled prompt uses up its entry too. Otherwise
        // an empty entry would be served again at each later prompt and the answers after it never
        // reached.
        ++PasswordRequests;
        if (!Answer)
            return false;
        Password = *Answer;
        return true;
    }
    void OpenLocal(const QString& Path) override { Opened << Path; }

    // The texts shown, errors marked.
    QStringList Texts() const {
        // Converted for display and marked, so one comparison with a QStringList checks the
        // number, order, kind and wording of the messages at once.
        QStringList Result;
        for (const Shown& S : Messages)
            Result << (S.Error ? QStringLiteral("ERROR: ") : QString()) + ForDisplay(S.Text);
        return Result;
    }
};

std::vector<std::string> Split(const std::string& Text, char Separator) {
    // Starts with one empty part, so an empty text gives one empty string, not an empty list. Two
    // separators in a row, or one at the end, give an empty part as well, which keeps the part
    // count equal to the separators plus one.
    std::vector<std::string> Parts(1);
    for (char C : Text) {
        if (C == Separator)
            Parts.emplace_back();
        else
            Parts.back().push_back(C);
    }
    return Parts;
}

// The contents of the files in the folder whose names end so.
std::vector<std::string> FilesEndingWith(const fs::path& Folder, const std::string& Ending) {
    std::vector<std::string> Result;
    // The iterator gives no fixed order, so callers look at a single file or test the contents one
    // by one, without relying on positions. A folder that does not exist throws, which ends the
    // test instead of giving an empty result.
    for (const auto& Entry : fs::directory_iterator(Folder))
        if (Entry.path().filename().string().ends_with(Ending))
            Result.push_back(testsupport::LerArquivo(Entry.path()));
    return Result;
}

// Puts the settings into one line for comparison. Empty paths keep their separating blanks, so the
// defaults read "1 RS store" followed by three blanks. The last marker has no blank before it
// because " current" brings its own. The manifest choice is not part of the line.
QString Describe(const frontend::Settings& S) {
    return QStringLiteral("%1 %2 %3 %4 %5 %6%7")
        .arg(S.Environment == taProducao ? 1 : 2)
        .arg(QString::fromStdString(S.State))
        .arg(S.Road == frontend::CertificateRoad::Store ? "store" : "pkcs12")
        .arg(QString::fromStdString(S.CABundleFile.string()))
        .arg(QString::fromStdString(S.AddressBookFile.string()))
        .arg(QString::fromStdString(S.Pkcs12File.string()))
        .arg(S.UseCurrentServices ? " current" : "");
}

// Counts the paint events of the watched widget.
class PaintCounter : public QObject {
public:
    int Count = 0;
    // The comparison adds 1 for a paint and 0 for anything else. The base class returns false, so
    // the event still reaches the watched widget and it really paints.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        Count += Event->type() == QEvent::Paint;
        return QObject::eventFilter(Watched, Event);
    }
};

int Count(const std::string& Text, const std::string& Part) {
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa". Tags such as "<chNFe>" cannot overlap themselves, so for them this is
    // the plain number of occurrences.
    int N = 0;
    for (auto At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++N;
    return N;
}

}  // namespace

// QtTest calls the private slots by name: initTestCase once, then init and cleanup around each
// test, and a slot ending in _data first, to supply the rows of the test it is named after. The
// tests share only the issued invoices; the program folder, the dialog script and the window start
// afresh for each test and each row.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Issued once and then served by each LocalNfeServer, and also the reference that a downloaded
    // file is compared with. Tests must leave its contents alone, since later tests use the same
    // files.
    QTemporaryDir Invoices;
    std::vector<std::string> Keys;
    // The data folder of the window under test, holding the settings file and XMLS. Replacing the
    // pointer in init deletes the previous folder with its files, so nothing saved by one test is
    // seen by the next.
    std::unique_ptr<QTemporaryDir> Program;
    ScriptedDialogs Dialogs;
    // Declared after Dialogs and Program, so it is destroyed before them should it still exist
    // when the test object goes. The window is given Dialogs and works in the Program folder, so
    // both have to outlast it.
    std::unique_ptr<TForm1> Form;

    fs::path Folder() const { return Program->path().toStdString(); }
    QString SettingsFile() const { return QString::fromStdString((Folder() / "tarvix.conf").string()); }
    fs::path Temp() const { return Folder() / "XMLS" / "Temp"; }
    // Where a delivered invoice is expected, named by its 44-digit key. Tests check for this file
    // both ways: present after a success, absent after a cancel or a failure.
    fs::path Invoice(const std::string& Key) const { return Folder() / "XMLS" / (Key + "-nfe.xml"); }

    template <class Control>
    Control* Find(const char* Name) {
        // Searches all levels below the window by object name, so controls inside the group boxes
        // are found as well. A wrong name or a wrong control type gives a null pointer, which
        // callers use without a check: renaming a control in the form means changing the strings
        // here.
        return Form->findChild<Control*>(QString::fromLatin1(Name));
    }

    // The user's settings file as the program reads it, naming the server and the test company's file.
    frontend::Settings SettingsFor(const LocalNfeServer& Server, const char* Certificate = "pkcs12",
                                   const char* Pkcs12 = "company.p12") {
        const fs::path Book = Folder() / "book.ini";
        // The temporary stream closes at the end of this statement, so the address book is
        // complete on disk before its path is handed out.
        std::ofstream(Book) << Server.AddressBook("NFe_RS_H");
        // Opens the file already there, if there is one. The keys below are overwritten and others
        // stay, which matters when a test calls this twice in the same folder.
        QSettings File(QString::fromStdString((Folder() / "tarvix.conf").string()), QSettings::IniFormat);
        File.setValue("environment", "homologation");
        File.setValue("ca_bundle", QString::fromStdString(TestPkiFile("ca-bundle.pem").string()));
        File.setValue("address_book", QString::fromStdString(Book.string()));
        File.setValue("certificate", Certificate);
        // Written on the store road too. The file path then stands in the settings without being
        // the road in use, and the settings dialog test relies on its being kept.
        File.setValue("pkcs12_file", QString::fromStdString(TestPkiFile(Pkcs12).string()));
        // Puts the values on disk at once. Tests read this file as raw text and through other
        // QSettings objects, so it must not wait for a later write.
        File.sync();
        return LoadSettings(File).Settings;
    }

    // Builds the window on the test's own data folder and waits until it is active, since
    // hasFocus() is false in an inactive window. A failed check in here returns from this helper
    // alone. Opening a second window needs Form.reset() first, so that the old one is gone before
    // the new one reads the folder.
    void Open(const frontend::Settings& Settings) {
        ProgramFolders Folders;
        Folders.Data = CaminhoComBarra(Folder().string());
        Folders.Shipped = PastaDoPrograma();
        Form = std::make_unique<TForm1>(Dialogs, Settings, Folders);
        Form->show();
        Form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    }

    // The pictures in docs/, made by scripts/window-screenshots.sh: saved when that script names the folder.
    void Shot(QWidget* Window, const char* Name) {
        const QString Folder = qEnvironmentVariable("TARVIX_SCREENSHOTS");
        if (Folder.isEmpty())
            return;
        // Runs the event loop for a moment, so pending layout and paint events are done before the
        // grab. Without a screenshot folder this pause is never reached and costs the tests
        // nothing.
        QTest::qWait(300);
        QVERIFY(Window->screen()
                    ->grabWindow(Window->winId())
                    .save(Folder + QLatin1Char('/') + QLatin1String(Name)));
    }

    // A real mouse click, so a disabled button does not react as it would to a direct call of its
    // handler. When the handler opens a modal dialog, this call does not return until that dialog
    // is closed, so whatever answers the dialog has to be set up beforehand.
    void Press(const char* Button) { QTest::mouseClick(Find<QPushButton>(Button), Qt::LeftButton); }

    // Runs one press from typed key to idle window. The wait keeps the event loop turning, so
    // timers, paints and the answer of the authority are handled meanwhile. A key refused at once
    // leaves the window idle, and the wait ends at its first check. Messages are cleared first, so
    // what a test then reads belongs to this press; password counts are not cleared.
    void Download(const std::string& TypedKey) {
        Dialogs.Messages.clear();
        Find<QLineEdit>("EditChaveAcesso")->setText(QString::fromStdString(TypedKey));
        Press("BitBtnBaixar");
        QTRY_VERIFY_WITH_TIMEOUT(!Form->Ocupado(), 60000);
    }

private slots:
    void initTestCase() {
        QVERIFY(Invoices.isValid());
        // Two invoices, because several tests need a second press with another key. Both are
        // addressed to the CNPJ of the test certificate, the same number the tests expect as
        // author of the event.
        Keys = testsupport::MakeTestInvoices(Invoices.path().toStdString(), kIssuer, kCNPJ, 2);
        QCOMPARE(Keys.size(), 2u);
    }

    void init() {
        // Runs before each data row as well as each test, so rows that write a settings file never
        // find the one of the row before.
        Program = std::make_unique<QTemporaryDir>();
        QVERIFY(Program->isValid());
        Dialogs = ScriptedDialogs();
    }

    // QtTest also runs this after a failed check has left the test early, so no window survives
    // into the next init, which replaces its folder and dialog script. A server local to the test
    // is already gone by then; tests that need the window closed earlier reset it themselves.
    void cleanup() { Form.reset(); }

    void controlsKeepTheirRoomWithTheDesktopFonts() {
        Open({});
        for (const char* Name : {"Form1", "GroupBox1", "GroupBox2"}) {
            // The window is not its own child, so Find cannot return it and it is taken directly.
            // The two group boxes are looked up by name.
            QWidget* Parent = Name == std::string("Form1") ? Form.get() : Find<QWidget>(Name);
            // Direct children only, because geometry() is relative to the parent. The contents of
            // a group box are measured against that box in its own round; taken together with the
            // window's children they would be in different coordinates.
            const QList<QWidget*> Children = Parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* Child : Children) {
                // Each child has to lie wholly inside its parent, and no two siblings may share a
                // pixel. A widget always intersects itself, so that pair is let through below.
                QVERIFY2(Parent->rect().contains(Child->geometry()), qPrintable(Child->objectName()));
                for (QWidget* Other : Children)
                    QVERIFY2(Child == Other || !Child->geometry().intersects(Other->geometry()),
                             qPrintable(Child->objectName() + QLatin1Char('/') + Other->objectName()));
            }
        }
        // The size hint grows with the font and the caption while the width is the one the form
        // gave, so a caption that would be cut off shows up here by the button's name.
        for (QPushButton* Button : Form->findChildren<QPushButton*>())
            QVERIFY2(Button->sizeHint().width() <= Button->width(), qPrintable(Button->objectName()));
        // The longest manifest shows whole.
        auto* Manifest = Find<QComboBox>("ComboManifestacao");
        QVERIFY2(
            Manifest->sizeHint().width() <= Manifest->width(),
            qPrintable(QStringLiteral("%1 > %2").arg(Manifest->sizeHint().width()).arg(Manifest->width())));
    }

    void settingsFileOrTheWindowsOwnValues_data() {
        // An empty Text means that no file is written at all. Read is in the form given by
        // Describe, where the blanks count: three after "store" stand for three empty paths.
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QString>("Read");
        QTest::addColumn<QStringList>("Refused");
        const QStringList None;
        QTest::newRow("no file") << QString() << QStringLiteral("1 RS store   ") << None;
        QTest::newRow("every key") << QStringLiteral(
                                          "environment=homologation\nstate=SP\nca_bundle=/ca.pem\n"
                                          "address_book=/book.ini\ncertificate=pkcs12\npkcs12_file=/c.p12\n")
                                   << QStringLiteral("2 SP pkcs12 /ca.pem /book.ini /c.p12") << None;
        QTest::newRow("store named") << QStringLiteral("certificate=store\nenvironment=production\n")
                                     << QStringLiteral("1 RS store   ") << None;
        // Words as the command line reads them.
        QTest::newRow("any case") << QStringLiteral(
                                         "environment=Homologation\nstate=sp\ncertificate=PKCS12\n"
                                         "pkcs12_file=/c.p12\ncurrent_services=True\n")
                                  << QStringLiteral("2 SP pkcs12   /c.p12 current") << None;
        QTest::newRow("environment by code")
            << QStringLiteral("environment=2\n") << QStringLiteral("2 RS store   ") << None;
        // One bad value is named, and the rest of the file still counts.
        QTest::newRow("unknown environment")
            << QStringLiteral("environment=teste\nstate=SC\n") << QStringLiteral("1 SC store   ")
            << QStringList{"environment=teste"};
        QTest::newRow("unknown state") << QStringLiteral("state=xx\nenvironment=homologation\n")
                                       << QStringLiteral("2 RS store   ") << QStringList{"state=xx"};
        // The refused road falls back to the store, yet the path from the file is still kept in
        // the settings. Each key is judged alone.
        QTest::newRow("unknown road")
            << QStringLiteral("certificate=token\npkcs12_file=/c.p12\n")
            << QStringLiteral("1 RS store   /c.p12") << QStringList{"certificate=token"};
        // Here the value itself is a known word but cannot work without a path. The problem
        // therefore names the missing key with an empty value, not the certificate key that was in
        // the file.
        QTest::newRow("file road without a file")
            << QStringLiteral("certificate=pkcs12\n") << QStringLiteral("1 RS store   ")
            << QStringList{"pkcs12_file="};
        // Four blanks before "current": three from the empty paths and one that belongs to the
        // word itself.
        QTest::newRow("today's services")
            << QStringLiteral("current_services=true\n") << QStringLiteral("1 RS store    current") << None;
        // Describe leaves the manifest out, so this row shows that the word is accepted in mixed
        // case without a complaint, not which manifest results. That is covered by
        // manifestChoiceIsRemembered.
        QTest::newRow("manifest by its word")
            << QStringLiteral("manifest=Nao-Realizada\n") << QStringLiteral("1 RS store   ") << None;
        QTest::newRow("unknown manifest")
            << QStringLiteral("manifest=recusa\nstate=SC\n") << QStringLiteral("1 SC store   ")
            << QStringList{"manifest=recusa"};
        // The file has current_services first, but state is reported first: the problems come in
        // the order the loader reports them, not that of the file, and the list comparison is
        // strict about it. "yes" is refused although "True" is accepted above.
        QTest::newRow("two bad values")
            << QStringLiteral("current_services=yes\nstate=R\nenvironment=2\n")
            << QStringLiteral("2 RS store   ") << QStringList{"state=R", "current_services=yes"};
    }

    // Read: the settings as "environment state road CA book file"; Refused: the values named as unusable.
    void settingsFileOrTheWindowsOwnValues() {
        QFETCH(QString, Text);
        QFETCH(QString, Read);
        QFETCH(QStringList, Refused);
        const fs::path Name = Folder() / "tarvix.conf";
        if (!Text.isEmpty())
            std::ofstream(Name) << Text.toStdString();
        const QSettings File(QString::fromStdString(Name.string()), QSettings::IniFormat);
        const LoadedSettings Loaded = LoadSettings(File);
        QCOMPARE(Describe(Loaded.Settings), Read);
        QStringList Named;
        for (const AnsiString& Problem : Loaded.Problems) {
            const QString Message = ForDisplay(Problem);
            // Each problem must open with this text and the full path of the file. What is left
            // after cutting it off is the bare "key=value" that the Refused column holds.
            const QString Start = QString::fromUtf8("Configuração inválida em ") + SettingsFile() + ": ";
            QVERIFY2(Message.startsWith(Start), qPrintable(Message));
            Named << Message.mid(Start.size());
        }
        QCOMPARE(Named, Refused);
    }

    // A bad value is told at start, naming the key and the file, and the window runs with the rest.
    void badSettingsValueIsToldAndTheRestKept() {
        std::ofstream(SettingsFile().toStdString()) << "environment=Homologation\nstate=xx\n";
        // The file is read before the window exists, so the message comes through Dialogs from
        // ReadSettings and not from the form. The refused state then leaves the default RS, while
        // the valid environment is used.
        Open(ReadSettings(SettingsFile(), Dialogs));
        QCOMPARE(Dialogs.Texts(), QStringList{QString::fromUtf8("ERROR: Configuração inválida em ") +
                                              SettingsFile() + QStringLiteral(": state=xx")});
        QVERIFY(Find<QLabel>("LabelAmbiente")->text().contains(QString::fromUtf8("HOMOLOGAÇÃO")));
        QCOMPARE(Form->Componente().Configuracoes().WebServices().UF(), "RS");
    }

    // The file the README names.
    void settingsFileIsTheDocumentedOne() {
        // Only the end of the path is compared, since the folders before it depend on the user and
        // the system.
        QVERIFY2(SettingsFileName().endsWith(QStringLiteral("/tarvix/tarvix.conf")),
                 qPrintable(SettingsFileName()));
    }

    // Qt's own texts in Portuguese; the password prompt whole, saying when the last password was wrong.
    void passwordPromptInPortuguese() {
        QVERIFY(InstallQtPortuguese());
        QtUserDialogs Real;
        QString Title;
        QString Label;
        QString Cancel;
        bool Wide = false;
        // Armed before the prompt opens, because AskPassword blocks until the prompt is closed.
        // The timer fires inside the prompt's own event loop, copies what is to be checked and
        // accepts; the comparisons follow after the call returns, when the prompt may be gone.
        QTimer::singleShot(100, [&] {
            auto* Prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(Prompt);
            Title = Prompt->windowTitle();
            Label = Prompt->labelText();
            Cancel = Prompt->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
            // The dialog must be wider than its label set on one line, measured in the dialog's
            // own font, so that the whole question is readable.
            Wide = Prompt->width() > Prompt->fontMetrics().horizontalAdvance(Label);
            Prompt->setTextValue(QStringLiteral("segredo"));
            Prompt->accept();
        });
        AnsiString Password;
        // The full path goes in and the label is expected to show just the file name, empresa.pfx.
        // The last argument, true, selects the wording for a repeated request.
        QVERIFY(Real.AskPassword("/home/contador/empresa.pfx", Password, true));
        QCOMPARE(Password, "segredo");
        QCOMPARE(Title, QStringLiteral("Senha do certificado"));
        QCOMPARE(Label, QString::fromUtf8("Senha incorreta. Digite outra vez a senha de empresa.pfx:"));
        // Qt marks the shortcut letter of a button with an ampersand that depends on the
        // translation, so it is taken out before the comparison.
        QCOMPARE(Cancel.remove(QLatin1Char('&')), QStringLiteral("Cancelar"));
        QVERIFY(Wide);
    }

    // The four manifests in their order, the confirmation first and chosen; only "Operação não
    // Realizada" takes a justification.
    void manifestChoiceAndItsJustificationField() {
        Open({});
        auto* Combo = Find<QComboBox>("ComboManifestacao");
        auto* Justification = Find<QLineEdit>("EditJustificativa");
        const QStringList Captions = {
            QString::fromUtf8("Confirmação da Operação"), QString::fromUtf8("Ciência da Operação"),
            QString::fromUtf8("Desconhecimento da Operação"), QString::fromUtf8("Operação não Realizada")};
        QStringList Shown;
        for (int I = 0; I < Combo->count(); ++I)
            Shown << Combo->itemText(I);
        QCOMPARE(Shown, Captions);
        QCOMPARE(Combo->currentText(), Captions[0]);
        QCOMPARE(Find<QLabel>("LabelManifestacao")->buddy(), Combo);
        // Starts from index 0, so the first step enables the field, the step from 3 to 0 must
        // disable it again, and the last one enables it a second time. Visibility is checked at
        // each step because the field is greyed out, not hidden, and the layout stays the same.
        for (const int Chosen : {3, 0, 1, 2, 3}) {
            Combo->setCurrentIndex(Chosen);
            QCOMPARE(Justification->isEnabled(), Chosen == 3);
            QCOMPARE(Find<QLabel>("LabelJustificativa")->isEnabled(), Chosen == 3);
            QVERIFY(Justification->isVisible());
        }
    }

    // A justification too short is told before the password is asked for, with the focus in its field;
    // a good one reaches the authority with the manifest.
    void operationNotPerformedSendsItsJustification() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        Find<QComboBox>("ComboManifestacao")->setCurrentIndex(3);
        auto* Justification = Find<QLineEdit>("EditJustificativa");
        // Twelve characters, which the window refuses. The expected text comes from
        // JustificationProblem itself, so the test checks that the window shows that message,
        // whatever its wording.
        Justification->setText(QStringLiteral("Nao recebida"));
        Download(Keys[0]);
        QCOMPARE(Dialogs.Texts(),
                 QStringList{ForDisplay(JustificationProblem(teManifDestOperNaoRealizada, "Nao recebida"))});
        QVERIFY(Justification->hasFocus());
        // Together with the empty request log this fixes the order of the checks: the
        // justification is judged before the certificate is opened and before anything goes to the
        // server.
        QCOMPARE(Dialogs.PasswordRequests, 0);
        QCOMPARE(Server.RequestLog(), std::string());

        Justification->setText(QString::fromUtf8("Mercadoria não recebida"));
        Find<QLineEdit>("EditChaveAcesso")->setText(QString::fromStdString(Keys[0]));
        Shot(Form.get(), "window-manifest.png");
        Download(Keys[0]);
        QCOMPARE(Dialogs.Messages.size(), 2u);
        // The answer is one text with its fields separated by carriage returns. Searching with one
        // on each side matches the whole field, so a longer code beginning with 135 would not
        // pass.
        QVERIFY2(Dialogs.Messages[0].Text.find("\rcStat: 135\r") != std::string::npos,
                 Dialogs.Messages[0].Text.c_str());
        QVERIFY2(Dialogs.Messages[0].Text.find("\rtpEvento: 210240\r") != std::string::npos,
                 Dialogs.Messages[0].Text.c_str());
        QCOMPARE(Dialogs.Messages[1].Text, kSuccess);
        const std::vector<std::string> Events = FilesEndingWith(Temp(), "-ped-eve.xml");
        // One event request in all: the refused first press left no copy behind in the folder.
        QCOMPARE(Events.size(), 1u);
        QVERIFY2(Events[0].find("<tpEvento>210240</tpEvento>") != std::string::npos, Events[0].c_str());
        // The component writes it without accents.
        QVERIFY2(Events[0].find("<xJust>Mercadoria nao recebida</xJust>") != std::string::npos,
                 Events[0].c_str());
    }

    // The manifest chosen is the next start's choice.
    void manifestChoiceIsRemembered() {
        std::ofstream(SettingsFile().toStdString()) << "environment=homologation\n";
        Open(ReadSettings(SettingsFile(), Dialogs));
        // Open hands over settings as values only. This call names the file in which the window
        // keeps later changes, so it has to come before the choice that is to be remembered.
        Form->SetSettingsFile(SettingsFile());
        QCOMPARE(Find<QComboBox>("ComboManifestacao")->currentIndex(), 0);
        Find<QComboBox>("ComboManifestacao")->setCurrentIndex(2);
        // A fresh QSettings object reads the word while the window is still open, which shows that
        // the choice is saved when it is made and not at closing.
        QCOMPARE(QSettings(SettingsFile(), QSettings::IniFormat).value("manifest").toString(),
                 QStringLiteral("desconhecimento"));
        Find<QComboBox>("ComboManifestacao")->setCurrentIndex(3);

        Form.reset();
        Open(ReadSettings(SettingsFile(), Dialogs));
        Form->SetSettingsFile(SettingsFile());
        QCOMPARE(Find<QComboBox>("ComboManifestacao")->currentIndex(), 3);
        // The restored choice must also enable its justification field, as if the user had just
        // picked it.
        QVERIFY(Find<QLineEdit>("EditJustificativa")->isEnabled());
        QVERIFY2(Dialogs.Messages.empty(), qPrintable(Dialogs.Texts().join('|')));
        // The other settings stay as they were.
        QVERIFY(testsupport::LerArquivo(SettingsFile().toStdString()).find("environment=homologation") !=
                std::string::npos);
    }

    void certificateDialogListsAndPicks() {
        cryptui::SelectionRequest Request;
        Request.Title = "Certificados";
        Request.Text = "Escolha o certificado da empresa";
        // The second entry differs from the first in its last value, true, which the list shows as
        // "A3" in column 5. Hiding the issuer column must not shift the others: the tests below
        // still address them by their full column numbers.
        Request.Entries = {
            {"EMPRESA A:48730561000172", "AC Teste", "01/01/2026", "01/01/2027", "0A01", false},
            {"EMPRESA B:11222333000181", "AC Teste", "01/02/2026", "01/02/2029", "0B02", true}};
        Request.HiddenColumns = cryptui::CRYPTUI_SELECT_ISSUEDBY_COLUMN;
        CertificateDialog Dialog(Request);
        Dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        QCOMPARE(Dialog.windowTitle(), QStringLiteral("Certificados"));
        auto* List = Dialog.findChild<QTreeWidget*>(QStringLiteral("Certificates"));
        QCOMPARE(List->topLevelItemCount(), 2);
        QVERIFY(List->isColumnHidden(1));
        QVERIFY(!List->isColumnHidden(0) && !List->isColumnHidden(3));
        const QTreeWidgetItem* Second = List->topLevelItem(1);
        QCOMPARE(QStringList({Second->text(0), Second->text(3), Second->text(4), Second->text(5)}),
                 QStringList({"EMPRESA B:11222333000181", "01/02/2029", "0B02", "A3"}));

        // The first row is chosen from the start, so accepting at once gives entry 0. With the
        // selection cleared there is no index to return, and the OK button has to be disabled so
        // that the dialog cannot be accepted without a choice.
        QCOMPARE(Dialog.Chosen(), std::optional<std::size_t>(0));
        List->setCurrentItem(List->topLevelItem(1));
        QCOMPARE(Dialog.Chosen(), std::optional<std::size_t>(1));
        List->clearSelection();
        QCOMPARE(Dialog.Chosen(), std::nullopt);
        QVERIFY(!Dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
    }

    void keyMessages_data() {
        QTest::addColumn<QString>("Typed");
        QTest::addColumn<QString>("Message");
        const QString Empty = QString::fromUtf8("Chave de acesso não informada");
        const QString Length = QStringLiteral("A Chave de acesso deve conter 44 caracteres");
        const QString Digits = QString::fromUtf8("A Chave de acesso deve conter 44 números");
        QTest::newRow("empty") << QString() << Empty;
        QTest::newRow("blanks and a tab") << QStringLiteral("   \t ") << Empty;
        // One below and one above the required 44, the two nearest lengths that must be refused.
        QTest::newRow("43 digits") << QString(43, QLatin1Char('1')) << Length;
        QTest::newRow("45 digits") << QString(45, QLatin1Char('1')) << Length;
        // 43 digits and a letter make 44 characters, so the length check passes and the digits
        // check is the one that answers. That also shows the length is judged first.
        QTest::newRow("44 with a letter") << QString(43, QLatin1Char('1')) + QLatin1Char('A') << Digits;
        // 21 digits, a blank and 22 digits are 44 characters, and the blank counts as one of them.
        // Blanks are therefore not simply dropped, although a key printed in groups of four is
        // accepted in onePressOnTheFileRoadThenTheFolderButtons.
        QTest::newRow("44 with an inner blank")
            << QString(21, QLatin1Char('1')) + QLatin1Char(' ') + QString(22, QLatin1Char('1')) << Digits;
    }

    void keyMessages() {
        QFETCH(QString, Typed);
        QFETCH(QString, Message);
        Open({});
        // Puts the focus elsewhere first, so finding it in the key field afterwards shows that the
        // window moved it there.
        Find<QPushButton>("BitBtnBaixar")->setFocus();
        Download(Typed.toStdString());
        QCOMPARE(Dialogs.Texts(), QStringList{Message});
        QVERIFY(Find<QLineEdit>("EditChaveAcesso")->hasFocus());
        // Nothing was asked or sent.
        QCOMPARE(Dialogs.PasswordRequests, 0);
        // Also requires the folder to exist, since is_empty throws for a missing path: the window
        // makes it at start, before any download.
        QVERIFY(fs::is_empty(Temp()));
    }

    void startUpDeletesOldCopiesAndKeepsLaterOnesAndTheEvents() {
        fs::create_directories(Temp());
        // Two names that look like request and answer copies and two that do not. They must exist
        // before the window opens, because it is the start that decides which old files are to go.
        for (const char* Name :
             {"20200101000000-ped-eve.xml", "20200101000000-eve.xml", "old.xml", "notes.txt"})
            std::ofstream(Temp() / Name) << "x";
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        // The user can see where the invoices go (the data folder of an installed copy).
        QVERIFY(Find<QPushButton>("BitBtnBaixar")
                    ->toolTip()
                    .contains(QString::fromStdString((Folder() / "XMLS").string())));
        Press("BitBtnSelecionaCertificado");
        // Only the request and answer copies go; a file the program did not write stays.
        QVERIFY(!fs::exists(Temp() / "20200101000000-ped-eve.xml"));
        QVERIFY(!fs::exists(Temp() / "20200101000000-eve.xml"));
        QVERIFY(fs::exists(Temp() / "old.xml"));
        QVERIFY(fs::exists(Temp() / "notes.txt"));

        // Written while the program runs: a new name stays, a name seen at start-up goes again.
        std::ofstream(Temp() / "20200101000001-eve.xml") << "x";
        // Same name as a file deleted earlier, but written later. The names noted at start are
        // still acted on at the next download, while the name one second later was not among them
        // and stays.
        std::ofstream(Temp() / "20200101000000-eve.xml") << "x";
        Download(Keys[0]);
        QCOMPARE(Dialogs.Texts().back(), QString::fromStdString(U(kSuccess)));
        QVERIFY(fs::exists(Temp() / "20200101000001-eve.xml"));
        QVERIFY(!fs::exists(Temp() / "20200101000000-eve.xml"));
        // What the services saved stays too.
        const std::vector<std::string> Events = FilesEndingWith(Temp(), "-procEventoNFe.xml");
        QCOMPARE(Events.size(), 1u);

        // The next start deletes the copies of this run and keeps the registered event, whole.
        Form.reset();
        Open(SettingsFor(Server));
        // Compares contents, not just presence: the registered event must come through the second
        // start unchanged, while the request copies of the run before are deleted around it.
        QCOMPARE(FilesEndingWith(Temp(), "-procEventoNFe.xml"), Events);
        QVERIFY(FilesEndingWith(Temp(), "-ped-eve.xml").empty());
        QVERIFY(FilesEndingWith(Temp(), "-ped-down-nfe.xml").empty());
        QVERIFY(fs::exists(Temp() / "old.xml"));
    }

    void workingFolderThatCannotBeMadeIsReportedAndTheWindowOpens() {
        // A plain file with the folder's name makes creating the folder fail without touching
        // permissions. The window must report this once, as an error, and still open.
        std::ofstream(Folder() / "XMLS") << "a file where the folder should be";
        Open({});
        QCOMPARE(Dialogs.Messages.size(), 1u);
        QVERIFY(Dialogs.Messages[0].Error);
        QVERIFY(Form->isVisible());
    }

    void selectingTheCertificateShowsItsData() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        QCOMPARE(Find<QLabel>("LabelCert_Validade")->text(), QString::fromUtf8("Válido até..."));
        QCOMPARE(Find<QLabel>("Label_CNPJ")->text(), QString::fromUtf8("Válido até..."));

        Press("BitBtnSelecionaCertificado");
        QCOMPARE(Dialogs.PasswordRequests, 1);
        QVERIFY(Dialogs.Messages.empty());
        TVornNFe& Nfe = Form->Componente();
        // The serial number read from the certificate must agree in three places: the loaded
        // certificate, the field on the window and the component's configuration.
        const std::string Serial = Nfe.SSL().DadosCertificado().NumeroSerie;
        QVERIFY(!Serial.empty());
        QCOMPARE(Find<QLineEdit>("EditCert_NumSerie")->text().toStdString(), Serial);
        QCOMPARE(Nfe.Configuracoes().Certificados().NumeroSerie(), Serial);
        const std::string Validity = FormatarData(Nfe.SSL().ValidadeCertificado(), "dd/mm/yyyy");
        QCOMPARE(Find<QLabel>("LabelCert_Validade")->text(),
                 QString::fromUtf8("Válido até:  ") + QString::fromStdString(Validity));
        QCOMPARE(Find<QLabel>("Label_CNPJ")->text(), QString::fromStdString("CNPJ: " + kCNPJ));
    }

    void wholeWorkflowThenASecondKey() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        Press("BitBtnSelecionaCertificado");

        // The pause keeps the window alive and busy: a timer fires inside the press.
        bool TimerFired = false;
        bool BusyMeanwhile = false;
        // Armed before Download and due 300 ms into it. It can fire only if the press leaves the
        // event loop running, and it looks at the cursor at that moment, since the cursor must be
        // back to normal once the press is over.
        QTimer::singleShot(300, [&] {
            TimerFired = true;
            BusyMeanwhile =
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        });
        QElapsedTimer Clock;
        Clock.start();
        Download("  " + Keys[0] + " \t");
        // The press includes a pause between the manifest and the download, so even against a fast
        // local server it may not end sooner than two seconds.
        QVERIFY(Clock.elapsed() >= 2000);
        QVERIFY(TimerFired);
        QVERIFY(BusyMeanwhile);
        QVERIFY(!QApplication::overrideCursor());

        QCOMPARE(Dialogs.Messages.size(), 2u);
        QVERIFY(Dialogs.Messages[0].Text.find('\n') == std::string::npos);
        const std::vector<std::string> Lines = Split(Dialogs.Messages[0].Text, '\r');
        // The 14 fields of the answer in their fixed order. Entries with a value known beforehand
        // carry it; the others give just the label, since the value comes from the server. The
        // size check before the loop keeps the index within both lists and would also catch a
        // separator too many at the end.
        const std::vector<std::string> Labels = {
            "Id: ",       "tpAmb: 2",          "verAplic: ",       "cOrgao: 91", "cStat: 135",
            "xMotivo: ",  "chNFe: " + Keys[0], "tpEvento: 210200", "xEvento: ",  "nSeqEvento: 1",
            "CNPJDest: ", "emailDest: ",       "dhRegEvento: ",    "nProt: "};
        QCOMPARE(Lines.size(), Labels.size());
        for (std::size_t I = 0; I < Labels.size(); ++I)
            QVERIFY2(Lines[I].starts_with(Labels[I]), Lines[I].c_str());
        QCOMPARE(Lines[6], "chNFe: " + Keys[0]);
        // A registration time: the date and the time of day.
        QVERIFY2(Lines[12].find(':', 13) != std::string::npos, Lines[12].c_str());
        QVERIFY2(Lines[13].size() > 10, Lines[13].c_str());
        QCOMPARE(Dialogs.Messages[1].Text, kSuccess);
        QVERIFY(!Dialogs.Messages[1].Error);
        // The saved invoice has to equal the issued one byte for byte; a file rewritten or
        // re-indented on the way would fail, as it would no longer be what was signed.
        QCOMPARE(testsupport::LerArquivo(Invoice(Keys[0])),
                 testsupport::LerArquivo(
                     Invoices.filePath(QString::fromStdString(Keys[0] + "-procNFe.xml")).toStdString()));

        // The second press asks for the second key alone, with the certificate's CNPJ.
        Download(Keys[1]);
        QCOMPARE(Dialogs.Texts().back(), QString::fromStdString(U(kSuccess)));
        QVERIFY(fs::exists(Invoice(Keys[1])));
        bool SecondAsked = false;
        // The folder now holds the requests of both presses, in no fixed order. Each must carry
        // exactly one key, so the first is not asked for again with the second, and one of them
        // must carry the second key.
        for (const std::string& Request : FilesEndingWith(Temp(), "-ped-down-nfe.xml")) {
            QCOMPARE(Count(Request, "<chNFe>"), 1);
            QVERIFY(Request.find("<CNPJ>" + kCNPJ + "</CNPJ>") != std::string::npos);
            SecondAsked |= Request.find(Keys[1]) != std::string::npos;
        }
        QVERIFY(SecondAsked);
        // Still the one prompt from choosing the certificate: both downloads used the certificate
        // already opened.
        QCOMPARE(Dialogs.PasswordRequests, 1);
    }

    // The user's store (an NSS database in the home folder) through the Qt selection dialog, with the
    // window's own back-ends.
    void storeRoadThroughTheSelectionDialog() {
        testsupport::NssDatabase Nss({TestPkiFile("company.p12")});
        const QTemporaryDir Home;
        fs::create_directories(fs::path(Home.path().toStdString()) / ".pki");
        // The store is looked for under the home folder, so a link at .pki/nssdb inside a
        // temporary home leads to the test database and the real one of the user running the tests
        // stays out of it.
        fs::create_directory_symlink(Nss.Folder(), fs::path(Home.path().toStdString()) / ".pki" / "nssdb");
        const QByteArray OldHome = qgetenv("HOME");
        qputenv("HOME", Home.path().toLocal8Bit());
        // Puts HOME back however the test ends, including a failed check that returns early.
        // Without it the tests that follow would look into a folder already deleted.
        const auto RestoreHome = qScopeGuard([&] { qputenv("HOME", OldHome); });
        std::unique_ptr<cryptui::SelectionFace> OldFace =
            cryptui::SetSelectionFace(std::make_unique<QtSelectionFace>());
        // SetSelectionFace returns the face it replaces, and that one is kept and given back here,
        // since the setting is shared by the whole process.
        const auto RestoreFace = qScopeGuard([&] { cryptui::SetSelectionFace(std::move(OldFace)); });

        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server, "store"));
        Form->SetSettingsFile(SettingsFile());
        QString Title;
        QStringList Holders;
        bool GiveUp = true;
        QTimer Pick;
        // Polls every 50 ms until the selection dialog is the active modal window, as there is no
        // telling when it opens. The timer is stopped before the dialog is answered, so one start
        // serves one dialog, and it has to be started again for the second press.
        connect(&Pick, &QTimer::timeout, [&] {
            auto* Dialog = dynamic_cast<CertificateDialog*>(QApplication::activeModalWidget());
            if (!Dialog)
                return;
            Pick.stop();
            if (GiveUp) {
                Dialog->reject();
                return;
            }
            Title = Dialog->windowTitle();
            auto* List = Dialog->findChild<QTreeWidget*>(QStringLiteral("Certificates"));
            for (int I = 0; I < List->topLevelItemCount(); ++I) {
                Holders << List->topLevelItem(I)->text(0);
                // The row is picked by the CNPJ in the holder's name and not by position, since
                // the order of the store is not fixed. The names are collected to explain a
                // failure further down.
                if (List->topLevelItem(I)->text(0).contains(QString::fromStdString(kCNPJ)))
                    List->setCurrentItem(List->topLevelItem(I));
            }
            Dialog->accept();
        });
        // Giving up the choice says nothing and keeps the window as it was.
        Pick.start(50);
        Press("BitBtnSelecionaCertificado");
        QVERIFY2(Dialogs.Messages.empty(), qPrintable(Dialogs.Texts().join('|')));
        QCOMPARE(Find<QLabel>("Label_CNPJ")->text(), QString::fromUtf8("Válido até..."));
        GiveUp = false;
        Pick.start(50);
        Press("BitBtnSelecionaCertificado");
        QCOMPARE(Title, QString::fromUtf8("Certificado(s) Digital(is) disponível(is)"));
        QVERIFY2(Dialogs.Messages.empty(), qPrintable(Dialogs.Texts().join('|')));
        QVERIFY2(!Find<QLineEdit>("EditCert_NumSerie")->text().isEmpty(), qPrintable(Holders.join('|')));
        QCOMPARE(Find<QLabel>("Label_CNPJ")->text(), QString::fromStdString("CNPJ: " + kCNPJ));

        Download(Keys[0]);
        QCOMPARE(Dialogs.Messages.size(), 2u);
        QVERIFY(Dialogs.Messages[0].Text.find("\rcStat: 135\r") != std::string::npos);
        QCOMPARE(Dialogs.Messages[1].Text, kSuccess);
        QVERIFY(fs::exists(Invoice(Keys[0])));
        // On the store road the script is never asked for a password, so the whole press runs
        // without a prompt.
        QCOMPARE(Dialogs.PasswordRequests, 0);

        // The next start remembers the choice: no selection needed.
        const QString Serial = Find<QLineEdit>("EditCert_NumSerie")->text();
        Form.reset();
        // The serial number can come only from the file here, as the settings are read anew and no
        // button has been pressed. The download that follows shows that the remembered certificate
        // is really usable, not merely displayed.
        Open(LoadSettings(QSettings(SettingsFile(), QSettings::IniFormat)).Settings);
        QCOMPARE(Find<QLineEdit>("EditCert_NumSerie")->text(), Serial);
        Download(Keys[1]);
        QCOMPARE(Dialogs.Texts().back(), QString::fromStdString(U(kSuccess)));
        QCOMPARE(Find<QLabel>("Label_CNPJ")->text(), QString::fromStdString("CNPJ: " + kCNPJ));
    }

    // The file road in one press: the password is asked, the certificate read and its CNPJ is the
    // event's author; a key pasted as the DANFE prints it is the key.
    void onePressOnTheFileRoadThenTheFolderButtons() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        QVERIFY(Find<QPushButton>("BitBtnAbrirPasta")->isHidden());
        QVERIFY(Find<QPushButton>("BitBtnAbrirXml")->isHidden());
        Shot(Form.get(), "window-start.png");
        QString Grouped;
        // Builds the key in groups of four, each followed by a blank: 44 digits become 11 groups
        // and 55 characters, with a blank at the end. The window must reduce this to the 44
        // digits.
        for (std::size_t I = 0; I < Keys[0].size(); I += 4)
            Grouped += QString::fromStdString(Keys[0].substr(I, 4)) + QLatin1Char(' ');
        Download(Grouped.toStdString());
        QCOMPARE(Dialogs.PasswordRequests, 1);
        QCOMPARE(Dialogs.Messages.size(), 2u);
        QVERIFY2(Dialogs.Messages[0].Text.find("\rcStat: 135\r") != std::string::npos,
                 Dialogs.Messages[0].Text.c_str());
        QCOMPARE(Dialogs.Messages[1].Text, kSuccess);
        const std::vector<std::string> Events = FilesEndingWith(Temp(), "-ped-eve.xml");
        QCOMPARE(Events.size(), 1u);
        QVERIFY(Events[0].find("<CNPJ>" + kCNPJ + "</CNPJ>") != std::string::npos);
        QCOMPARE(Find<QLabel>("Label_CNPJ")->text(), QString::fromStdString("CNPJ: " + kCNPJ));
        QVERIFY(!Find<QLineEdit>("EditCert_NumSerie")->text().isEmpty());

        // Where the invoice is.
        const QString Downloads = QString::fromStdString((Folder() / "XMLS").string());
        QVERIFY2(Find<QLabel>("LabelPasta")->toolTip().startsWith(Downloads),
                 qPrintable(Find<QLabel>("LabelPasta")->toolTip()));
        QVERIFY(Find<QPushButton>("BitBtnAbrirPasta")->isVisible());
        QVERIFY(Find<QPushButton>("BitBtnAbrirXml")->isVisible());
        Shot(Form.get(), "window.png");
        Press("BitBtnAbrirPasta");
        Press("BitBtnAbrirXml");
        QCOMPARE(Dialogs.Opened.size(), 2);
        // The empty last element stands for a closing separator. Paths are compared element by
        // element, so the folder must be opened with that separator for the two to be equal.
        QCOMPARE(fs::path(Dialogs.Opened[0].toStdString()), Folder() / "XMLS" / "");
        QCOMPARE(fs::path(Dialogs.Opened[1].toStdString()), Invoice(Keys[0]));
        // The DANFE is written beside the invoice when first asked for.
        QVERIFY(Find<QPushButton>("BitBtnAbrirDanfe")->isVisible());
        Press("BitBtnAbrirDanfe");
        QCOMPARE(Dialogs.Opened.size(), 3);
        // Changes only the extension, so the PDF has the same name as the invoice and lies in the
        // same folder.
        const fs::path Pdf = fs::path(Invoice(Keys[0])).replace_extension(".pdf");
        QCOMPARE(fs::path(Dialogs.Opened[2].toStdString()), Pdf);
        QVERIFY(testsupport::LerArquivo(Pdf).starts_with("%PDF-"));
        // The two messages are those of the download; none of the three open buttons may have
        // added one.
        QVERIFY2(Dialogs.Messages.size() == 2u, qPrintable(Dialogs.Texts().join('|')));

        // An invoice not delivered takes the offer back.
        Download(kUnknownKey);
        QCOMPARE(Dialogs.Messages.back().Text, kNotDelivered);
        QVERIFY(Find<QPushButton>("BitBtnAbrirXml")->isHidden());
        QVERIFY(Find<QPushButton>("BitBtnAbrirDanfe")->isHidden());
        QCOMPARE(Dialogs.PasswordRequests, 1);
    }

    void wrongPasswordIsAskedAgain() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        // Two wrong answers, after which the script falls back to the right one. That makes three
        // prompts, the first with Again false and the next two with true, and the press then goes
        // on to a single event request.
        Dialogs.Passwords = {std::string("errada"), std::string("outra")};
        Download(Keys[0]);
        QCOMPARE(Dialogs.AskedAgain, std::vector<bool>({false, true, true}));
        QCOMPARE(Dialogs.Messages.size(), 2u);
        QCOMPARE(Dialogs.Messages[1].Text, kSuccess);
        QCOMPARE(FilesEndingWith(Temp(), "-ped-eve.xml").size(), 1u);
    }

    // Giving up the password, at "Baixar XML" or at the choice, sends nothing and says nothing.
    void cancelOnThePasswordSendsNothing() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        // Traced: the first download takes the first entry, a cancel. The second takes "errada",
        // is asked again and takes the next cancel, which makes three prompts. Choosing the
        // certificate takes the last one, the fourth.
        Dialogs.Passwords = {std::nullopt, std::string("errada"), std::nullopt, std::nullopt};
        Download(Keys[0]);
        Download(Keys[0]);
        QCOMPARE(Dialogs.PasswordRequests, 3);
        Press("BitBtnSelecionaCertificado");
        QCOMPARE(Dialogs.PasswordRequests, 4);
        QVERIFY2(Dialogs.Messages.empty(), qPrintable(Dialogs.Texts().join('|')));
        QVERIFY(fs::is_empty(Temp()));
        // No copies in the folder and no request at the server: the password comes before the
        // network, so a cancel there has nothing to undo.
        QCOMPARE(Server.RequestLog(), std::string());
        QCOMPARE(Find<QLabel>("Label_CNPJ")->text(), QString::fromUtf8("Válido até..."));
        QVERIFY(!fs::exists(Invoice(Keys[0])));
    }

    // The store road before any choice: the user is told what to do, and nothing is sent.
    void storeRoadWithoutACertificateAsksForOne() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server, "store"));
        Download(Keys[0]);
        QCOMPARE(Dialogs.Texts(), QStringList{QStringLiteral("Selecione um certificado")});
        // The focus goes to the button the message speaks of, so that the user can go on from the
        // keyboard.
        QVERIFY(Find<QPushButton>("BitBtnSelecionaCertificado")->hasFocus());
        QCOMPARE(Server.RequestLog(), std::string());
        QVERIFY(fs::is_empty(Temp()));
    }

    void certificateNearItsEndIsTold() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server, "pkcs12", "expired.p12"));
        Press("BitBtnSelecionaCertificado");
        QCOMPARE(Dialogs.Messages.size(), 1u);
        QVERIFY2(ForDisplay(Dialogs.Messages[0].Text)
                     .startsWith(QString::fromUtf8("Atenção: o certificado venceu em ")),
                 qPrintable(Dialogs.Texts().join('|')));
        // Once per certificate.
        Press("BitBtnSelecionaCertificado");
        // Press does not clear the messages, so the count staying at one shows that the second
        // press on the same certificate added none.
        QCOMPARE(Dialogs.Messages.size(), 1u);
    }

    void environmentInUseIsShown() {
        Open({});
        QVERIFY(Find<QLabel>("LabelAmbiente")->text().contains(QString::fromUtf8("Produção")));
        // Production has no style of its own, while homologation must have one, so that the test
        // environment stands out beyond its wording.
        QVERIFY(Find<QLabel>("LabelAmbiente")->styleSheet().isEmpty());
        Form.reset();
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        QVERIFY(Find<QLabel>("LabelAmbiente")->text().contains(QString::fromUtf8("HOMOLOGAÇÃO")));
        QVERIFY(!Find<QLabel>("LabelAmbiente")->styleSheet().isEmpty());
    }

    void slowCallKeepsPaintingAndCancels_data() {
        // Step is the value of the progress bar at which the press is cancelled; Shown is how many
        // messages have come up by then. During the manifest there is none, during the wait there
        // is the authority's answer to the manifest.
        QTest::addColumn<int>("Step");
        QTest::addColumn<int>("Shown");
        QTest::newRow("during the manifest") << 1 << 0;
        QTest::newRow("during the wait") << 2 << 1;
    }

    // A slow authority: the window paints and shows the step; Cancel ends the press at once, and
    // nothing more is sent.
    void slowCallKeepsPaintingAndCancels() {
        QFETCH(int, Step);
        QFETCH(int, Shown);
        LocalNfeServer Server(Invoices.path().toStdString(), {"--delay", "3"});
        Open(SettingsFor(Server));
        // The certificate is opened beforehand, so the press below goes straight to the call and
        // no password prompt is counted as part of it.
        Press("BitBtnSelecionaCertificado");
        PaintCounter Paints;
        Form->installEventFilter(&Paints);
        Find<QLineEdit>("EditChaveAcesso")->setText(QString::fromStdString(Keys[0]));
        // Pressed directly, because Download would wait for the end of the press, and this test
        // has to act in the middle of it.
        Press("BitBtnBaixar");
        QVERIFY(Form->Ocupado());
        auto* Bar = Find<QProgressBar>("BarraProgresso");
        QTRY_COMPARE_WITH_TIMEOUT(Bar->value(), Step, 10000);
        QVERIFY(Bar->isVisible());
        QVERIFY(!Find<QPushButton>("BitBtnBaixar")->isEnabled());
        // Reset once the step is reached, so only a paint that happens during the slow call
        // counts. update() merely asks for one; it is delivered if the event loop is still being
        // served.
        Paints.Count = 0;
        Form->update();
        QTRY_VERIFY(Paints.Count > 0);
        if (Step == 1)
            Shot(Form.get(), "window-working.png");
        QVERIFY(Form->Ocupado());

        QElapsedTimer SinceCancel;
        SinceCancel.start();
        Press("BitBtnCancelar");
        QTRY_VERIFY_WITH_TIMEOUT(!Form->Ocupado(), 20000);
        // The call under way is cut, not waited for (the server answers 3 s after the request).
        if (Step == 1)
            QVERIFY2(SinceCancel.elapsed() < 2000, qPrintable(QString::number(SinceCancel.elapsed())));
        QCOMPARE(static_cast<int>(Dialogs.Messages.size()), Shown);
        // Whichever step was cancelled, the request for the invoice comes after it and must not
        // have been sent.
        QCOMPARE(Server.CountRequests("NfeDownloadNF"), 0u);
        QVERIFY(!fs::exists(Invoice(Keys[0])));
        QVERIFY(Find<QPushButton>("BitBtnBaixar")->isEnabled());
        QVERIFY(Find<QPushButton>("BitBtnCancelar")->isHidden());
        QVERIFY(Find<QPushButton>("BitBtnAbrirXml")->isHidden());

        // The window is ready for the next press.
        Download(Keys[0]);
        QCOMPARE(Dialogs.Texts().back(), QString::fromStdString(U(kSuccess)));
        QCOMPARE(Server.CountRequests("NfeDownloadNF"), 1u);
        // A manifest cut before the authority acted was not registered: only the second press's was.
        QCOMPARE(Server.CountRequests("cStat 128:"), Step == 1 ? 1u : 2u);
    }

    // The dialog writes the file the window reads, leaves the other keys alone and the window follows it
    // at once; Cancel changes nothing.
    void settingsDialogWritesTheFileAndTheWindowFollows() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        Form->SetSettingsFile(SettingsFile());
        // The raw text, taken after SetSettingsFile, so that a cancelled dialog can be held to
        // changing not a single byte.
        const std::string Before = testsupport::LerArquivo(SettingsFile().toStdString());
        bool Accept = false;
        // Starts as true and must turn false, so the check below also fails if the dialog was
        // never reached.
        bool OkWithoutFile = true;
        QTimer Drive;
        connect(&Drive, &QTimer::timeout, [&] {
            auto* Dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
            if (!Dialog)
                return;
            Drive.stop();
            // Homologation and the file road, as SettingsFor wrote them: the dialog has to open
            // with the settings in use, also the second time, after the first round was given up.
            QCOMPARE(Dialog->findChild<QComboBox*>("Environment")->currentIndex(), 1);
            QCOMPARE(Dialog->findChild<QComboBox*>("Road")->currentIndex(), 1);
            Dialog->findChild<QComboBox*>("Environment")->setCurrentIndex(0);
            Dialog->findChild<QComboBox*>("State")->setCurrentText("SP");
            Dialog->findChild<QCheckBox*>("CurrentServices")->setChecked(true);
            auto* File = Dialog->findChild<QLineEdit*>("Pkcs12File");
            const QString Kept = File->text();
            // Tried while the file road is still selected: without a path OK must be disabled. The
            // path is then put back, as the final comparison expects it in the saved file.
            File->clear();
            auto* Ok = Dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            OkWithoutFile = Ok->isEnabled();
            File->setText(Kept);
            // The changes are made in both rounds before the dialog is answered, so the cancelled
            // round has something to discard.
            Dialog->findChild<QComboBox*>("Road")->setCurrentIndex(0);
            if (Accept) {
                Dialog->findChild<QComboBox*>("Road")->setCurrentIndex(1);
                Shot(Dialog, "window-settings.png");
                Dialog->findChild<QComboBox*>("Road")->setCurrentIndex(0);
            }
            if (Accept)
                Ok->click();
            else
                Dialog->reject();
        });
        Drive.start(50);
        Press("BitBtnConfiguracoes");
        QCOMPARE(testsupport::LerArquivo(SettingsFile().toStdString()), Before);
        QVERIFY(Find<QLabel>("LabelAmbiente")->text().contains(QString::fromUtf8("HOMOLOGAÇÃO")));

        Accept = true;
        Drive.start(50);
        Press("BitBtnConfiguracoes");
        QVERIFY(!OkWithoutFile);
        const LoadedSettings Read = LoadSettings(QSettings(SettingsFile(), QSettings::IniFormat));
        QVERIFY(Read.Problems.empty());
        // The road is now the store, yet the certificate path is still there, along with the
        // bundle and the address book that this test never touched in the dialog.
        QCOMPARE(Describe(Read.Settings),
                 QStringLiteral("1 SP store %1 %2 %3 current")
                     .arg(QString::fromStdString(TestPkiFile("ca-bundle.pem").string()),
                          QString::fromStdString((Folder() / "book.ini").string()),
                          QString::fromStdString(TestPkiFile("company.p12").string())));
        QVERIFY(Find<QLabel>("LabelAmbiente")->text().contains(QString::fromUtf8("Produção")));
        QVERIFY(Find<QLabel>("LabelAmbiente")->text().contains(QStringLiteral("SP")));
        // The label alone could be right while the component kept the old values, so the
        // component's own configuration is checked too.
        QCOMPARE(Form->Componente().Configuracoes().WebServices().UF(), "SP");
        QCOMPARE(Form->Componente().Configuracoes().WebServices().Ambiente(), taProducao);
    }

    // Closing the window while the authority is slow ends the call; the answer meets no window.
    void closingDuringACallEndsIt() {
        LocalNfeServer Server(Invoices.path().toStdString(), {"--delay", "3"});
        Open(SettingsFor(Server));
        Find<QLineEdit>("EditChaveAcesso")->setText(QString::fromStdString(Keys[0]));
        Press("BitBtnBaixar");
        QVERIFY(Form->Ocupado());
        // Gives the call time to get under way before the window is destroyed.
        QTest::qWait(100);
        QElapsedTimer Closing;
        Closing.start();
        Form.reset();
        // The server answers after three seconds, so less than two means that the call was cut and
        // the destructor did not sit waiting for the answer.
        QVERIFY2(Closing.elapsed() < 2000, qPrintable(QString::number(Closing.elapsed())));
        QVERIFY(Dialogs.Messages.empty());
        QVERIFY(!fs::exists(Invoice(Keys[0])));
    }

    void keyTheAuthorityDoesNotDeliver() {
        LocalNfeServer Server(Invoices.path().toStdString(), {});
        Open(SettingsFor(Server));
        Press("BitBtnSelecionaCertificado");
        Download(kUnknownKey);
        // Two messages: the answer to the manifest and then the notice that there is no file. A
        // key unknown to the server fails at the download, not at the manifest.
        QCOMPARE(Dialogs.Messages.size(), 2u);
        QCOMPARE(Dialogs.Messages[1].Text, kNotDelivered);
        QVERIFY(!fs::exists(Invoice(kUnknownKey)));
    }

    void failureEndsThePressWithItsMessage() {
        // Declared outside the block because the server must be destroyed before the window is
        // used, while the settings with its address live on.
        frontend::Settings Settings;
        {
            // The address of a server that has gone.
            LocalNfeServer Server(Invoices.path().toStdString(), {});
            Settings = SettingsFor(Server);
        }
        Open(Settings);
        Press("BitBtnSelecionaCertificado");
        Download(Keys[0]);
        // A single message, marked as an error: the press stops at the manifest and does not go on
        // to the download. The text begins with an empty line, which is part of the comparison.
        QCOMPARE(Dialogs.Texts(), QStringList{QStringLiteral("ERROR: \nErro Interno: 7\nErro HTTP: 0")});
        QVERIFY(!fs::exists(Invoice(Keys[0])));
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
