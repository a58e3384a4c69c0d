#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>

#include "dfe/ProgramFolders.h"
#include "frontend/DownloadWorkflow.h"
#include "frontend/Settings.h"
#include "frontend/WorkingFolders.h"
#include "nfe/VornNFe.h"
#include "platform/Text.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class UserDialogs;

// The main window: pick the company's certificate, type an access key, download the invoice.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // XMLS and XMLS/Temp go into Folders.Data (the program folder of a portable copy); the schemas are
    // read from Folders.Shipped.
    TForm1(UserDialogs& Dialogs, const frontend::Settings& Settings, const ProgramFolders& Folders,
           QWidget* Parent = nullptr);
    ~TForm1() override;

    TVornNFe& Componente() { return VornNFePrincipal; }
    // A download is under way (on its own thread); its end is signalled by DownloadFinished.
    bool Ocupado() const { return FTrabalho != nullptr; }
    // Where the store's chosen certificate and the manifest are remembered; none: they are not. The
    // manifest remembered there is chosen.
    void SetSettingsFile(const QString& FileName);

signals:
    void DownloadFinished();

public slots:
    void BitBtnSelecionaCertificadoClick();
    void BitBtnBaixarClick();
    void Button1Click();
    void AbrirPastaClick();
    void AbrirXmlClick();
    void AbrirDanfeClick();
    void BitBtnCancelarClick();
    void BitBtnConfiguracoesClick();

private:
    UserDialogs& FDialogs;
    frontend::Settings FSettings;
    QString FSettingsFile;
    // The invoice of the last successful download, for "Abrir XML" and "Abrir DANFE".
    QString FUltimoXml;
    // The download's thread, and what it left; the cancel request is read by that thread.
    QThread* FTrabalho = nullptr;
    std::atomic<bool> FCancelado = false;
    frontend::DownloadResult FResultado;
    // The certificate whose near end was already told.
    AnsiString FValidadeAvisada;
    // Created before the controls: they show what it holds, and are gone before it is.
    TVornNFe VornNFePrincipal;
    // Holds the names of the *.xml files found in the working folder at start-up.
    frontend::WorkingFolders FileListBox;

    QWidget* Image1;
    QGroupBox* GroupBox1;
    QLabel* LabelCert_NumSerie;
    QLabel* LabelCert_Validade;
    QLabel* Label_CNPJ;
    QLineEdit* EditCert_NumSerie;
    QPushButton* BitBtnSelecionaCertificado;
    QGroupBox* GroupBox2;
    QLineEdit* EditChaveAcesso;
    QLabel* LabelManifestacao;
    QComboBox* ComboManifestacao;
    QLabel* LabelJustificativa;
    QLineEdit* EditJustificativa;
    QPushButton* BitBtnBaixar;
    QPushButton* Button1;
    QLabel* LabelAmbiente;
    QLabel* LabelPasta;
    QPushButton* BitBtnAbrirPasta;
    QPushButton* BitBtnAbrirXml;
    QPushButton* BitBtnAbrirDanfe;
    QPushButton* BitBtnCancelar;
    QPushButton* BitBtnConfiguracoes;
    QProgressBar* BarraProgresso;

    void CriarControles();
    void FormCreate();
    void MostrarAmbiente();
    // The manifest chosen, with the justification only where it belongs.
    frontend::ManifestChoice Manifestacao() const;
    void ManifestacaoEscolhida();
    void Passo(int Numero, const QString& Texto);
    void Terminado();
    // Runs on the window's thread and waits for it; nothing once the download is cancelled.
    void NaJanela(const std::function<void()>& Acao);
    bool PedirSenha(bool Again);
    bool CarregarPkcs12();
    bool CertificadoPronto();
    void MostrarCertificado();
    AnsiString SelecionarCertificado();
    void Exibir(const std::exception& E);
};
