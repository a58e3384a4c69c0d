#include "app/uPrincipal.h"

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "app/Artwork.h"
#include "app/FormGeometry.h"
#include "app/UserDialogs.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "frontend/DownloadWorkflow.h"

namespace {

// The wait cursor while the window waits for the authority; an arrow again over a message box.
class OverrideCursor {
public:
    explicit OverrideCursor(Qt::CursorShape Shape) { QApplication::setOverrideCursor(Shape); }
    ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};

// The pause between the manifest and the download keeps the window painted; what the user types or
// clicks meanwhile waits for the end of the pause, as it would behind a blocked window.
void WaitPainting(int Milliseconds) {
    QEventLoop Loop;
    // A coarse timer may fire up to 5% early; the pause must last the whole time.
    QTimer::singleShot(Milliseconds, Qt::PreciseTimer, &Loop, &QEventLoop::quit);
    Loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString Caption(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

AnsiString Texto(const QString& Text) {
    return UTF8ParaAnsi(Text.toStdString());
}

void Legenda(QLabel* Label, const AnsiString& Text) {
    Label->setText(ForDisplay(Text));
    Label->adjustSize();
}

}  // namespace

TForm1::TForm1(UserDialogs& Dialogs, const frontend::Settings& Settings, const ProgramFolders& Folders,
               QWidget* Parent)
    : QWidget(Parent),
      FDialogs(Dialogs),
      FSettings(Settings),
      FileListBox(Folders.Data, Folders.Shipped + "Schemas") {
    CriarControles();
    // An installed copy keeps the invoices in the user's data folder: the button says where they go.
    BitBtnBaixar->setToolTip(ForDisplay(A("Os XML baixados são gravados em ") + FileListBox.Downloads()));
    // The component's stored settings come first, as when a form is loaded.
    try {
        frontend::ApplySettings(VornNFePrincipal, FSettings);
    } catch (const std::exception& E) {
        Exibir(E);
    }
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CriarControles() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Download XML - Tarvix"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    FormScale At(font());
    // The serial number's caption sits closest to its neighbour.
    At.Fit(font(), ForDisplay(A("Número de Série")), 79);
    // The window's outer size less a frame: the client area the controls were placed in.
    setFixedSize(At(0, 0, 586, 470).size());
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
    EditCert_NumSerie->setReadOnly(true);
    EditCert_NumSerie->setGeometry(At(103, 15, 382, 21));

    BitBtnSelecionaCertificado = new QPushButton(Caption("&Selecionar Certificado"), GroupBox1);
    BitBtnSelecionaCertificado->setObjectName(QStringLiteral("BitBtnSelecionaCertificado"));
    BitBtnSelecionaCertificado->setIcon(artwork::CertificateGlyph());
    BitBtnSelecionaCertificado->setGeometry(At(103, 42, 174, 30));

    GroupBox2 = new QGroupBox(Caption("Chave de acesso"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(At(45, 288, 497, 89));

    EditChaveAcesso = new QLineEdit(GroupBox2);
    EditChaveAcesso->setObjectName(QStringLiteral("EditChaveAcesso"));
    EditChaveAcesso->setGeometry(At(15, 23, 458, 21));

    BitBtnBaixar = new QPushButton(Caption("Baixar XML"), GroupBox2);
    BitBtnBaixar->setObjectName(QStringLiteral("BitBtnBaixar"));
    BitBtnBaixar->setIcon(artwork::DownloadGlyph());
    BitBtnBaixar->setGeometry(At(103, 50, 174, 30));

    Button1 = new QPushButton(Caption("Fechar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    QFont Grande(QStringLiteral("MS Sans Serif"), 12);
    Grande.setBold(true);
    Button1->setFont(Grande);
    Button1->setGeometry(At(221, 400, 137, 49));

    const QSize Glyph = At(0, 0, 18, 18).size();
    BitBtnSelecionaCertificado->setIconSize(Glyph);
    BitBtnBaixar->setIconSize(Glyph);

    connect(BitBtnSelecionaCertificado, &QPushButton::clicked, this,
            &TForm1::BitBtnSelecionaCertificadoClick);
    connect(BitBtnBaixar, &QPushButton::clicked, this, &TForm1::BitBtnBaixarClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

void TForm1::FormCreate() {
    try {
        FileListBox.StartUp(VornNFePrincipal);
    } catch (const std::exception& E) {
        Exibir(E);
    }
}

bool TForm1::PedirSenha() {
    AnsiString Senha;
    if (!FDialogs.AskPassword(VornNFePrincipal.Configuracoes().Certificados().ArquivoPFX(), Senha))
        return false;
    // Held scrambled by the component from here on.
    VornNFePrincipal.Configuracoes().Certificados().SetSenha(Senha);
    std::fill(Senha.begin(), Senha.end(), '\0');
    return true;
}

AnsiString TForm1::SelecionarCertificado() {
    if (FSettings.Road == frontend::CertificateRoad::Store)
        return VornNFePrincipal.SSL().SelecionarCertificado();
    // A PKCS#12 file is chosen in the settings: choosing it here is giving its password.
    if (!PedirSenha())
        return {};
    VornNFePrincipal.SSL().CarregarCertificadoSeNecessario();
    return VornNFePrincipal.SSL().DadosCertificado().NumeroSerie;
}

void TForm1::BitBtnSelecionaCertificadoClick() {
    try {
        EditCert_NumSerie->setText(ForDisplay(SelecionarCertificado()));
        VornNFePrincipal.Configuracoes().Certificados().SetNumeroSerie(Texto(EditCert_NumSerie->text()));
    } catch (const std::exception&) {
        // A failed or cancelled choice leaves no serial number; the validity below says why.
        EditCert_NumSerie->clear();
    }
    try {
        Legenda(LabelCert_Validade,
                A("Válido até: ") + " " +
                    FormatarData(VornNFePrincipal.SSL().ValidadeCertificado(), "dd/mm/yyyy"));
        Legenda(Label_CNPJ, "CNPJ: " + VornNFePrincipal.SSL().CNPJCertificado());
    } catch (const std::exception& E) {
        Exibir(E);
    }
}

void TForm1::BitBtnBaixarClick() {
    const AnsiString Chave = Texto(EditChaveAcesso->text());
    // Sending before choosing: the store road's back-end would open the selection dialog for the
    // certificate it needs; the PKCS#12 road asks for the password it lacks.
    if (FSettings.Road == frontend::CertificateRoad::Pkcs12File && VornNFePrincipal.SSL().Senha().empty() &&
        frontend::CheckKey(Chave).Problem.empty())
        PedirSenha();

    frontend::WorkflowHooks Hooks;
    Hooks.Show = [this](frontend::MessageKind Kind, const AnsiString& Text) {
        const OverrideCursor Arrow(Qt::ArrowCursor);
        if (Kind == frontend::MessageKind::Failure) {
            FDialogs.ShowError(Text);
            return;
        }
        FDialogs.ShowMessage(Text);
        if (Kind == frontend::MessageKind::KeyProblem)
            EditChaveAcesso->setFocus();
    };
    Hooks.Wait = WaitPainting;

    const OverrideCursor Busy(Qt::WaitCursor);
    frontend::DownloadWorkflow Workflow(VornNFePrincipal, FileListBox, Hooks);
    Workflow.Run(Chave, SoDigitos(Texto(Label_CNPJ->text())));
}

void TForm1::Button1Click() {
    close();
}

void TForm1::Exibir(const std::exception& E) {
    const OverrideCursor Arrow(Qt::ArrowCursor);
    FDialogs.ShowError(E.what());
}
