/*
 * Draws the window's two button glyphs and its banner with QPainter calls instead of image files.
 * A glyph is a plain function painting on a small fixed grid; PaintedIcon holds a pointer to one,
 * runs it again for each pixmap requested and greys the pixels for the disabled mode.
 * CertificateGlyph and DownloadGlyph wrap such an engine in a QIcon. Banner::paintEvent works the
 * same way on a grid of its own, stretched to the widget: card, wave, invoice picture, then texts,
 * in that order because later shapes cover earlier ones.
 */
#include "app/Artwork.h"

#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace artwork {
namespace {

// Glyphs are drawn on a 20 x 20 grid and scaled to whatever the button asks for.
constexpr double kGlyphGrid = 20.0;

using GlyphPainter = void (*)(QPainter&);

void PaintCertificate(QPainter& P) {
    P.setPen(QPen(QColor(0x6b, 0x5a, 0x2e), 0.9));
    P.setBrush(QColor(0xfd, 0xf6, 0xe3));
    P.drawRoundedRect(QRectF(1.5, 2.5, 17, 12.5), 1.5, 1.5);
    P.setPen(QPen(QColor(0x8c, 0x8c, 0x8c), 1.0, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(4, 6), QPointF(15.5, 6));
    P.drawLine(QPointF(4, 8.5), QPointF(12.5, 8.5));
    P.drawLine(QPointF(4, 11), QPointF(10.5, 11));
    // Ribbons under the seal, then the seal.
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0x2e, 0x6d, 0xb4));
    P.drawPolygon(QPolygonF({{12.6, 14}, {11.6, 19}, {13.4, 18}, {14.4, 19.2}, {15, 14}}));
    P.drawPolygon(QPolygonF({{14.6, 14}, {15.6, 19.2}, {16.4, 18}, {18.2, 18.8}, {16.8, 14}}));
    // The gradient's centre lies up and left of the disc's own centre (14.8, 12.8), so the bright
    // spot is off-centre and the seal looks lit from the upper left.
    QRadialGradient Seal(QPointF(14.2, 12.2), 3.6);
    Seal.setColorAt(0, QColor(0xf1, 0x6a, 0x5a));
    Seal.setColorAt(1, QColor(0xb0, 0x27, 0x1c));
    P.setBrush(Seal);
    P.setPen(QPen(QColor(0x8a, 0x1f, 0x16), 0.7));
    // The disc spans y 9.5 to 16.1, so it hides the ribbons' upper edges at y 14; drawn earlier,
    // it would be crossed by them.
    P.drawEllipse(QPointF(14.8, 12.8), 3.3, 3.3);
}

void PaintDownload(QPainter& P) {
    P.setPen(QPen(QColor(0x34, 0x49, 0x5e), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(Qt::NoBrush);
    P.drawPolyline(QPolygonF({{2.2, 12}, {2.2, 17.8}, {17.8, 17.8}, {17.8, 12}}));
    QLinearGradient Arrow(QPointF(10, 1.5), QPointF(10, 15.5));
    Arrow.setColorAt(0, QColor(0x4c, 0xd1, 0x7f));
    Arrow.setColorAt(1, QColor(0x1e, 0x8e, 0x4e));
    P.setBrush(Arrow);
    P.setPen(QPen(QColor(0x17, 0x6e, 0x3c), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.drawPolygon(
        QPolygonF({{8.2, 1.5}, {11.8, 1.5}, {11.8, 8.5}, {15.5, 8.5}, {10, 15}, {4.5, 8.5}, {8.2, 8.5}}));
}

// Greys what was drawn, as a disabled button's glyph.
void Grey(QImage& Image) {
    for (int Y = 0; Y < Image.height(); ++Y) {
        // Reading a row as QRgb needs a 32-bit format, and the arithmetic below needs colours not
        // multiplied by their alpha. That is why scaledPixmap converts the image to ARGB32 before
        // calling this.
        auto* Line = reinterpret_cast<QRgb*>(Image.scanLine(Y));
        for (int X = 0; X < Image.width(); ++X) {
            // Squeezes the grey into 100 to 227, which lowers the contrast: black gives 0 / 2 +
            // 100 = 100, white 255 / 2 + 100 = 227. Alpha drops to three fifths, so an opaque 255
            // becomes 153.
            const int Level = qGray(Line[X]) / 2 + 100;
            Line[X] = qRgba(Level, Level, Level, qAlpha(Line[X]) * 3 / 5);
        }
    }
}

class PaintedIcon : public QIconEngine {
public:
    explicit PaintedIcon(GlyphPainter Paint) : FPaint(Paint) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
        // Asking for the device's pixel ratio keeps the glyph sharp on dense screens: a 20 x 20
        // rectangle at ratio 2 is painted as 40 x 40 pixels and shown in the same rectangle.
        const qreal Scale = Painter->device() ? Painter->device()->devicePixelRatioF() : 1.0;
        Painter->drawPixmap(Rect, scaledPixmap(Rect.size(), Mode, State, Scale));
    }

    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return scaledPixmap(Size, Mode, State, 1.0);
    }

    QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State, qreal Scale) override {
        QImage Image(Size * Scale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so whatever the glyph does not cover would
        // otherwise show garbage.
        Image.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is converted and reassigned
            // below; a QImage should not be replaced while a painter is still active on it.
            QPainter P(&Image);
            P.setRenderHint(QPainter::Antialiasing);
            // From here the glyph function can use grid units for everything, pen widths included:
            // at 40 x 40 pixels the factor is 2 and a 0.9 pen is 1.8 pixels wide. Each axis has
            // its own factor, so a size that is not square stretches the glyph.
            P.scale(Image.width() / kGlyphGrid, Image.height() / kGlyphGrid);
            FPaint(P);
        }
        if (Mode == QIcon::Disabled) {
            Image = Image.convertToFormat(QImage::Format_ARGB32);
            Grey(Image);
        }
        QPixmap Result = QPixmap::fromImage(Image);
        // Records the ratio so that the pixmap's logical size is the requested one again: 40
        // pixels at ratio 2 count as 20.
        Result.setDevicePixelRatio(Scale);
        return Result;
    }

    // The function pointer is the engine's whole state, so a copy needs nothing else. The caller
    // owns the new engine.
    QIconEngine* clone() const override { return new PaintedIcon(FPaint); }

private:
    GlyphPainter FPaint;
};

// The banner's own grid; the picture is stretched from it to the widget.
constexpr double kBannerWidth = 348.0;
constexpr double kBannerHeight = 133.0;

// Works in the banner's grid units and takes the font family from the painter, so paintEvent sets
// the widget's font just before the call. Pen, brush and font are left changed on return; the
// caller sets its own afterwards.
void PaintInvoice(QPainter& P) {
    // A sheet with a folded corner, the lines of an invoice and an "XML" badge.
    QPainterPath Sheet;
    Sheet.moveTo(24, 16);
    Sheet.lineTo(76, 16);
    Sheet.lineTo(94, 34);
    Sheet.lineTo(94, 114);
    Sheet.lineTo(24, 114);
    Sheet.closeSubpath();
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0, 0, 0, 50));
    // The shadow is the sheet's outline moved 3 units right and down in translucent black. Drawn
    // before the sheet, it shows only along the right and lower edges.
    P.drawPath(Sheet.translated(3, 3));
    P.setBrush(QColor(0xfb, 0xfc, 0xfd));
    P.drawPath(Sheet);
    P.setBrush(QColor(0xc9, 0xd6, 0xdf));
    // The sheet's outline cuts the corner from (76, 16) to (94, 34); this triangle lies on the
    // inner side of that cut and reads as the folded flap.
    P.drawPolygon(QPolygonF({{76, 16}, {76, 34}, {94, 34}}));
    P.setPen(QPen(QColor(0xaa, 0xb7, 0xc4), 2.2, Qt::SolidLine, Qt::RoundCap));
    // The last line stops at x 64 instead of 86, like the end of a paragraph. Comparing doubles
    // with == is exact here because both sides come from the same literal 70.0.
    for (double Y : {46.0, 54.0, 62.0, 70.0})
        P.drawLine(QPointF(32, Y), QPointF(Y == 70.0 ? 64 : 86, Y));
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0xe6, 0x7e, 0x22));
    P.drawRoundedRect(QRectF(30, 22, 38, 16), 3, 3);
    QFont Badge = P.font();
    Badge.setPixelSize(11);
    Badge.setBold(true);
    P.setFont(Badge);
    P.setPen(Qt::white);
    P.drawText(QRectF(30, 22, 38, 16), Qt::AlignCenter, QStringLiteral("XML"));

    // The download mark over the sheet's corner.
    QRadialGradient Disc(QPointF(86, 96), 22);
    Disc.setColorAt(0, QColor(0x5e, 0xe0, 0x8f));
    Disc.setColorAt(1, QColor(0x1e, 0x8e, 0x4e));
    P.setBrush(Disc);
    P.setPen(QPen(Qt::white, 2.5));
    // The disc covers x 70 to 106 and y 80 to 116, so it overlaps the sheet's lower right corner
    // at (94, 114).
    P.drawEllipse(QPointF(88, 98), 18, 18);
    P.setPen(Qt::NoPen);
    P.setBrush(Qt::white);
    P.drawPolygon(QPolygonF({{85, 86}, {91, 86}, {91, 97}, {97, 97}, {88, 108}, {79, 97}, {85, 97}}));
}

}  // namespace

QIcon CertificateGlyph() {
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new PaintedIcon(PaintCertificate));
}

QIcon DownloadGlyph() {
    return QIcon(new PaintedIcon(PaintDownload));
}

Banner::Banner(QWidget* Parent) : QWidget(Parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    P.setRenderHint(QPainter::TextAntialiasing);
    // The constants are doubles, so this is no integer division. The axes scale separately: a
    // widget 696 x 133 doubles widths and keeps heights.
    P.scale(width() / kBannerWidth, height() / kBannerHeight);

    QPainterPath Card;
    Card.addRoundedRect(QRectF(1, 1, kBannerWidth - 2, kBannerHeight - 2), 12, 12);
    QLinearGradient Sky(QPointF(0, 0), QPointF(kBannerWidth, kBannerHeight));
    Sky.setColorAt(0, QColor(0x0b, 0x3d, 0x63));
    Sky.setColorAt(1, QColor(0x17, 0x83, 0xa3));
    P.fillPath(Card, Sky);

    // A soft wave along the bottom, kept inside the card.
    P.save();
    // The wave's lower corners reach the square corners of the grid and would stick out past the
    // card's rounded ones. The clip lasts until restore(), so the picture and texts below are
    // drawn without it.
    P.setClipPath(Card);
    QPainterPath Wave;
    Wave.moveTo(0, 104);
    Wave.cubicTo(90, 80, 210, 132, kBannerWidth, 92);
    Wave.lineTo(kBannerWidth, kBannerHeight);
    Wave.lineTo(0, kBannerHeight);
    Wave.closeSubpath();
    P.fillPath(Wave, QColor(255, 255, 255, 28));
    P.restore();

    P.setFont(font());
    PaintInvoice(P);

    QFont Title = font();
    // Pixel sizes count in grid units here, because the painter's scale applies to text too; the
    // title therefore grows with the banner.
    Title.setPixelSize(40);
    Title.setBold(true);
    P.setFont(Title);
    P.setPen(Qt::white);
    P.drawText(QRectF(124, 20, 214, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tarvix"));
    P.setPen(QPen(QColor(0x7f, 0xd8, 0xe8), 2));
    P.drawLine(QPointF(126, 74), QPointF(320, 74));
    QFont Subtitle = font();
    Subtitle.setPixelSize(15);
    P.setFont(Subtitle);
    P.setPen(QColor(0xdc, 0xee, 0xf7));
    P.drawText(QRectF(126, 80, 214, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Download XML de NF-e"));
}

}  // namespace artwork
