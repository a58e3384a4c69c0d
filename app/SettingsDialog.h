#pragma once

#include <QDialog>

#include "frontend/Settings.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;

// The settings a user changes, as the settings file holds them; the address book and the store's
// chosen certificate are kept as they were.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(const frontend::Settings& Current, QWidget* Parent = nullptr);

    frontend::Settings Chosen() const;

private:
    frontend::Settings FCurrent;
    QComboBox* FEnvironment;
    QComboBox* FState;
    QComboBox* FRoad;
    QLineEdit* FPkcs12File;
    QCheckBox* FCurrentServices;
    QLineEdit* FCABundle;
    QDialogButtonBox* FButtons;

    void Update();
};
