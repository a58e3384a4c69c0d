#include "app/UserDialogs.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "documents/VornUtil.h"

namespace {

QString Title(const QWidget* Parent) {
    return Parent ? Parent->window()->windowTitle() : QString();
}

}  // namespace

QString ForDisplay(const AnsiString& Text) {
    QString Result = QString::fromStdString(AnsiParaUTF8(Text));
    Result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Result;
}

void QtUserDialogs::ShowMessage(const AnsiString& Text) {
    QMessageBox::information(FParent, Title(FParent), ForDisplay(Text));
}

void QtUserDialogs::ShowError(const AnsiString& Text) {
    QMessageBox::critical(FParent, Title(FParent), ForDisplay(Text));
}

bool QtUserDialogs::AskPassword(const AnsiString& Certificate, AnsiString& Password) {
    bool Accepted = false;
    const QString Name = QFileInfo(QString::fromStdString(AnsiParaUTF8(Certificate))).fileName();
    const QString Typed = QInputDialog::getText(FParent, QStringLiteral("Senha do certificado"),
                                                QStringLiteral("Senha de %1:").arg(Name), QLineEdit::Password,
                                                QString(), &Accepted);
    if (Accepted)
        Password = UTF8ParaAnsi(Typed.toStdString());
    return Accepted;
}
