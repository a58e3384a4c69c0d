#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string_view>

namespace danfe {

struct GObjectDeleter {
    void operator()(void* Object) const { g_object_unref(Object); }
};
struct FontDeleter {
    void operator()(PangoFontDescription* Font) const { pango_font_description_free(Font); }
};

enum class Align { Left, Center, Right };

struct TextStyle {
    double Size = 7;  // points
    bool Bold = false;
    Align Where = Align::Left;
    int MaxLines = 1;  // 0: as many as the text needs; the last line kept ends with an ellipsis
};

// Text and boxes on a cairo context, in points; one pango layout reused for every text.
class Painter {
public:
    explicit Painter(cairo_t* Cairo);

    cairo_t* Cairo() const { return FCairo; }
    // The height the text takes in a column of Width; with a negative Width, the width of one line.
    double Measure(double Width, std::string_view Text, const TextStyle& Style);
    // Draws the text with its top left at X, Y; returns its height.
    double Text(double X, double Y, double Width, std::string_view Text, const TextStyle& Style);
    void Box(double X, double Y, double Width, double Height);
    // A bordered box with its label on top in small letters and the value below.
    void Field(double X, double Y, double Width, double Height, std::string_view Label,
               std::string_view Value, Align Where = Align::Left, double ValueSize = 7.5);

private:
    void Prepare(double Width, std::string_view Text, const TextStyle& Style);

    cairo_t* FCairo;
    std::unique_ptr<PangoLayout, GObjectDeleter> FLayout;
    std::unique_ptr<PangoFontDescription, FontDeleter> FFont;
};

}  // namespace danfe
