#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/CertificateDialog.h"
#include "app/FormGeometry.h"
#include "app/UserDialogs.h"
#include "app/WindowSettings.h"
#include "app/uPrincipal.h"
#include "dfe/ProgramFolders.h"
#include "platform/Secrets.h"

int main(int argc, char** argv) {
    // Passwords and PINs pass through this process's memory: no core file or debugger of the same
    // user may take them.
    try {
        platform::ProtectProcessMemory();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    QApplication App(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tarvix"));
    QApplication::setApplicationName(QStringLiteral("tarvix"));
    MapWindowsFonts();
    // The store's certificate-selection dialog shows the window's own face.
    cryptui::SetSelectionFace(std::make_unique<QtSelectionFace>());

    // Qt's own buttons and dialogs in the user's language, as the window's texts are.
    InstallQtPortuguese();

    QtUserDialogs Dialogs;
    const QString SettingsFile = SettingsFileName();
    // A value that cannot be used is named; every other setting still counts.
    TForm1 Form1(Dialogs, ReadSettings(SettingsFile, Dialogs), CurrentProgramFolders());
    Form1.SetSettingsFile(SettingsFile);
    Dialogs.SetParent(&Form1);
    Form1.show();
    return App.exec();
}
