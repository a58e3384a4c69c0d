/*
 * Builds the main window and carries each click through the certificate, the recipient's manifest
 * and the download to the files opened at the end. The constructor makes the controls, applies the
 * settings to VornNFePrincipal and prepares the working folders, in that order. A download first
 * passes its checks on the window's thread, then runs in a thread of its own that touches the
 * controls only through NaJanela, and comes back in Terminado. FTrabalho marks the one download
 * that may run, FCancelado is shared by both threads, and FResultado is read by the window once
 * the thread has ended. Errors caught in the handlers go to the user through Exibir.
 */
#include "app/uPrincipal.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "app/Artwork.h"
#include "app/FormGeometry.h"
#include "app/SettingsDialog.h"
#include "app/UserDialogs.h"
#include "app/WindowSettings.h"
#include "danfe/Danfe.h"
#include "danfe/DanfeEvents.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "frontend/DownloadWorkflow.h"
#include "nfe/RecipientManifest.h"
#include "platform/CurlTransfer.h"
#include "platform/FileNames.h"

namespace {

// The wait cursor while the window waits for the authority; an arrow again over a message box.
class OverrideCursor {
public:
    // Qt keeps override cursors on a stack, so an arrow can lie over the busy cursor of a download
    // and the busy one returns when the arrow goes.
    explicit OverrideCursor(Qt::CursorShape Shape) { QApplication::setOverrideCursor(Shape); }
    ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore twice and take away a cursor set by someone else.
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};

// Thrown through the workflow from its hooks: a cancelled download ends where it is, silently.
struct Cancelado {};

QString Caption(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

AnsiString Texto(const QString& Text) {
    return UTF8ParaAnsi(Text.toStdString());
}

// These labels belong to no layout: without adjustSize a longer text would be cut at the size of
// the former one.
void Legenda(QLabel* Label, const AnsiString& Text) {
    Label->setText(ForDisplay(Text));
    Label->adjustSize();
}

// The key as the DANFE prints it, eleven groups of four digits, is the key; other blanks inside stay
// and fail the checks as they should.
AnsiString ChaveDigitada(const QString& Typed) {
    // Matches four digits and then ten times a blank with four more: 4 + 10 x 5 = 54 characters,
    // which leave the 44 digits of a key once the ten blanks are gone. Blanks before and after are
    // tolerated. The expression is static, so it is built once.
    static const QRegularExpression Grupos(QStringLiteral("^\\s*\\d{4}( \\d{4}){10}\\s*$"));
    QString Text = Typed;
    if (Grupos.match(Text).hasMatch())
        Text.remove(QLatin1Char(' '));
    // Text that is not in the printed grouping passes unchanged, outer blanks included; judging it
    // is left to frontend::CheckKey.
    return Texto(Text);
}

}  // namespace

TForm1::TForm1(UserDialogs& Dialogs, const frontend::Settings& Settings, const ProgramFolders& Folders,
               QWidget* Parent)
    : QWidget(Parent),
      FDialogs(Dialogs),
      FSettings(Settings),
      FileListBox(Folders.Data, Folders.Shipped + "Schemas") {
    // Must come first: the steps below write into the labels and fields made here, and the error
    // messages may appear with the window already built.
    CriarControles();
    // An installed copy keeps the invoices in the user's data folder: the window says where they go.
    const QString Pasta = ForDisplay(FileListBox.Downloads());
    BitBtnBaixar->setToolTip(QString::fromUtf8("Os XML baixados são gravados em ") + Pasta);
    const QString Rotulo = QString::fromUtf8("Notas baixadas em: ");
    // The caption stays whole and only the path is shortened, in its middle, to the width the
    // caption leaves. The full path remains readable in the tooltip.
    LabelPasta->setText(Rotulo +
                        LabelPasta->fontMetrics().elidedText(
                            Pasta, Qt::ElideMiddle,
                            LabelPasta->width() - LabelPasta->fontMetrics().horizontalAdvance(Rotulo)));
    LabelPasta->setToolTip(Pasta);
    // The component's stored settings come first, as when a form is loaded.
    try {
        frontend::ApplySettings(VornNFePrincipal, FSettings);
    } catch (const std::exception& E) {
        // Settings that cannot be applied are reported and the window still opens, so the user can
        // correct them in the settings dialog.
        Exibir(E);
    }
    FormCreate();
    MostrarAmbiente();
    // The store's certificate chosen at an earlier start; it is read when first needed.
    if (FSettings.Road == frontend::CertificateRoad::Store)
        EditCert_NumSerie->setText(ForDisplay(VornNFePrincipal.Configuracoes().Certificados().NumeroSerie()));
}

// Closing during a download must wait for the thread, since it uses this window's component,
// folders and dialogs.
TForm1::~TForm1() {
    if (!FTrabalho)
        return;
    // The call under way ends by its time-out at the latest; what it would show is dropped, so the
    // thread never waits for a window that is going.
    FCancelado = true;
    // The thread may be blocked in NaJanela, waiting for an action this thread will no longer run.
    // Removing the posted call releases it, and NaJanela then finds FCancelado set and throws. The
    // wait is cut into 10 ms turns because a call can still be posted after one removal.
    while (!FTrabalho->wait(10))
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    delete FTrabalho;
}

void TForm1::CriarControles() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Download XML - Tarvix"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    FormScale At(font());
    // The serial number's caption sits closest to its neighbour.
    At.Fit(font(), ForDisplay(A("Número de Série")), 79);
    // The units are those of the layout: the serial number's caption starts at 12 and 79 more end
    // at 91, these two start at 15 and 84 more end at 99, so all three stay clear of their fields
    // at 103. The Fit calls come before the first position is taken from At, so all controls are
    // placed with the same scale.
    At.Fit(font(), Caption("Manifestação:"), 84);
    At.Fit(font(), Caption("Justificativa:"), 84);
    // The window's outer size less a frame: the client area the controls were placed in.
    setFixedSize(At(0, 0, 586, 524).size());
    move(374, 91);

    // Group boxes as the layout expects them: the caption sits on the frame's top line, so the
    // controls' positions inside are measured from the same place.
    setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 4px; margin-top: 0.6em; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"));

    QFont Destaque(QStringLiteral("Segoe UI"), 8);
    Destaque.setBold(true);

    Image1 = new artwork::Banner(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(At(120, 8, 348, 133));

    GroupBox1 = new QGroupBox(Caption(" Certificado "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(At(44, 163, 498, 118));

    LabelCert_NumSerie = new QLabel(GroupBox1);
    LabelCert_NumSerie->setObjectName(QStringLiteral("LabelCert_NumSerie"));
    LabelCert_NumSerie->move(At(12, 18));
    Legenda(LabelCert_NumSerie, A("Número de Série"));

    LabelCert_Validade = new QLabel(GroupBox1);
    LabelCert_Validade->setObjectName(QStringLiteral("LabelCert_Validade"));
    LabelCert_Validade->setFont(Destaque);
    LabelCert_Validade->move(At(12, 73));
    Legenda(LabelCert_Validade, A("Válido até..."));

    Label_CNPJ = new QLabel(GroupBox1);
    Label_CNPJ->setObjectName(QStringLiteral("Label_CNPJ"));
    Label_CNPJ->setFont(Destaque);
    Label_CNPJ->move(At(12, 92));
    Legenda(Label_CNPJ, A("Válido até..."));

    EditCert_NumSerie = new QLineEdit(GroupBox1);
    EditCert_NumSerie->setObjectName(QStringLiteral("EditCert_NumSerie"));
    // The field only shows the certificate in use; its text is changed by the selection, the
    // settings and MostrarCertificado, not by typing.
    EditCert_NumSerie->setReadOnly(true);
    EditCert_NumSerie->setGeometry(At(103, 15, 382, 21));

    BitBtnSelecionaCertificado = new QPushButton(Caption("&Selecionar Certificado"), GroupBox1);
    BitBtnSelecionaCertificado->setObjectName(QStringLiteral("BitBtnSelecionaCertificado"));
    BitBtnSelecionaCertificado->setIcon(artwork::CertificateGlyph());
    BitBtnSelecionaCertificado->setGeometry(At(103, 42, 174, 30));

    GroupBox2 = new QGroupBox(Caption("Chave de acesso"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(At(45, 288, 497, 143));

    EditChaveAcesso = new QLineEdit(GroupBox2);
    EditChaveAcesso->setObjectName(QStringLiteral("EditChaveAcesso"));
    EditChaveAcesso->setGeometry(At(15, 23, 458, 21));

    // The recipient's manifest registered before the download, the confirmation unless chosen otherwise.
    ComboManifestacao = new QComboBox(GroupBox2);
    ComboManifestacao->setObjectName(QStringLiteral("ComboManifestacao"));
    // Each entry carries its event type as item data, so Manifestacao and SetSettingsFile work
    // with the type and do not depend on the order of the list.
    for (const RecipientManifestType& Each : RecipientManifestTypes())
        ComboManifestacao->addItem(Caption(Each.Caption), static_cast<int>(Each.Type));
    ComboManifestacao->setGeometry(At(103, 50, 230, 21));
    LabelManifestacao = new QLabel(Caption("&Manifestação:"), GroupBox2);
    LabelManifestacao->setObjectName(QStringLiteral("LabelManifestacao"));
    LabelManifestacao->setBuddy(ComboManifestacao);
    LabelManifestacao->move(At(15, 53));
    LabelManifestacao->adjustSize();

    EditJustificativa = new QLineEdit(GroupBox2);
    EditJustificativa->setObjectName(QStringLiteral("EditJustificativa"));
    EditJustificativa->setGeometry(At(103, 77, 370, 21));
    EditJustificativa->setMaxLength(static_cast<int>(kMaxJustification));
    EditJustificativa->setPlaceholderText(Caption("de 15 a 255 caracteres"));
    LabelJustificativa = new QLabel(Caption("&Justificativa:"), GroupBox2);
    LabelJustificativa->setObjectName(QStringLiteral("LabelJustificativa"));
    LabelJustificativa->setBuddy(EditJustificativa);
    LabelJustificativa->move(At(15, 80));
    LabelJustificativa->adjustSize();
    // Called by hand to set the enabled state of the justification, since the signal is connected
    // only at the end. It reads the combo and both justification controls, so they must exist by
    // now; FSettingsFile is still empty, so nothing is saved.
    ManifestacaoEscolhida();

    BitBtnBaixar = new QPushButton(Caption("Baixar XML"), GroupBox2);
    BitBtnBaixar->setObjectName(QStringLiteral("BitBtnBaixar"));
    BitBtnBaixar->setIcon(artwork::DownloadGlyph());
    BitBtnBaixar->setGeometry(At(103, 104, 174, 30));

    Button1 = new QPushButton(Caption("Fechar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    QFont Grande(QStringLiteral("MS Sans Serif"), 12);
    Grande.setBold(true);
    Button1->setFont(Grande);
    Button1->setGeometry(At(221, 454, 137, 49));

    LabelPasta = new QLabel(this);
    LabelPasta->setObjectName(QStringLiteral("LabelPasta"));
    LabelPasta->setGeometry(At(45, 434, 497, 17));
    LabelPasta->setTextInteractionFlags(Qt::TextSelectableByMouse);

    LabelAmbiente = new QLabel(this);
    LabelAmbiente->setObjectName(QStringLiteral("LabelAmbiente"));
    LabelAmbiente->setGeometry(At(8, 456, 200, 45));
    LabelAmbiente->setWordWrap(true);
    LabelAmbiente->setAlignment(Qt::AlignCenter);

    // Offered once an invoice is there.
    BitBtnAbrirPasta = new QPushButton(Caption("Abrir pasta"), this);
    BitBtnAbrirPasta->setObjectName(QStringLiteral("BitBtnAbrirPasta"));
    BitBtnAbrirPasta->setGeometry(At(366, 454, 104, 24));
    BitBtnAbrirPasta->hide();
    BitBtnAbrirXml = new QPushButton(Caption("Abrir XML"), this);
    BitBtnAbrirXml->setObjectName(QStringLiteral("BitBtnAbrirXml"));
    BitBtnAbrirXml->setGeometry(At(366, 480, 104, 24));
    BitBtnAbrirXml->hide();
    BitBtnAbrirDanfe = new QPushButton(Caption("Abrir DANFE"), this);
    BitBtnAbrirDanfe->setObjectName(QStringLiteral("BitBtnAbrirDanfe"));
    BitBtnAbrirDanfe->setGeometry(At(474, 454, 104, 24));
    BitBtnAbrirDanfe->hide();

    BitBtnConfiguracoes = new QPushButton(Caption("Configurações"), this);
    BitBtnConfiguracoes->setObjectName(QStringLiteral("BitBtnConfiguracoes"));
    BitBtnConfiguracoes->setGeometry(At(8, 8, 104, 24));

    // Shown while a download runs: its step, and the way out.
    BitBtnCancelar = new QPushButton(Caption("Cancelar"), GroupBox2);
    BitBtnCancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
    BitBtnCancelar->setGeometry(At(290, 104, 90, 30));
    BitBtnCancelar->hide();
    BarraProgresso = new QProgressBar(GroupBox2);
    BarraProgresso->setObjectName(QStringLiteral("BarraProgresso"));
    BarraProgresso->setGeometry(At(386, 108, 98, 22));
    // Three steps, set by Passo: 1 the manifest, 2 the waiting, 3 the download. The first step
    // therefore already fills a third of the bar.
    BarraProgresso->setRange(0, 3);
    BarraProgresso->setTextVisible(true);
    BarraProgresso->hide();

    const QSize Glyph = At(0, 0, 18, 18).size();
    BitBtnSelecionaCertificado->setIconSize(Glyph);
    BitBtnBaixar->setIconSize(Glyph);

    connect(BitBtnSelecionaCertificado, &QPushButton::clicked, this,
            &TForm1::BitBtnSelecionaCertificadoClick);
    connect(BitBtnBaixar, &QPushButton::clicked, this, &TForm1::BitBtnBaixarClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(BitBtnAbrirPasta, &QPushButton::clicked, this, &TForm1::AbrirPastaClick);
    connect(BitBtnAbrirXml, &QPushButton::clicked, this, &TForm1::AbrirXmlClick);
    connect(BitBtnAbrirDanfe, &QPushButton::clicked, this, &TForm1::AbrirDanfeClick);
    connect(BitBtnCancelar, &QPushButton::clicked, this, &TForm1::BitBtnCancelarClick);
    connect(BitBtnConfiguracoes, &QPushButton::clicked, this, &TForm1::BitBtnConfiguracoesClick);
    // Connected after the list is filled: adding the first entry selects it, and that is not a
    // choice of the user.
    connect(ComboManifestacao, &QComboBox::currentIndexChanged, this, &TForm1::ManifestacaoEscolhida);
}

void TForm1::SetSettingsFile(const QString& FileName) {
    // Choosing what the file holds writes nothing back.
    FSettingsFile.clear();
    if (!FileName.isEmpty()) {
        // With FSettingsFile empty, the change of index below still updates the justification
        // field, but ManifestacaoEscolhida returns before saving.
        const TdcxTpEvento Lembrada = LoadManifest(QSettings(FileName, QSettings::IniFormat));
        ComboManifestacao->setCurrentIndex(ComboManifestacao->findData(static_cast<int>(Lembrada)));
    }
    // From here on a change of the manifest is written to this file at once.
    FSettingsFile = FileName;
}

// Reads the controls, so it belongs to the window's thread; BitBtnBaixarClick hands the thread a
// copy of the result.
frontend::ManifestChoice TForm1::Manifestacao() const {
    frontend::ManifestChoice Choice;
    Choice.Type = static_cast<TdcxTpEvento>(ComboManifestacao->currentData().toInt());
    // A justification typed for "Operação não Realizada" stays in its field, unsent, when another is chosen.
    if (RecipientManifestOf(Choice.Type).Justified)
        Choice.Justification = Texto(EditJustificativa->text());
    return Choice;
}

void TForm1::ManifestacaoEscolhida() {
    // The justification can be typed only for a type that calls for one. The text is kept while
    // the field is disabled, so switching back brings it up again.
    const bool Justificada = RecipientManifestOf(Manifestacao().Type).Justified;
    LabelJustificativa->setEnabled(Justificada);
    EditJustificativa->setEnabled(Justificada);
    if (FSettingsFile.isEmpty())
        return;
    try {
        QSettings Arquivo(FSettingsFile, QSettings::IniFormat);
        SaveManifest(Arquivo, Manifestacao().Type);
    } catch (const std::exception& E) {
        Exibir(E);
    }
}

void TForm1::FormCreate() {
    try {
        FileListBox.StartUp(VornNFePrincipal);
    } catch (const std::exception& E) {
        Exibir(E);
    }
}

void TForm1::MostrarAmbiente() {
    const auto& WebServices = VornNFePrincipal.Configuracoes().WebServices();
    // Whatever is not production is shown as the test environment, with the warning colours.
    const bool Producao = WebServices.Ambiente() == taProducao;
    LabelAmbiente->setText(Producao ? QString::fromUtf8("Ambiente: Produção\nUF: %1")
                                    : QString::fromUtf8("Ambiente: HOMOLOGAÇÃO (testes)\nUF: %1"));
    // The state goes in after the text is set, in place of the %1 both texts carry.
    LabelAmbiente->setText(LabelAmbiente->text().arg(ForDisplay(WebServices.UF())));
    // Test invoices have no fiscal value: that road must not be taken for the real one.
    LabelAmbiente->setStyleSheet(Producao
                                     ? QString()
                                     : QStringLiteral("QLabel { background: #ffd54f; color: #000000;"
                                                      " font-weight: bold; border: 1px solid #b28704; }"));
}

// Answers false when the dialog gives no password, and the component then keeps the one it had.
// Again is handed on to the dialog, so it can tell a repeated question from the first.
bool TForm1::PedirSenha(bool Again) {
    AnsiString Senha;
    if (!FDialogs.AskPassword(VornNFePrincipal.Configuracoes().Certificados().ArquivoPFX(), Senha, Again))
        return false;
    // Held scrambled by the component from here on.
    VornNFePrincipal.Configuracoes().Certificados().SetSenha(Senha);
    std::fill(Senha.begin(), Senha.end(), '\0');
    return true;
}

bool TForm1::CarregarPkcs12() {
    auto& SSL = VornNFePrincipal.SSL();
    // Asks until the certificate is read or the user gives up. With a certificate already read the
    // body never runs and no password is asked for; otherwise Again is false in the first round
    // and true in each later one.
    for (bool Again = false; !SSL.CertificadoLido(); Again = true) {
        if (!PedirSenha(Again))
            return false;
        try {
            SSL.CarregarCertificadoSeNecessario();
        } catch (const std::exception& E) {
            // Only a file that is there can have refused the password; any other failure says itself.
            std::error_code Erro;
            // The repeated question is the only sign of a refused password. When the file is
            // missing no password can help, so the error is shown and the loop ends. The form with
            // an error code is used because it reports a failed look-up without throwing out of
            // this handler.
            if (!std::filesystem::is_regular_file(FSettings.Pkcs12File, Erro)) {
                Exibir(E);
                return false;
            }
        }
    }
    return true;
}

// The gate before a download, for both certificate sources. On success the certificate is loaded
// and MostrarCertificado has filled Label_CNPJ, from which BitBtnBaixarClick takes the CNPJ.
bool TForm1::CertificadoPronto() {
    try {
        if (FSettings.Road == frontend::CertificateRoad::Pkcs12File) {
            if (!CarregarPkcs12())
                return false;
        } else {
            // The store needs a choice made beforehand: with no serial number there is nothing to
            // load, so the user is sent to the selection button.
            if (VornNFePrincipal.Configuracoes().Certificados().NumeroSerie().empty()) {
                FDialogs.ShowMessage("Selecione um certificado");
                BitBtnSelecionaCertificado->setFocus();
                return false;
            }
            VornNFePrincipal.SSL().CarregarCertificadoSeNecessario();
        }
        MostrarCertificado();
    } catch (const std::exception& E) {
        Exibir(E);
        return false;
    }
    return true;
}

// Needs a loaded certificate, as all it shows is read from SSL. It runs before each download as
// well as after a selection.
void TForm1::MostrarCertificado() {
    auto& SSL = VornNFePrincipal.SSL();
    const TDateTime Validade = SSL.ValidadeCertificado();
    const AnsiString Data = FormatarData(Validade, "dd/mm/yyyy");
    Legenda(LabelCert_Validade, A("Válido até: ") + " " + Data);
    Legenda(Label_CNPJ, "CNPJ: " + SSL.CNPJCertificado());
    if (EditCert_NumSerie->text().isEmpty())
        EditCert_NumSerie->setText(ForDisplay(SSL.DadosCertificado().NumeroSerie));

    // The difference is in days with a fraction. At 29.5 days the label turns red and the message
    // says 29, as the cast drops the fraction; at exactly 30 there is no warning; at -0.5 the
    // certificate counts as expired.
    const double Dias = Validade.Value - Now().Value;
    const bool Vencendo = Dias < 30;
    LabelCert_Validade->setStyleSheet(Vencendo ? QStringLiteral("QLabel { color: #c62828; }") : QString());
    const AnsiString Serie = SSL.DadosCertificado().NumeroSerie;
    // The colour is refreshed on each call, but the message comes once per certificate, or it
    // would return before each download. Only the last serial number is remembered: after a
    // warning for another certificate, the first is told again.
    if (!Vencendo || FValidadeAvisada == Serie)
        return;
    FValidadeAvisada = Serie;
    if (Dias < 0)
        FDialogs.ShowMessage(A("Atenção: o certificado venceu em ") + Data +
                             A(". A SEFAZ recusa o que for assinado com ele."));
    else
        FDialogs.ShowMessage(A("Atenção: o certificado vence em ") + Data + " (" +
                             std::to_string(static_cast<int>(Dias)) + A(" dias). Providencie a renovação."));
}

// An empty answer means the user gave up the choice. For a PKCS#12 file already loaded no question
// is asked, and its serial number is returned at once.
AnsiString TForm1::SelecionarCertificado() {
    if (FSettings.Road == frontend::CertificateRoad::Store)
        return VornNFePrincipal.SSL().SelecionarCertificado();
    // A PKCS#12 file is chosen in the settings: choosing it here is giving its password.
    if (!CarregarPkcs12())
        return {};
    return VornNFePrincipal.SSL().DadosCertificado().NumeroSerie;
}

void TForm1::BitBtnSelecionaCertificadoClick() {
    AnsiString Serie;
    try {
        Serie = SelecionarCertificado();
    } catch (const std::exception& E) {
        // The store could not be read or the certificate not loaded: that is the user's news, not the
        // empty certificate's data.
        EditCert_NumSerie->clear();
        Exibir(E);
        return;
    }
    // Giving up the choice keeps the window as it was.
    if (Serie.empty())
        return;
    try {
        EditCert_NumSerie->setText(ForDisplay(Serie));
        VornNFePrincipal.Configuracoes().Certificados().SetNumeroSerie(Texto(EditCert_NumSerie->text()));
    } catch (const std::exception&) {
        EditCert_NumSerie->clear();
    }
    try {
        MostrarCertificado();
    } catch (const std::exception& E) {
        Exibir(E);
        return;
    }
    // Only the store's choice is remembered by serial number; a PKCS#12 certificate is found
    // through its file in the settings. FSettings takes the number even without a settings file,
    // because the settings dialog starts from it.
    if (FSettings.Road == frontend::CertificateRoad::Store) {
        FSettings.SerialNumber = Serie;
        if (FSettingsFile.isEmpty())
            return;
        try {
            QSettings Arquivo(FSettingsFile, QSettings::IniFormat);
            SaveSerialNumber(Arquivo, Serie);
        } catch (const std::exception& E) {
            // A failed save is only reported: the certificate stays chosen for this run.
            Exibir(E);
        }
    }
}

// To be called from the download's thread only: on the window's own thread the blocking call would
// wait for itself.
void TForm1::NaJanela(const std::function<void()>& Acao) {
    if (FCancelado)
        throw Cancelado{};
    // The call blocks until the action has run, which is why Acao can be captured by reference.
    // FCancelado is looked at three times: before posting, on the window's thread in case the
    // cancel came while the call was queued, and afterwards, so that the workflow unwinds instead
    // of taking its next step.
    QMetaObject::invokeMethod(
        this,
        [this, &Acao] {
            if (!FCancelado)
                Acao();
        },
        Qt::BlockingQueuedConnection);
    if (FCancelado)
        throw Cancelado{};
}

void TForm1::Passo(int Numero, const QString& Texto) {
    BarraProgresso->setValue(Numero);
    // The text takes the place of the percentage the bar would show.
    BarraProgresso->setFormat(Texto);
}

// The checks run from the cheapest to the one that may ask for a password, and each failure
// returns before anything in the window has changed. Only then are the controls locked and the
// thread started.
void TForm1::BitBtnBaixarClick() {
    // One download at a time: FTrabalho stays set until Terminado clears it.
    if (FTrabalho)
        return;
    const AnsiString Chave = ChaveDigitada(EditChaveAcesso->text());
    const frontend::KeyCheck Check = frontend::CheckKey(Chave);
    if (!Check.Problem.empty()) {
        FDialogs.ShowMessage(Check.Problem);
        EditChaveAcesso->setFocus();
        return;
    }
    // Told before the password is asked for, as a mistyped key is.
    const frontend::ManifestChoice Manifesto = Manifestacao();
    if (const AnsiString Problema = JustificationProblem(Manifesto.Type, Manifesto.Justification);
        !Problema.empty()) {
        FDialogs.ShowMessage(Problema);
        EditJustificativa->setFocus();
        return;
    }
    // The certificate, and with it the author's CNPJ, is there before the event is built.
    if (!CertificadoPronto())
        return;
    // The CNPJ is read back from the label that MostrarCertificado wrote, its prefix dropped by
    // keeping the digits. The label's text must therefore hold no other digits.
    const AnsiString CNPJ = SoDigitos(Texto(Label_CNPJ->text()));

    // These buttons open the last result, which is cleared below, so they go before it does.
    BitBtnAbrirPasta->hide();
    BitBtnAbrirXml->hide();
    BitBtnAbrirDanfe->hide();
    // The thread works with VornNFePrincipal without a lock. The two handlers that would change
    // its certificate or settings stay off until Terminado.
    BitBtnBaixar->setEnabled(false);
    BitBtnSelecionaCertificado->setEnabled(false);
    BitBtnConfiguracoes->setEnabled(false);
    BitBtnCancelar->setEnabled(true);
    BitBtnCancelar->show();
    BarraProgresso->show();
    Passo(1, QString::fromUtf8("Manifestação"));
    // Taken back by restoreOverrideCursor in Terminado; the two calls must stay paired.
    QApplication::setOverrideCursor(Qt::BusyCursor);

    // Cleared before the thread starts, or a cancel left from the last download would end this one
    // at once.
    FCancelado = false;
    FResultado = {};
    // The thread gets copies of the key, the CNPJ and the manifest, so it never reads a control.
    FTrabalho = QThread::create([this, Chave, CNPJ, Manifesto] {
        // Cancel cuts the call under way too.
        const curltransfer::CancelScope Corte(FCancelado);
        frontend::WorkflowHooks Hooks;
        // The thread stands still until the user closes the message, so the workflow goes on only
        // after it has been read.
        Hooks.Show = [this](frontend::MessageKind Kind, const AnsiString& Text) {
            NaJanela([&] {
                const OverrideCursor Arrow(Qt::ArrowCursor);
                if (Kind == frontend::MessageKind::Failure)
                    FDialogs.ShowError(Text);
                else
                    FDialogs.ShowMessage(Text);
                if (Kind == frontend::MessageKind::Answer)
                    Passo(2, QStringLiteral("Aguardando"));
            });
        };
        // Sleeps in pieces of at most 20 ms so that a cancel is noticed soon: a wait of 50 ms
        // takes about 20, 20 and 10.
        Hooks.Wait = [this](int Milliseconds) {
            const auto Fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
            while (std::chrono::steady_clock::now() < Fim) {
                if (FCancelado)
                    throw Cancelado{};
                // The time may run out between the loop's test and this line; the rest is then
                // zero or negative and sleep_for returns at once.
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    std::chrono::milliseconds(20), Fim - std::chrono::steady_clock::now()));
            }
            // Moves the bar to the last step and, through NaJanela, checks once more for a cancel
            // before the download begins.
            NaJanela([this] { Passo(3, QStringLiteral("Download")); });
        };
        frontend::DownloadWorkflow Workflow(VornNFePrincipal, FileListBox, Hooks);
        try {
            FResultado = Workflow.Run(Chave, CNPJ, Manifesto);
        } catch (const Cancelado&) {
            // Cancelado must end here, since an exception leaving the thread's function would end
            // the program.
            FResultado = {};
        }
    });
    // Connected before the start, so the end of even a very short run is not missed. The window
    // lives in its own thread, so Terminado runs there and not in the thread that ended.
    connect(FTrabalho, &QThread::finished, this, &TForm1::Terminado);
    FTrabalho->start();
}

// Only asks for the end: the controls stay locked until the thread has stopped and Terminado runs.
void TForm1::BitBtnCancelarClick() {
    // The call under way is cut (within about a second), and nothing follows it.
    FCancelado = true;
    BitBtnCancelar->setEnabled(false);
    BarraProgresso->setFormat(QStringLiteral("Cancelando..."));
}

void TForm1::Terminado() {
    // The signal comes from the thread while it is still finishing, and a QThread must not be
    // deleted before it has stopped.
    FTrabalho->wait();
    delete FTrabalho;
    // Ocupado answers false from here on and a new download may begin.
    FTrabalho = nullptr;
    QApplication::restoreOverrideCursor();
    BitBtnCancelar->hide();
    BarraProgresso->hide();
    BitBtnBaixar->setEnabled(true);
    BitBtnSelecionaCertificado->setEnabled(true);
    BitBtnConfiguracoes->setEnabled(true);
    // A cancel can still arrive between the end of the workflow and this call; the result is then
    // not offered, even if the invoice was delivered.
    if (!FCancelado && FResultado.Outcome == frontend::DownloadOutcome::Delivered) {
        FUltimoXml = ForDisplay(FResultado.File);
        BitBtnAbrirPasta->show();
        BitBtnAbrirXml->show();
        BitBtnAbrirDanfe->show();
    }
    // Comes last, so whoever listens finds the window unlocked and the result in place.
    emit DownloadFinished();
}

void TForm1::BitBtnConfiguracoesClick() {
    SettingsDialog Dialog(FSettings, this);
    if (Dialog.exec() != QDialog::Accepted)
        return;
    FSettings = Dialog.Chosen();
    try {
        if (!FSettingsFile.isEmpty()) {
            QSettings Arquivo(FSettingsFile, QSettings::IniFormat);
            SaveSettings(Arquivo, FSettings);
        }
        frontend::ApplySettings(VornNFePrincipal, FSettings);
    } catch (const std::exception& E) {
        Exibir(E);
    }
    // Runs after a failure too, so the label shows what the component really holds.
    MostrarAmbiente();
    // Another certificate source forgets the certificate shown.
    if (!VornNFePrincipal.SSL().CertificadoLido()) {
        // The store's remembered number can be shown before its certificate is loaded; a PKCS#12
        // file gives its number only after the password. The labels below go back to the texts
        // they had at the start.
        EditCert_NumSerie->setText(FSettings.Road == frontend::CertificateRoad::Store
                                       ? ForDisplay(FSettings.SerialNumber)
                                       : QString());
        LabelCert_Validade->setStyleSheet(QString());
        Legenda(LabelCert_Validade, A("Válido até..."));
        Legenda(Label_CNPJ, A("Válido até..."));
    }
}

void TForm1::Button1Click() {
    close();
}

void TForm1::AbrirPastaClick() {
    FDialogs.OpenLocal(ForDisplay(FileListBox.Downloads()));
}

void TForm1::AbrirXmlClick() {
    FDialogs.OpenLocal(FUltimoXml);
}

// The DANFE is written beside the invoice when first asked for, marked when its cancellation is known.
void TForm1::AbrirDanfeClick() {
    // The button is shown only after a delivered download and hidden when the next one starts, so
    // FResultado holds a file and a key here.
    const std::filesystem::path Xml = platform::ToSystemPath(FResultado.File);
    // The name differs only in its ending, nota.xml giving nota.pdf. The copy is needed because
    // replace_extension changes the path it is called on.
    const std::filesystem::path Pdf = std::filesystem::path(Xml).replace_extension(".pdf");
    try {
        // Ends with the try block, also when an exception leaves it, so the wait cursor is gone
        // before the error is shown or the file opened.
        const OverrideCursor Busy(Qt::WaitCursor);
        const std::filesystem::path Events =
            platform::ToSystemPath(VornNFePrincipal.Configuracoes().Arquivos().PathEvento);
        // Runs at each click, so a cancellation learnt since the last one is taken into the file.
        danfe::WriteDanfe(Xml, Pdf, danfe::CancellationKnown(Events, FResultado.Key));
    } catch (const std::exception& E) {
        Exibir(E);
        return;
    }
    FDialogs.OpenLocal(QString::fromStdString(Pdf.string()));
}

// The arrow lies over whatever cursor is set, for as long as the message is open. As it shows a
// dialog, it belongs to the window's thread.
void TForm1::Exibir(const std::exception& E) {
    const OverrideCursor Arrow(Qt::ArrowCursor);
    FDialogs.ShowError(E.what());
}
