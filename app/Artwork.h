#pragma once

#include <QIcon>
#include <QWidget>

// The window's pictures, painted in code so that they stay sharp at every screen scale.
namespace artwork {

// Glyph of "Selecionar Certificado": a certificate with its seal.
QIcon CertificateGlyph();
// Glyph of "Baixar XML": an invoice dropping into a tray. Drawn grey when the button is disabled.
QIcon DownloadGlyph();

// The banner at the top of the window: painted to fill its rectangle, transparent around the card.
class Banner : public QWidget {
public:
    explicit Banner(QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* Event) override;
};

}  // namespace artwork
