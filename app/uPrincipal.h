#pragma once

#include <QWidget>

#include "dfe/ProgramFolders.h"
#include "dfe/VornNFe.h"
#include "frontend/Settings.h"
#include "frontend/WorkingFolders.h"
#include "platform/Text.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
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

public slots:
    void BitBtnSelecionaCertificadoClick();
    void BitBtnBaixarClick();
    void Button1Click();

private:
    UserDialogs& FDialogs;
    const frontend::Settings FSettings;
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
    QPushButton* BitBtnBaixar;
    QPushButton* Button1;

    void CriarControles();
    void FormCreate();
    bool PedirSenha();
    AnsiString SelecionarCertificado();
    void Exibir(const std::exception& E);
};
