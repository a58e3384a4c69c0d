/*
 * Edits a copy of the settings in a form. The constructor keeps the given settings in FCurrent and
 * fills the controls from them; Update enables or disables controls as the certificate choice and
 * its file name change; Chosen builds the result from FCurrent and the controls. Nothing is
 * written to disk here, so the caller has to read Chosen once the dialog is accepted. The
 * two-entry combo boxes are read by row number, so the order of their items is part of the logic.
 */
#include "app/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// These strings are values as well as labels: the selected one goes unchanged into the settings'
// State.
const char* const kStates[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                               "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                               "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};

QString PathText(const std::filesystem::path& Path) {
    return QString::fromStdString(Path.string());
}

// A file name field with its "Procurar..." button.
QWidget* FileField(QLineEdit* Edit, const QString& Title, const QString& Filter, QWidget* Parent) {
    auto* Row = new QWidget(Parent);
    auto* Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Edit, 1);
    auto* Browse = new QPushButton(QString::fromUtf8("Procurar..."), Row);
    // Derives the button's name from the field's, so the field must be named before this function
    // is called: "Pkcs12File" gives "Pkcs12FileBrowse".
    Browse->setObjectName(Edit->objectName() + QStringLiteral("Browse"));
    Layout->addWidget(Browse);
    // The lambda runs long after this function has returned, so it captures the pointers and
    // strings by value. Row as the context object ends the connection when the row is destroyed.
    QObject::connect(Browse, &QPushButton::clicked, Row, [=] {
        // The file dialog opens at the path already entered. Cancelling returns an empty string,
        // which leaves the field as it was.
        const QString Chosen = QFileDialog::getOpenFileName(Row, Title, Edit->text(), Filter);
        if (!Chosen.isEmpty())
            Edit->setText(Chosen);
    });
    return Row;
}

}  // namespace

SettingsDialog::SettingsDialog(const frontend::Settings& Current, QWidget* Parent)
    : QDialog(Parent), FCurrent(Current) {
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QString::fromUtf8("Configurações"));

    FEnvironment = new QComboBox(this);
    FEnvironment->setObjectName(QStringLiteral("Environment"));
    FEnvironment->addItem(QString::fromUtf8("Produção"), static_cast<int>(taProducao));
    FEnvironment->addItem(QString::fromUtf8("Homologação (testes, sem valor fiscal)"),
                          static_cast<int>(taHomologacao));
    // Row 0 is production and row 1 homologation; Chosen relies on the same order.
    FEnvironment->setCurrentIndex(Current.Environment == taHomologacao ? 1 : 0);

    FState = new QComboBox(this);
    FState->setObjectName(QStringLiteral("State"));
    for (const char* State : kStates)
        FState->addItem(QString::fromLatin1(State));
    // The box is not editable, so this selects the matching entry; a code that is not in the list
    // leaves the first one, AC, selected.
    FState->setCurrentText(QString::fromStdString(Current.State));

    FRoad = new QComboBox(this);
    FRoad->setObjectName(QStringLiteral("Road"));
    FRoad->addItem(QString::fromUtf8("Repositório de certificados (A1 importado ou A3)"));
    FRoad->addItem(QString::fromUtf8("Arquivo PKCS#12 (.pfx/.p12)"));
    // Row 1 means the PKCS#12 file. Update and Chosen test for that same number, so inserting an
    // item before it means changing all three places.
    FRoad->setCurrentIndex(Current.Road == frontend::CertificateRoad::Pkcs12File ? 1 : 0);

    FPkcs12File = new QLineEdit(PathText(Current.Pkcs12File), this);
    FPkcs12File->setObjectName(QStringLiteral("Pkcs12File"));
    FCurrentServices = new QCheckBox(QString::fromUtf8("Usar os serviços atuais do ambiente nacional"), this);
    FCurrentServices->setObjectName(QStringLiteral("CurrentServices"));
    FCurrentServices->setChecked(Current.UseCurrentServices);
    FCABundle = new QLineEdit(PathText(Current.CABundleFile), this);
    FCABundle->setObjectName(QStringLiteral("CABundle"));
    FCABundle->setPlaceholderText(QString::fromUtf8("as do sistema"));

    // Created without a parent; addLayout below hands it to the dialog's main layout.
    auto* Form = new QFormLayout;
    Form->addRow(QStringLiteral("Ambiente:"), FEnvironment);
    Form->addRow(QStringLiteral("UF:"), FState);
    Form->addRow(QStringLiteral("Certificado:"), FRoad);
    Form->addRow(QStringLiteral("Arquivo PKCS#12:"),
                 FileField(FPkcs12File, QStringLiteral("Certificado PKCS#12"),
                           QStringLiteral("Certificados (*.pfx *.p12);;Todos os arquivos (*)"), this));
    Form->addRow(QString(), FCurrentServices);
    Form->addRow(QString::fromUtf8("Autoridades confiáveis:"),
                 FileField(FCABundle, QString::fromUtf8("Autoridades confiáveis (PEM)"),
                           QStringLiteral("PEM (*.pem *.crt);;Todos os arquivos (*)"), this));

    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Form);
    Layout->addWidget(FButtons);

    // Connected only now because Update uses FButtons, which must exist before a signal can reach
    // it.
    connect(FRoad, &QComboBox::currentIndexChanged, this, &SettingsDialog::Update);
    connect(FPkcs12File, &QLineEdit::textChanged, this, &SettingsDialog::Update);
    // The controls were filled before the connections existed, so no signal has set the initial
    // enabled states.
    Update();
    setMinimumWidth(520);
}

// Runs on each change of the certificate choice and of the file name. With the store chosen, the
// file field is disabled and OK is available whatever the field holds. With the file chosen, a
// name of blanks alone counts as empty, matching the trimming in Chosen; whether the file exists
// is not checked.
void SettingsDialog::Update() {
    const bool File = FRoad->currentIndex() == 1;
    FPkcs12File->setEnabled(File);
    // The file road cannot be taken without its file.
    FButtons->button(QDialogButtonBox::Ok)->setEnabled(!File || !FPkcs12File->text().trimmed().isEmpty());
}

frontend::Settings SettingsDialog::Chosen() const {
    // Starting from the copy carries over the fields the form does not show.
    frontend::Settings Result = FCurrent;
    Result.Environment = FEnvironment->currentIndex() == 1 ? taHomologacao : taProducao;
    Result.State = FState->currentText().toStdString();
    Result.Road =
        FRoad->currentIndex() == 1 ? frontend::CertificateRoad::Pkcs12File : frontend::CertificateRoad::Store;
    // The path is kept even when the store is chosen, so switching back to the file later finds it
    // filled in.
    Result.Pkcs12File = FPkcs12File->text().trimmed().toStdString();
    Result.UseCurrentServices = FCurrentServices->isChecked();
    Result.CABundleFile = FCABundle->text().trimmed().toStdString();
    return Result;
}
