#pragma once

#include <QFont>
#include <QRect>

// The window was laid out in pixels for an 8-point Windows font whose average character is 6 x 13
// pixels. With the desktop's fonts every position and size grows by the factor their characters are
// larger, so that the captions still fit; it never shrinks. High-DPI screens are handled by the toolkit
// (these are device-independent pixels).
class FormScale {
public:
    explicit FormScale(const QFont& FormFont);

    double Factor() const { return FFactor; }
    // Grows the factor so that a caption laid out at DesignWidth pixels keeps its room (the desktop's
    // fonts are wider than their average character says for some texts).
    void Fit(const QFont& Font, const QString& Caption, int DesignWidth);
    QRect operator()(int Left, int Top, int Width, int Height) const;
    QPoint operator()(int Left, int Top) const;

private:
    double FFactor;
};

// The Windows fonts the window names ("MS Sans Serif", "Segoe UI") become the desktop's sans font.
void MapWindowsFonts();
