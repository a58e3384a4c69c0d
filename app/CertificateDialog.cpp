/*
 * Lets the user pick one certificate from a request and reports its position in the request's
 * list. QtSelectionFace::Choose runs the dialog modally; the constructor adds one row per entry in
 * the request's order, and Chosen turns the selected row back into an index. Row order and entry
 * order must therefore stay the same. Cancelling yields no value.
 */
#include "app/CertificateDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString Utf8(const std::string& Text) {
    return QString::fromStdString(Text);
}

}  // namespace

CertificateDialog::CertificateDialog(const cryptui::SelectionRequest& Request, QWidget* Parent)
    : QDialog(Parent) {
    setWindowTitle(Utf8(Request.Title));
    auto* Layout = new QVBoxLayout(this);
    auto* Text = new QLabel(Utf8(Request.Text), this);
    Text->setWordWrap(true);
    Layout->addWidget(Text);

    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("Certificates"));
    FList->setRootIsDecorated(false);
    FList->setAllColumnsShowFocus(true);
    FList->setHeaderLabels({QStringLiteral("Emitido para"), QStringLiteral("Emitido por"),
                            QString::fromUtf8("Válido de"), QString::fromUtf8("Válido até"),
                            QString::fromUtf8("Número de série"), QStringLiteral("Tipo")});
    // The tree owns the items created here. Sorting or skipping rows would make Chosen return the
    // index of another certificate.
    for (const cryptui::CertificateEntry& Entry : Request.Entries)
        new QTreeWidgetItem(
            FList, {Utf8(Entry.Subject), Utf8(Entry.Issuer), Utf8(Entry.ValidFrom), Utf8(Entry.ValidTo),
                    Utf8(Entry.SerialNumber), Entry.Hardware ? QStringLiteral("A3") : QStringLiteral("A1")});
    // HiddenColumns is a set of bit flags, each hiding one column. Only columns 0, 1 and 3 have a
    // flag here; start date, serial number and type are shown regardless.
    FList->setColumnHidden(0, Request.HiddenColumns & cryptui::CRYPTUI_SELECT_ISSUEDTO_COLUMN);
    FList->setColumnHidden(1, Request.HiddenColumns & cryptui::CRYPTUI_SELECT_ISSUEDBY_COLUMN);
    FList->setColumnHidden(3, Request.HiddenColumns & cryptui::CRYPTUI_SELECT_EXPIRATION_COLUMN);
    FList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Layout->addWidget(FList);

    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    Layout->addWidget(FButtons);
    connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FList, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(FList, &QTreeWidget::itemSelectionChanged, this,
            [this] { FButtons->button(QDialogButtonBox::Ok)->setEnabled(Chosen().has_value()); });

    // Preselects the first certificate, so that Enter is enough when it is the right one.
    if (FList->topLevelItemCount() > 0)
        FList->setCurrentItem(FList->topLevelItem(0));
    // With an empty list the selection never changes and no signal arrives, so the button's first
    // state has to be set by hand; OK is then disabled.
    FButtons->button(QDialogButtonBox::Ok)->setEnabled(Chosen().has_value());
    resize(sizeHint().expandedTo(QSize(640, 280)));
}

std::optional<std::size_t> CertificateDialog::Chosen() const {
    const QList<QTreeWidgetItem*> Selected = FList->selectedItems();
    if (Selected.isEmpty())
        return std::nullopt;
    // The tree keeps its default single selection, so the first selected item is the only one.
    return static_cast<std::size_t>(FList->indexOfTopLevelItem(Selected.front()));
}

std::optional<std::size_t> QtSelectionFace::Choose(const cryptui::SelectionRequest& Request) {
    // With no active window the parent is null and the dialog stands alone.
    CertificateDialog Dialog(Request, QApplication::activeWindow());
    if (Dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return Dialog.Chosen();
}
