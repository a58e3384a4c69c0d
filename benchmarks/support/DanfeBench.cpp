/*
 * Times the drawing of a whole DANFE and, as its floor, bare cairo and pango drawing of text
 * boxes. An invoice of the wanted length is spliced together from a fixture and saved in a
 * temporary folder, from which the DANFE side renders it again and again. The floor takes a number
 * of boxes, which DanfeTextBoxes derives from the same item count, so that both sides can be given
 * comparable work.
 */
#include "support/DanfeBench.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "danfe/Danfe.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    const fs::path F = fs::temp_directory_path() / "tarvix-bench-danfe";
    fs::create_directories(F);
    return F;
}

// Text boxes with text outside the item table (the stub, the emitter block, the recipient, the totals,
// the carrier, the additional data: labels and values), and the filled cells of a generated item.
constexpr int kFixedBoxes = 130;
constexpr int kBoxesPerItem = 12;

}  // namespace

// Keeps the fixture up to its first item and from its totals on, and puts the generated items
// between them. The totals stay those of the fixture, whatever Items is.
fs::path DanfeInvoice(int Items) {
    // A file that cannot be opened reads as an empty text, so it ends in the exception below as
    // well.
    std::ifstream In(fs::path(VORN_SOURCE_DIR) / "tests/danfe/fixtures/normal-regime.xml", std::ios::binary);
    const std::string Xml((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::size_t First = Xml.find("<det ");
    const std::size_t End = Xml.find("<total>");
    if (First == std::string::npos || End == std::string::npos)
        throw std::runtime_error("the DANFE fixture is missing");
    std::string Det;
    for (int I = 1; I <= Items; ++I)
        Det +=
            "<det nItem=\"" + std::to_string(I) + "\"><prod><cProd>ITEM-" + std::to_string(I) +
            "</cProd><xProd>ARRUELA LISA DE PRESSÃO ZINCADA M8</xProd><NCM>73181500</NCM><CFOP>6101</CFOP>"
            "<uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>2.50</vUnCom><vProd>2.50</vProd></prod><imposto><ICMS>"
            "<ICMS00><orig>0</orig><CST>00</CST><vBC>2.50</vBC><pICMS>12.00</pICMS><vICMS>0.30</vICMS>"
            "</ICMS00></ICMS></imposto></det>";
    const fs::path File = Folder() / ("invoice-" + std::to_string(Items) + ".xml");
    // The whole concatenation is built before it is written, and the temporary stream closes at
    // the end of the statement, so the file is complete when its path is returned.
    std::ofstream(File, std::ios::binary) << Xml.substr(0, First) + Det + Xml.substr(End);
    return File;
}

// For 10 items: 130 + 12 * 10 = 250 boxes.
int DanfeTextBoxes(int Items) {
    return kFixedBoxes + kBoxesPerItem * Items;
}

// The invoice is written once, outside the timing; each iteration writes to the same PDF path.
void RenderDanfeOf(benchmark::State& State, int Items) {
    const fs::path Invoice = DanfeInvoice(Items);
    const fs::path Pdf = Folder() / ("danfe-" + std::to_string(Items) + ".pdf");
    for (auto _ : State)
        danfe::WriteDanfe(Invoice, Pdf, false);
}

void CairoTextBoxes(benchmark::State& State, int Boxes) {
    const fs::path Pdf = Folder() / ("floor-" + std::to_string(Boxes) + ".pdf");
    for (auto _ : State) {
        // The page is A4 in points. Each iteration builds its surface, context, layout and font
        // anew, so their cost is part of the floor.
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> Surface(
            cairo_pdf_surface_create(Pdf.c_str(), 595.28, 841.89), cairo_surface_destroy);
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> Cairo(cairo_create(Surface.get()), cairo_destroy);
        std::unique_ptr<PangoLayout, decltype(&g_object_unref)> Layout(pango_cairo_create_layout(Cairo.get()),
                                                                       g_object_unref);
        std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> Font(
            pango_font_description_from_string("DejaVu Sans 5.5"), pango_font_description_free);
        pango_layout_set_font_description(Layout.get(), Font.get());
        // Pango measures in 1/PANGO_SCALE units; 36 points fit the 37-point box after the
        // one-point inset of the text.
        pango_layout_set_width(Layout.get(), 36 * PANGO_SCALE);
        // As many boxes per page as the DANFE's continuation pages hold rows of cells.
        constexpr int kPerPage = 15 * 80;
        for (int I = 0; I < Boxes; ++I) {
            // Fifteen columns and eighty rows, starting over on each page: box 1217 has column 2
            // and row 81 % 80 = 1, so X = 88 and Y = 24.
            const double X = 14 + (I % 15) * 37.0, Y = 14 + ((I / 15) % 80) * 10.0;
            cairo_rectangle(Cairo.get(), X, Y, 37, 10);
            cairo_stroke(Cairo.get());
            const std::string Text = std::to_string(I % 1000) + ",50";
            pango_layout_set_text(Layout.get(), Text.data(), static_cast<int>(Text.size()));
            cairo_move_to(Cairo.get(), X + 1, Y + 1);
            pango_cairo_show_layout(Cairo.get(), Layout.get());
            // Ends only full pages; finishing the surface puts out a last, partly filled one.
            if ((I + 1) % kPerPage == 0)
                cairo_show_page(Cairo.get());
        }
        // The context goes first, since nothing may be drawn once the surface is finished.
        // Finishing writes out the rest of the PDF, so the status is read only after it.
        Cairo.reset();
        cairo_surface_finish(Surface.get());
        if (cairo_surface_status(Surface.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cairo could not write the floor's PDF");
    }
}

}  // namespace bench
