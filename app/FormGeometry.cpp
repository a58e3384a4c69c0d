/*
 * Works out one factor by which a pixel layout grows to suit the desktop's font, and names
 * substitutes for two Windows fonts. The constructor takes the factor from the font's average
 * character, Fit may raise it for single captions, and the call operators apply it to positions
 * and sizes. Fit calls belong before the first rectangle is asked for, or earlier controls would
 * be placed at a smaller scale than later ones.
 */
#include "app/FormGeometry.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kDesignCharWidth = 6.0;
constexpr double kDesignCharHeight = 13.0;

int Scaled(int Pixels, double Factor) {
    return static_cast<int>(std::lround(Pixels * Factor));
}

}  // namespace

FormScale::FormScale(const QFont& FormFont) {
    const QFontMetricsF Metrics(FormFont);
    const QString Alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double CharWidth = Metrics.horizontalAdvance(Alphabet) / Alphabet.size();
    // The larger of the two ratios wins, with 1.0 as the floor: characters 7.5 wide and 15 high
    // give 1.25 and about 1.15, so the factor is 1.25.
    FFactor = std::max({1.0, CharWidth / kDesignCharWidth, Metrics.height() / kDesignCharHeight});
}

void FormScale::Fit(const QFont& Font, const QString& Caption, int DesignWidth) {
    // A caption 120 pixels wide laid out at 80 needs a factor of 1.5; a smaller need leaves the
    // factor alone. DesignWidth must be positive, since it divides.
    FFactor = std::max(FFactor, QFontMetricsF(Font).horizontalAdvance(Caption) / DesignWidth);
}

QRect FormScale::operator()(int Left, int Top, int Width, int Height) const {
    return QRect(Scaled(Left, FFactor), Scaled(Top, FFactor), Scaled(Width, FFactor),
                 Scaled(Height, FFactor));
}

QPoint FormScale::operator()(int Left, int Top) const {
    return QPoint(Scaled(Left, FFactor), Scaled(Top, FFactor));
}

void MapWindowsFonts() {
    QStringList Sans = {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                        QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                        QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")};
    // The desktop's general font may itself be one of the families named after it.
    Sans.removeDuplicates();
    for (const char* Windows : {"MS Sans Serif", "Segoe UI"})
        QFont::insertSubstitutions(QString::fromLatin1(Windows), Sans);
}
