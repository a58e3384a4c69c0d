/*
 * Draws text and bordered boxes on a cairo context through one pango layout and one font
 * description that are set up anew for each text. Prepare does that set-up, and both Measure and
 * Text go through it, so with the same arguments the height measured is the height drawn. Field
 * builds on Box and Text to make a labelled cell. Sizes are in points outside and in pango units
 * inside.
 */
#include "danfe/DanfePainter.h"

#include <string>

#include "danfe/DanfeReader.h"
#include "platform/Text.h"

namespace danfe {

namespace {

constexpr double kLine = 0.5;
constexpr double kLabelSize = 5;
constexpr double kPad = 1.5;

// A text far longer than any page holds is cut before pango lays it out, at a character boundary.
constexpr std::size_t kMaxText = 4000;

std::string_view Bounded(std::string_view Text) {
    if (Text.size() <= kMaxText)
        return Text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to a leading
    // byte. With a two-byte character at 3999 and 4000, End drops to 3999 and that character is
    // left out whole.
    std::size_t End = kMaxText;
    while (End > 0 && (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80)
        --End;
    return Text.substr(0, End);
}

}  // namespace

Painter::Painter(cairo_t* Cairo)
    : FCairo(Cairo),
      FLayout(pango_cairo_create_layout(Cairo)),
      FFont(pango_font_description_from_string("DejaVu Sans")) {
    if (!FLayout || !FFont)
        throw DanfeError(A("Não foi possível preparar o texto do DANFE (pango)."));
    pango_layout_set_wrap(FLayout.get(), PANGO_WRAP_WORD_CHAR);
}

void Painter::Prepare(double Width, std::string_view Text, const TextStyle& Style) {
    pango_font_description_set_absolute_size(FFont.get(), Style.Size * PANGO_SCALE);
    pango_font_description_set_weight(FFont.get(), Style.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    PangoLayout* L = FLayout.get();
    pango_layout_set_font_description(L, FFont.get());
    // Pango takes -1 as no width limit, so the text is not wrapped.
    pango_layout_set_width(L, Width < 0 ? -1 : static_cast<int>(Width * PANGO_SCALE));
    // A negative height counts lines per paragraph, not for the whole text: after a "\n" the count
    // starts again. Without ellipsizing the height has no effect, which is how MaxLines 0 keeps
    // the full text.
    pango_layout_set_height(L, Style.MaxLines > 0 ? -Style.MaxLines : -1);
    pango_layout_set_ellipsize(L, Style.MaxLines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(L, Style.Where == Align::Left     ? PANGO_ALIGN_LEFT
                                  : Style.Where == Align::Center ? PANGO_ALIGN_CENTER
                                                                 : PANGO_ALIGN_RIGHT);
    const std::string_view T = Bounded(Text);
    pango_layout_set_text(L, T.data(), static_cast<int>(T.size()));
}

double Painter::Measure(double Width, std::string_view Text, const TextStyle& Style) {
    Prepare(Width, Text, Style);
    int W = 0, H = 0;
    pango_layout_get_size(FLayout.get(), &W, &H);
    return static_cast<double>(Width < 0 ? W : H) / PANGO_SCALE;
}

double Painter::Text(double X, double Y, double Width, std::string_view Text, const TextStyle& Style) {
    Prepare(Width, Text, Style);
    int W = 0, H = 0;
    pango_layout_get_size(FLayout.get(), &W, &H);
    cairo_move_to(FCairo, X, Y);
    pango_cairo_show_layout(FCairo, FLayout.get());
    return static_cast<double>(H) / PANGO_SCALE;
}

void Painter::Box(double X, double Y, double Width, double Height) {
    cairo_set_line_width(FCairo, kLine);
    cairo_rectangle(FCairo, X, Y, Width, Height);
    cairo_stroke(FCairo);
}

void Painter::Field(double X, double Y, double Width, double Height, std::string_view Label,
                    std::string_view Value, Align Where, double ValueSize) {
    Box(X, Y, Width, Height);
    const double Inner = Width - 2 * kPad;
    Text(X + kPad, Y + 0.8, Inner, Label, {kLabelSize, false, Align::Left, 1});
    const double Top = Y + kLabelSize + 2;
    // At least 1, because 0 would lift the line limit. With Height 26 and ValueSize 7.5, 19 points
    // remain and 19 / 9.375 gives 2 lines.
    const int Lines = std::max(1, static_cast<int>((Y + Height - Top) / (ValueSize * 1.25)));
    Text(X + kPad, Top, Inner, Value, {ValueSize, false, Where, Lines});
}

}  // namespace danfe
