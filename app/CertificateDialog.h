#pragma once

#include <QDialog>
#include <cstddef>
#include <optional>

#include "platform/CryptUI.h"

class QDialogButtonBox;
class QTreeWidget;

// The certificate-selection dialog as the window shows it: holder, issuer, validity and serial number
// of each certificate, with the caller's title and text.
class CertificateDialog : public QDialog {
public:
    CertificateDialog(const cryptui::SelectionRequest& Request, QWidget* Parent = nullptr);

    // The entry picked, while one is.
    std::optional<std::size_t> Chosen() const;

private:
    QTreeWidget* FList;
    QDialogButtonBox* FButtons;
};

// Installed as the process's selection face by the window program.
class QtSelectionFace : public cryptui::SelectionFace {
public:
    std::optional<std::size_t> Choose(const cryptui::SelectionRequest& Request) override;
};
