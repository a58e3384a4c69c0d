#pragma once

#include <QWidget>

#include "platform/Text.h"

// What the window asks of its user besides its own controls: message boxes and the certificate
// file's password. Tests put a script in the place of the real dialogs.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // Texts are the component's (Windows-1252).
    virtual void ShowMessage(const AnsiString& Text) = 0;
    virtual void ShowError(const AnsiString& Text) = 0;
    // False when the user gives up. Again: the password given before did not open the file.
    virtual bool AskPassword(const AnsiString& Certificate, AnsiString& Password, bool Again) = 0;
    // Hands a file or folder to the desktop's default program.
    virtual void OpenLocal(const QString& Path) = 0;
};

// Modal boxes over the window.
class QtUserDialogs : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget* Parent = nullptr) : FParent(Parent) {}
    void SetParent(QWidget* Parent) { FParent = Parent; }

    void ShowMessage(const AnsiString& Text) override;
    void ShowError(const AnsiString& Text) override;
    bool AskPassword(const AnsiString& Certificate, AnsiString& Password, bool Again) override;
    void OpenLocal(const QString& Path) override;

private:
    QWidget* FParent;
};

// Qt's own texts (buttons, standard dialogs) in Brazilian Portuguese, from the system's translations;
// false when they are not installed.
bool InstallQtPortuguese();

// Component text for display: UTF-8, and line breaks as the toolkit knows them (the component
// separates lines with a lone carriage return).
QString ForDisplay(const AnsiString& Text);
