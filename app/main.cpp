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

    QtUserDialogs Dialogs;
    frontend::Settings Settings;
    try {
        Settings = LoadSettings(QSettings(SettingsFileName(), QSettings::IniFormat));
    } catch (const std::exception& E) {
        // The window still opens, with its own settings.
        Dialogs.ShowError(E.what());
    }
    TForm1 Form1(Dialogs, Settings, CurrentProgramFolders());
    Dialogs.SetParent(&Form1);
    Form1.show();
    return App.exec();
}
