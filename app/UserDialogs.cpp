/*
 * Puts up the message, error and password boxes over a parent window and opens local files with
 * the desktop's program. The component's texts are Windows-1252 and Qt's are Unicode, so text is
 * converted on its way in through ForDisplay or AnsiParaUTF8, and on its way out through
 * UTF8ParaAnsi. InstallQtPortuguese stands apart and concerns only Qt's own texts.
 */
#include "app/UserDialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTranslator>
#include <QUrl>
#include <algorithm>

#include "documents/VornUtil.h"

namespace {

// Goes through window(), so a parent that is a mere child control still gives its top-level
// window's title.
QString Title(const QWidget* Parent) {
    return Parent ? Parent->window()->windowTitle() : QString();
}

}  // namespace

QString ForDisplay(const AnsiString& Text) {
    QString Result = QString::fromStdString(AnsiParaUTF8(Text));
    // Pairs are replaced first; otherwise the next step would turn "a\r\nb" into "a\n\nb", with an
    // extra blank line.
    Result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Result;
}

bool InstallQtPortuguese() {
    // Static because Qt keeps a pointer to an installed translator, which must outlive this call.
    // It stays empty until a load succeeds, so later calls neither load nor install it twice,
    // while a failed load is tried again.
    static QTranslator QtTexts;
    if (!QtTexts.isEmpty())
        return true;
    if (!QtTexts.load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(&QtTexts);
    return true;
}

void QtUserDialogs::ShowMessage(const AnsiString& Text) {
    QMessageBox::information(FParent, Title(FParent), ForDisplay(Text));
}

void QtUserDialogs::ShowError(const AnsiString& Text) {
    QMessageBox::critical(FParent, Title(FParent), ForDisplay(Text));
}

bool QtUserDialogs::AskPassword(const AnsiString& Certificate, AnsiString& Password, bool Again) {
    // Only the last part of the path is shown: "/data/company.p12" becomes "company.p12".
    const QString Name = QFileInfo(QString::fromStdString(AnsiParaUTF8(Certificate))).fileName();
    QInputDialog Dialog(FParent);
    Dialog.setWindowTitle(QStringLiteral("Senha do certificado"));
    Dialog.setLabelText(Again
                            ? QString::fromUtf8("Senha incorreta. Digite outra vez a senha de %1:").arg(Name)
                            : QStringLiteral("Senha de %1:").arg(Name));
    Dialog.setTextEchoMode(QLineEdit::Password);
    // Wide enough for the whole title and a long file name.
    Dialog.setMinimumWidth(Dialog.fontMetrics().horizontalAdvance(Dialog.labelText()) + 80);
    Dialog.resize(std::max(Dialog.minimumWidth(), 360), Dialog.sizeHint().height());
    if (Dialog.exec() != QDialog::Accepted)
        return false;
    // Written only after acceptance; when the user gives up, the caller's Password is left
    // untouched.
    Password = UTF8ParaAnsi(Dialog.textValue().toStdString());
    Dialog.setTextValue(QString());
    return true;
}

void QtUserDialogs::OpenLocal(const QString& Path) {
    // ShowError expects component text, so the message is converted to it here and back again for
    // display.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Path)))
        ShowError(UTF8ParaAnsi(QString::fromUtf8("Nenhum programa abriu %1").arg(Path).toStdString()));
}
