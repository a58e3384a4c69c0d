/*
 * Lays out one invoice as PDF pages and draws them, top to bottom, in points. Draw first measures
 * the item rows and the first page's blocks, then splits the items into pages, and only then
 * draws, because each page prints the total number of pages. The block methods take the top
 * position and return the next free one, so their order in Draw is the order on paper. Measuring
 * and drawing must use the same widths, sizes and line limits, or text would leave the space
 * reserved for it.
 */
#include "danfe/DanfeLayout.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "danfe/DanfeBarcode.h"
#include "danfe/DanfeFormat.h"

namespace danfe {

namespace {

// Points in a millimetre, about 2.835. The 210 mm short side of A4 becomes 595.28 points.
constexpr double kMm = 72.0 / 25.4;
constexpr double kMargin = 5 * kMm;
constexpr double kA4Short = 210 * kMm;
constexpr double kA4Long = 297 * kMm;
constexpr double kRow = 17;        // a row of labelled fields
constexpr double kTitle = 9;       // a block's title line
constexpr double kItemSize = 5.5;  // text of the item table
constexpr double kCellPad = 1.2;
// Bounds that keep every row shorter than a page's table.
constexpr int kMaxDescriptionLines = 40;
constexpr int kMaxCodeLines = 8;
constexpr std::size_t kDuplicatesPerRow = 6;
// Rows of duplicates and volumes on the first page; a landscape page has less height to give.
constexpr std::size_t kMaxDuplicateRows = 3;
constexpr std::size_t kMaxVolumeRows = 4;
constexpr std::size_t kMaxLandscapeRows = 1;
// The least height left to the item table on the first page.
constexpr double kMinFirstItems = 30;

// Empty parts bring no separator, so an address without a number does not show two commas in a
// row.
std::string Join(std::initializer_list<std::string> Parts, const char* Separator) {
    std::string Out;
    for (const std::string& P : Parts) {
        if (P.empty())
            continue;
        if (!Out.empty())
            Out += Separator;
        Out += P;
    }
    return Out;
}

// The CNPJ wins when present, otherwise the CPF is used; with neither the result is empty.
std::string Document(const Party& P) {
    return !P.CNPJ.empty() ? Cnpj(P.CNPJ) : Cpf(P.CPF);
}

std::string Freight(const std::string& Mode) {
    static const std::array<std::pair<const char*, const char*>, 6> Names = {{{"0", "0-Emitente"},
                                                                              {"1", "1-Destinatário"},
                                                                              {"2", "2-Terceiros"},
                                                                              {"3", "3-Próprio Rem."},
                                                                              {"4", "4-Próprio Dest."},
                                                                              {"9", "9-Sem Frete"}}};
    for (const auto& [Code, Name] : Names)
        if (Mode == Code)
            return Name;
    return Mode;
}

// Empty for an absent emission type or type 1. Otherwise it builds the notice, for example "DANFE
// EMITIDO EM CONTINGÊNCIA (EPEC)." for type 4 without time or reason. A code outside the table is
// shown as "tpEmis" and its number. The constructor puts the notice ahead of the complementary
// information.
std::string Contingency(const Invoice& N) {
    if (N.EmissionType.empty() || N.EmissionType == "1")
        return {};
    static const std::array<std::pair<const char*, const char*>, 6> Names = {
        {{"2", "FS-IA"}, {"4", "EPEC"}, {"5", "FS-DA"}, {"6", "SVC-AN"}, {"7", "SVC-RS"}, {"9", "off-line"}}};
    std::string Kind = "tpEmis " + N.EmissionType;
    for (const auto& [Code, Name] : Names)
        if (N.EmissionType == Code)
            Kind = Name;
    std::string Text = "DANFE EMITIDO EM CONTINGÊNCIA (" + Kind + ")";
    if (!N.ContingencyTime.empty())
        Text += " EM " + Date(N.ContingencyTime) + " " + Time(N.ContingencyTime);
    if (!N.ContingencyReason.empty())
        Text += ". JUSTIFICATIVA: " + N.ContingencyReason;
    return Text + ".";
}

// One column of the item table, with its width in points. No more than one column may have width
// 0, since the constructor gives such a column the whole remainder.
struct Column {
    const char* Label;
    double Width;  // 0: takes what the others leave
    Align Where;
};

// The item table's columns, in the layout's order.
constexpr std::array<Column, 15> kColumns = {{{"CÓDIGO PRODUTO", 44, Align::Left},
                                              {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 0, Align::Left},
                                              {"NCM/SH", 32, Align::Center},
                                              {"O/CST", 19, Align::Center},
                                              {"CFOP", 19, Align::Center},
                                              {"UN", 18, Align::Center},
                                              {"QUANT.", 36, Align::Right},
                                              {"VALOR UNIT.", 38, Align::Right},
                                              {"VALOR TOTAL", 38, Align::Right},
                                              {"VALOR DESC.", 31, Align::Right},
                                              {"B.CÁLC. ICMS", 36, Align::Right},
                                              {"VALOR ICMS", 31, Align::Right},
                                              {"VALOR IPI", 30, Align::Right},
                                              {"ALÍQ. ICMS", 20, Align::Right},
                                              {"ALÍQ. IPI", 20, Align::Right}}};

// The texts of one item row. They must stay in the order of kColumns, because Items pairs the two
// by index. Empty values stay empty, so an item without a discount shows a blank cell and not
// 0,00.
std::array<std::string, 15> Cells(const Item& I) {
    return {I.Code,
            I.Description,
            I.NCM,
            I.CST,
            I.CFOP,
            I.Unit,
            Quantity(I.Quantity),
            Quantity(I.UnitValue),
            Money(I.Total),
            Money(I.Discount),
            Money(I.IcmsBase),
            Money(I.IcmsValue),
            Money(I.IpiValue),
            Money(I.IcmsRate),
            Money(I.IpiRate)};
}

// Holds the page geometry and the drawing state of one invoice. It keeps a reference to the
// invoice, which must outlive it. An object is meant for a single Draw, or, as in
// FirstPageItemsTop, for measuring some blocks.
class Layout {
public:
    Layout(cairo_t* Cairo, const Invoice& Nfe, bool Cancelled)
        : P(Cairo),
          N(Nfe),
          FCancelled(Cancelled),
          FLandscape(Nfe.PrintLayout == "2"),
          PageWidth(FLandscape ? kA4Long : kA4Short),
          PageHeight(FLandscape ? kA4Short : kA4Long),
          W(PageWidth - 2 * kMargin) {
        // The fixed columns add up to 412 points. The description gets the rest: about 155 of the
        // 567 usable points in portrait and about 401 of the 813 in landscape.
        double Fixed = 0;
        for (const Column& C : kColumns)
            Fixed += C.Width;
        for (std::size_t I = 0; I < kColumns.size(); ++I)
            Widths[I] = kColumns[I].Width > 0 ? kColumns[I].Width : W - Fixed;
        Complementary = Join({Contingency(N), N.Complementary}, " ");
    }

    // Measures, paginates and draws, and returns the number of pages.
    int Draw() {
        const std::vector<double> Heights = RowHeights();
        const double FirstTop = FirstPageItemsTop();
        // The additional data gives way so that the first page's blocks never run into each other.
        FAdditionalMax = PageHeight - kMargin - FirstTop - kMinFirstItems - kTitle - 2 -
                         (N.Service.Present ? kTitle + kRow : 0);
        // FooterHeight depends on FAdditionalMax through AdditionalHeight, so this must follow the
        // assignment above.
        const double FirstBottom = PageHeight - kMargin - FooterHeight();
        // Later pages repeat only the emitter block and the table's title and header. They have no
        // footer, so their rows may run down to the margin.
        const double NextTop = kMargin + EmitterHeight() + kTitle + HeaderHeight();
        const double NextBottom = PageHeight - kMargin;
        // Pages as ranges of items; a row goes whole to the next page when it does not fit.
        std::vector<std::size_t> Starts{0};
        double Y = FirstTop, Bottom = FirstBottom;
        for (std::size_t I = 0; I < Heights.size(); ++I) {
            // The first page may keep no item at all when its other blocks leave too little room.
            if (Y + Heights[I] > Bottom && (I > Starts.back() || Starts.size() == 1)) {
                // If item 0 does not fit, Starts becomes {0, 0}: the first page draws the empty
                // range and the second starts with item 0. On later pages the test I >
                // Starts.back() keeps the first row where it is, so no page after the first is
                // left without items.
                Starts.push_back(I);
                Y = NextTop;
                Bottom = NextBottom;
            }
            Y += Heights[I];
        }
        const int Pages = static_cast<int>(Starts.size());
        for (int Page = 0; Page < Pages; ++Page) {
            // Cairo wants a PDF page's size before anything is drawn on it. It is set for each
            // page because one PDF can hold both portrait and landscape invoices.
            cairo_pdf_surface_set_size(cairo_get_target(P.Cairo()), PageWidth, PageHeight);
            const std::size_t From = Starts[Page];
            // Each range ends where the next page begins, with To itself excluded; the last one
            // ends with the items.
            const std::size_t To = Page + 1 < Pages ? Starts[Page + 1] : Heights.size();
            double Top = kMargin;
            if (Page == 0)
                Top = Stub(Top);
            Top = Emitter(Top, Page + 1, Pages);
            if (Page == 0) {
                Top = Recipient(Top);
                Top = Bills(Top);
                Top = Tax(Top);
                Top = Carrier(Top);
            }
            Items(Top, From, To, Heights, Page == 0 ? FirstBottom : NextBottom);
            if (Page == 0)
                Footer(FirstBottom);
            // Drawn last, so that the marks lie over the finished page.
            Marks();
            cairo_show_page(P.Cairo());
        }
        return Pages;
    }

private:
    double Title(double Y, const char* Text) {
        P.Text(kMargin, Y + 1.5, W, Text, {6, true});
        return Y + kTitle;
    }

    // Fields side by side filling the width; a width of 0 takes the rest.
    struct F {
        std::string Label;
        std::string Value;
        double Width = 0;
        Align Where = Align::Left;
    };
    // The width a field wants: the wider of its label and value, plus 6 points of room. Called
    // with -1, Measure gives a result used as a width; with a real column width, as in RowHeights,
    // the result is used as a height.
    double Need(const F& Field) {
        return std::max(P.Measure(-1, Field.Label, {5}), P.Measure(-1, Field.Value, {7.5})) + 6;
    }

    // Two rows of as many free fields on the same columns.
    void SameColumns(std::vector<F>& A, std::vector<F>& B) {
        // Each column needs the larger of its two fields, and the needs are then scaled to fill
        // the page. Needs of 30 and 60 share 567 points as 189 and 378. The widths stored are
        // above zero, so Row takes them as fixed. B must have at least as many fields as A.
        std::vector<double> Needs;
        double Sum = 0;
        for (std::size_t I = 0; I < A.size(); ++I) {
            Needs.push_back(std::max(Need(A[I]), Need(B[I])));
            Sum += Needs.back();
        }
        for (std::size_t I = 0; I < A.size(); ++I)
            A[I].Width = B[I].Width = W * Needs[I] / Sum;
    }

    // Draws one line of fields and returns the position below it. Fields with a width keep it; the
    // others share what remains in proportion to Need. That is never zero for a blank field, since
    // it has a label and padding.
    double Row(double Y, const std::vector<F>& Fields, double Height = kRow) {
        // Free widths go by what each field holds, so that labels and values are seen whole.
        double Fixed = 0, Weights = 0;
        std::vector<double> Weight;
        for (const F& Field : Fields) {
            Fixed += Field.Width;
            Weight.push_back(Field.Width > 0 ? 0 : Need(Field));
            Weights += Weight.back();
        }
        double X = kMargin;
        for (std::size_t I = 0; I < Fields.size(); ++I) {
            const F& Field = Fields[I];
            // In the recipient's first row, 110 and 75 points are fixed. The name is the only free
            // field and gets all of the other 382 or so in portrait.
            const double Width = Field.Width > 0 ? Field.Width : (W - Fixed) * Weight[I] / Weights;
            P.Field(X, Y, Width, Height, Field.Label, Field.Value, Field.Where);
            X += Width;
        }
        return Y + Height;
    }

    // The receipt slip at the top of the first page, with a dashed line to cut it off along. It
    // takes 18 points of text box and a row, then 4 points of space on each side of the cut.
    double Stub(double Y) {
        const double Right = 110;
        const double Left = W - Right;
        const Party& D = N.Recipient;
        const std::string Text =
            "RECEBEMOS DE " + N.Emitter.Name +
            " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO "
            "LADO. EMISSÃO: " +
            Date(N.Issued) + " VALOR TOTAL: R$ " + Money(N.Total.vNF) + " DESTINATÁRIO: " +
            Join({D.Name, D.Where.Street, D.Where.Number, D.Where.District, D.Where.City, D.Where.State},
                 " - ");
        P.Box(kMargin, Y, Left, 18);
        P.Text(kMargin + 1.5, Y + 1.5, Left - 3, Text, {5.5, false, Align::Left, 3});
        P.Field(kMargin, Y + 18, 100, kRow, "DATA DE RECEBIMENTO", "");
        P.Field(kMargin + 100, Y + 18, Left - 100, kRow, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "");
        const double X = kMargin + Left;
        P.Box(X, Y, Right, 18 + kRow);
        P.Text(X, Y + 3, Right, "NF-e", {11, true, Align::Center});
        P.Text(X, Y + 17, Right, "Nº " + InvoiceNumber(N.Number), {8, true, Align::Center});
        P.Text(X, Y + 26, Right, "SÉRIE " + N.Series, {7, true, Align::Center});
        const double Cut = Y + 18 + kRow + 4;
        cairo_t* C = P.Cairo();
        const double Dash[] = {3, 2};
        cairo_set_dash(C, Dash, 2, 0);
        cairo_move_to(C, kMargin, Cut);
        cairo_line_to(C, kMargin + W, Cut);
        cairo_stroke(C);
        // The dash pattern belongs to the shared cairo context; without this reset the lines
        // stroked later would be dashed as well.
        cairo_set_dash(C, nullptr, 0, 0);
        return Cut + 4;
    }

    // Must equal the height Emitter really uses: its 112-point boxes and two default rows, 146
    // points together. The pagination counts on this number without drawing the block.
    double EmitterHeight() const { return 112 + 2 * kRow; }

    double Emitter(double Y, int Page, int Pages) {
        const double Middle = 92;
        // The key's box takes 42% of the width but at least 250 points. In portrait 42% is only
        // 238, so it gets 250 and the emitter's box about 225; in landscape they get about 342 and
        // 380.
        const double Right = std::max(250.0, W * 0.42);
        const double Left = W - Middle - Right;
        const double H = 112;
        const Party& E = N.Emitter;
        const Address& A = E.Where;
        // Identification of the emitter.
        P.Box(kMargin, Y, Left, H);
        P.Text(kMargin, Y + 3, Left, "IDENTIFICAÇÃO DO EMITENTE", {5});
        double T = Y + 14;
        // Text returns the height it used, and T moves down by it. A name on two lines therefore
        // pushes the address down, and blank address lines take no space.
        T += P.Text(kMargin + 4, T, Left - 8, E.Name, {10, true, Align::Center, 3}) + 6;
        const std::string Lines[] = {
            Join({A.Street, A.Number, A.Complement}, ", "), Join({A.District, Cep(A.PostalCode)}, " - "),
            Join({A.City, A.State}, " - "), A.Phone.empty() ? std::string() : "Fone: " + Phone(A.Phone)};
        for (const std::string& Line : Lines)
            if (!Line.empty())
                T += P.Text(kMargin + 4, T, Left - 8, Line, {7, false, Align::Center, 2}) + 1;
        // Title, direction, number, series and page.
        double X = kMargin + Left;
        P.Box(X, Y, Middle, H);
        P.Text(X, Y + 4, Middle, "DANFE", {14, true, Align::Center});
        P.Text(X + 3, Y + 22, Middle - 6, "DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA",
               {6.5, false, Align::Center, 3});
        P.Text(X + 8, Y + 48, 50, "0 - ENTRADA", {6.5});
        P.Text(X + 8, Y + 57, 50, "1 - SAÍDA", {6.5});
        P.Box(X + 62, Y + 48, 16, 16);
        P.Text(X + 62, Y + 50, 16, N.Direction, {10, true, Align::Center});
        P.Text(X, Y + 72, Middle, "Nº " + InvoiceNumber(N.Number), {8, true, Align::Center});
        P.Text(X, Y + 84, Middle, "SÉRIE " + N.Series, {8, true, Align::Center});
        P.Text(X, Y + 96, Middle, "FOLHA " + std::to_string(Page) + "/" + std::to_string(Pages),
               {8, true, Align::Center});
        // The key, as bars and as text.
        X += Middle;
        P.Box(X, Y, Right, 42);
        Barcode(X + 8, Y + 4, Right - 16, 34);
        P.Field(X, Y + 42, Right, kRow + 3, "CHAVE DE ACESSO", KeyGroups(N.Key), Align::Center, 7.5);
        // Takes what is left of the column: 112 less 42 for the bars and 20 for the key field is
        // 50 points.
        P.Box(X, Y + 42 + kRow + 3, Right, H - 42 - kRow - 3);
        P.Text(
            X + 4, Y + 42 + kRow + 9, Right - 8,
            "Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal ou no site "
            "da Sefaz Autorizadora",
            {7.5, false, Align::Center, 4});
        Y += H;
        const std::string Protocol =
            Join({N.Protocol, Join({Date(N.ProtocolTime), Time(N.ProtocolTime)}, " ")}, " - ");
        // The two widths add up to the whole line, and the divider falls under the left edge of
        // the key's box.
        Y = Row(Y, {{"NATUREZA DA OPERAÇÃO", N.Nature, Left + Middle},
                    {"PROTOCOLO DE AUTORIZAÇÃO DE USO", Protocol, Right, Align::Center}});
        return Row(Y, {{"INSCRIÇÃO ESTADUAL", E.IE},
                       {"INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", E.IEST},
                       {"CNPJ", Document(E)}});
    }

    // Stretches the symbol from modules to the given width. The caller keeps 8 points free on both
    // sides inside the box. The bars are gathered into one path and filled by a single call.
    void Barcode(double X, double Y, double Width, double Height) {
        const Bars B = Code128(N.Key);
        const double Scale = Width / B.Width;
        cairo_t* C = P.Cairo();
        for (const Bars::Bar& Bar : B.Dark)
            cairo_rectangle(C, X + Bar.X * Scale, Y, Bar.Width * Scale, Height);
        cairo_fill(C);
    }

    double Recipient(double Y) {
        const Party& D = N.Recipient;
        const Address& A = D.Where;
        Y = Title(Y, "DESTINATÁRIO / REMETENTE");
        Y = Row(Y, {{"NOME / RAZÃO SOCIAL", D.Name},
                    {"CNPJ / CPF", Document(D), 110, Align::Center},
                    {"DATA DA EMISSÃO", Date(N.Issued), 75, Align::Center}});
        Y = Row(Y, {{"ENDEREÇO", Join({A.Street, A.Number, A.Complement}, ", ")},
                    {"BAIRRO / DISTRITO", A.District, 130},
                    {"CEP", Cep(A.PostalCode), 60, Align::Center},
                    {"DATA DA SAÍDA/ENTRADA", Date(N.Leaving), 75, Align::Center}});
        return Row(Y, {{"MUNICÍPIO", A.City},
                       {"UF", A.State, 22, Align::Center},
                       {"FONE / FAX", Phone(A.Phone), 90, Align::Center},
                       {"INSCRIÇÃO ESTADUAL", D.IE, 100, Align::Center},
                       {"HORA DA SAÍDA/ENTRADA", Time(N.Leaving), 75, Align::Center}});
    }

    // Billing data and instalments. With neither it returns Y unchanged, so the block takes no
    // space, not even for its title. FirstPageItemsTop follows this because it runs the same
    // method.
    double Bills(double Y) {
        const bool Invoiced = !N.InvoiceNumber.empty() || !N.InvoiceOriginal.empty();
        if (!Invoiced && N.Duplicates.empty())
            return Y;
        Y = Title(Y, "FATURA / DUPLICATAS");
        if (Invoiced)
            Y = Row(Y, {{"NÚMERO", N.InvoiceNumber},
                        {"VALOR ORIGINAL", Money(N.InvoiceOriginal), 0, Align::Right},
                        {"VALOR DO DESCONTO", Money(N.InvoiceDiscount), 0, Align::Right},
                        {"VALOR LÍQUIDO", Money(N.InvoiceNet), 0, Align::Right}});
        // At most 18 cells in portrait and 6 in landscape, so that a long list cannot use up the
        // first page.
        const std::size_t Shown = std::min(
            N.Duplicates.size(), kDuplicatesPerRow * (FLandscape ? kMaxLandscapeRows : kMaxDuplicateRows));
        const double Width = W / kDuplicatesPerRow;
        for (std::size_t I = 0; I < Shown; ++I) {
            const Duplicate& D = N.Duplicates[I];
            const double X = kMargin + static_cast<double>(I % kDuplicatesPerRow) * Width;
            const double Top = Y + static_cast<double>(I / kDuplicatesPerRow) * 26;
            P.Box(X, Top, Width, 26);
            std::string Text =
                "Núm.: " + D.Number + "\nVenc.: " + Date(D.DueDate) + "\nValor: R$ " + Money(D.Value);
            // The last cell gives up its own entry to announce the rest, hence the added 1. With
            // 20 duplicates in portrait, 17 are printed and the eighteenth cell says that 3 more
            // follow.
            if (I + 1 == Shown && Shown < N.Duplicates.size())
                Text = "... e mais " + std::to_string(N.Duplicates.size() - Shown + 1) + " duplicatas";
            P.Text(X + 2, Top + 2, Width - 4, Text, {6, false, Align::Left, 3});
        }
        // Rounds up to whole rows of 26 points: seven cells take two rows, and none take no
        // height.
        return Y + static_cast<double>((Shown + kDuplicatesPerRow - 1) / kDuplicatesPerRow) * 26;
    }

    double Tax(double Y) {
        const Totals& T = N.Total;
        const Align R = Align::Right;
        Y = Title(Y, "CÁLCULO DO IMPOSTO");
        std::vector<F> First{{"BASE DE CÁLC. DO ICMS", Money(T.vBC), 0, R},
                             {"VALOR DO ICMS", Money(T.vICMS), 0, R},
                             {"BASE DE CÁLC. ICMS S.T.", Money(T.vBCST), 0, R},
                             {"VALOR DO ICMS SUBST.", Money(T.vST), 0, R},
                             {"V. IMP. IMPORTAÇÃO", Money(T.vII), 0, R},
                             {"V. ICMS UF REMET.", Money(T.vICMSUFRemet), 0, R},
                             {"VALOR DO FCP", Money(T.vFCP), 0, R},
                             {"V. PIS", Money(T.vPIS), 0, R},
                             {"V. TOTAL PRODUTOS", Money(T.vProd), 0, R}};
        std::vector<F> Second{
            {"VALOR DO FRETE", Money(T.vFrete), 0, R},  {"VALOR DO SEGURO", Money(T.vSeg), 0, R},
            {"DESCONTO", Money(T.vDesc), 0, R},         {"OUTRAS DESPESAS", Money(T.vOutro), 0, R},
            {"VALOR TOTAL IPI", Money(T.vIPI), 0, R},   {"V. ICMS UF DEST.", Money(T.vICMSUFDest), 0, R},
            {"V. TOT. TRIB.", Money(T.vTotTrib), 0, R}, {"V. COFINS", Money(T.vCOFINS), 0, R},
            {"V. TOTAL DA NOTA", Money(T.vNF), 0, R}};
        // Pairs the fields by position, so both lists must keep the same length, nine each. A
        // field added to one needs a partner in the other.
        SameColumns(First, Second);
        return Row(Row(Y, First), Second);
    }

    double Carrier(double Y) {
        const Transport& T = N.Carriage;
        const Party& C = T.Carrier;
        Y = Title(Y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
        Y = Row(Y, {{"NOME / RAZÃO SOCIAL", C.Name},
                    {"FRETE POR CONTA", Freight(T.FreightMode), 80},
                    {"CÓDIGO ANTT", T.RNTC, 60},
                    {"PLACA DO VEÍCULO", T.Plate, 60},
                    {"UF", T.PlateState, 22, Align::Center},
                    {"CNPJ / CPF", Document(C), 100, Align::Center}});
        Y = Row(Y, {{"ENDEREÇO", C.Where.Street},
                    {"MUNICÍPIO", C.Where.City, 140},
                    {"UF", C.Where.State, 22, Align::Center},
                    {"INSCRIÇÃO ESTADUAL", C.IE, 100, Align::Center}});
        // At least one row is drawn, blank if the invoice lists no volumes. The cap is four rows
        // in portrait and one in landscape.
        const std::size_t Rows = std::max<std::size_t>(
            1, std::min(T.Volumes.size(), FLandscape ? kMaxLandscapeRows : kMaxVolumeRows));
        for (std::size_t I = 0; I < Rows; ++I) {
            const Volume V = I < T.Volumes.size() ? T.Volumes[I] : Volume{};
            const Align R = Align::Right;
            Y = Row(Y, {{"QUANTIDADE", V.Quantity, 0, R},
                        {"ESPÉCIE", V.Kind},
                        {"MARCA", V.Brand},
                        {"NUMERAÇÃO", V.Numbering},
                        {"PESO BRUTO", Quantity(V.GrossWeight), 0, R},
                        {"PESO LÍQUIDO", Quantity(V.NetWeight), 0, R}});
        }
        return Y;
    }

    // Finds where the first item row begins on page one. The optional and repeated blocks go
    // through the same methods that later draw them, so the measured and the final heights agree.
    double FirstPageItemsTop() {
        // The blocks above the items are drawn into a throwaway recording to learn their height.
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> Scratch(
            cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr), cairo_surface_destroy);
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> Cairo(cairo_create(Scratch.get()), cairo_destroy);
        Layout Probe(Cairo.get(), N, false);
        double Y = Probe.Stub(kMargin);
        // Emitter is not run here, because it prints the page count, which is not known yet; its
        // height is fixed anyway.
        Y += EmitterHeight();
        Y = Probe.Recipient(Y);
        Y = Probe.Bills(Y);
        Y = Probe.Tax(Y);
        Y = Probe.Carrier(Y);
        // Adds the item table's own title and column header, which Items draws before its first
        // row.
        return Y + kTitle + HeaderHeight();
    }

    // The tallest column label once wrapped to its column, plus padding above and below. All
    // header cells share this height.
    double HeaderHeight() {
        double H = 0;
        for (std::size_t I = 0; I < kColumns.size(); ++I)
            H = std::max(
                H, P.Measure(Widths[I] - 2 * kCellPad, kColumns[I].Label, {5, false, Align::Center, 3}));
        return H + 2 * kCellPad;
    }

    // One height per item, by the same index as N.Items. Only the code and the description may
    // wrap, so only these are measured, with the widths and line limits that Items uses. A row of
    // single lines gets at least 6.6 points of text and 2.4 of padding, 9 in all.
    std::vector<double> RowHeights() {
        std::vector<double> Heights;
        Heights.reserve(N.Items.size());
        for (const Item& I : N.Items) {
            const double Code =
                P.Measure(Widths[0] - 2 * kCellPad, I.Code, {kItemSize, false, Align::Left, kMaxCodeLines});
            const double Text = P.Measure(Widths[1] - 2 * kCellPad, I.Description,
                                          {kItemSize, false, Align::Left, kMaxDescriptionLines});
            Heights.push_back(std::max({Code, Text, kItemSize * 1.2}) + 2 * kCellPad);
        }
        return Heights;
    }

    // Draws the table's title, its header and the items from From up to, but not including, To.
    // Heights is indexed by the item's place in the invoice, not on the page. Bottom only sets how
    // far the column frames reach; whether the rows fit was settled in Draw.
    void Items(double Y, std::size_t From, std::size_t To, const std::vector<double>& Heights,
               double Bottom) {
        Y = Title(Y, "DADOS DOS PRODUTOS / SERVIÇOS");
        const double Header = HeaderHeight();
        double X = kMargin;
        for (std::size_t C = 0; C < kColumns.size(); ++C) {
            P.Box(X, Y, Widths[C], Header);
            P.Text(X + kCellPad, Y + kCellPad, Widths[C] - 2 * kCellPad, kColumns[C].Label,
                   {5, false, Align::Center, 3});
            X += Widths[C];
        }
        Y += Header;
        const double Top = Y;
        for (std::size_t I = From; I < To; ++I) {
            const std::array<std::string, 15> Values = Cells(N.Items[I]);
            X = kMargin;
            for (std::size_t C = 0; C < kColumns.size(); ++C) {
                // The same limits as in RowHeights. Raising them here alone would let text run
                // into the next row.
                const int Lines = C == 0 ? kMaxCodeLines : C == 1 ? kMaxDescriptionLines : 1;
                P.Text(X + kCellPad, Y + kCellPad, Widths[C] - 2 * kCellPad, Values[C],
                       {kItemSize, false, kColumns[C].Where, Lines});
                X += Widths[C];
            }
            Y += Heights[I];
            // A thin rule separates neighbouring rows; the last row on the page gets none.
            if (I + 1 < To) {
                cairo_set_line_width(P.Cairo(), 0.2);
                cairo_move_to(P.Cairo(), kMargin, Y);
                cairo_line_to(P.Cairo(), kMargin + W, Y);
                cairo_stroke(P.Cairo());
            }
        }
        // Column rules down to the end of the table's space.
        X = kMargin;
        for (std::size_t C = 0; C < kColumns.size(); ++C) {
            P.Box(X, Top, Widths[C], Bottom - Top);
            X += Widths[C];
        }
    }

    // Height of the additional data boxes: the wrapped text plus 12 points, kept between 60 and
    // 140. When the first page has less room, FAdditionalMax lowers the upper bound, though never
    // under 20.
    double AdditionalHeight() {
        const double Wide = W * 0.65 - 4;
        const double Text = P.Measure(Wide, Complementary, {6, false, Align::Left, 0});
        const double Most = std::max(20.0, std::min(140.0, FAdditionalMax));
        // The lower bound is held to Most because std::clamp needs its bounds in order. With Most
        // at 50 both bounds are 50, and so is the result.
        return std::clamp(Text + 12, std::min(60.0, Most), Most);
    }

    // Must match what Footer draws: 2 points of gap, the service tax title and row if present,
    // then the title and boxes of the additional data. Draw uses it to fix where the item table
    // ends.
    double FooterHeight() {
        return kTitle + AdditionalHeight() + (N.Service.Present ? kTitle + kRow : 0) + 2;
    }

    // Fills the bottom of the first page, starting at the end of the item table. The service tax
    // block appears only when the invoice has one.
    void Footer(double Y) {
        Y += 2;
        if (N.Service.Present) {
            const Align R = Align::Right;
            Y = Title(Y, "CÁLCULO DO ISSQN");
            Y = Row(Y, {{"INSCRIÇÃO MUNICIPAL", N.Emitter.IM},
                        {"VALOR TOTAL DOS SERVIÇOS", Money(N.Service.vServ), 0, R},
                        {"BASE DE CÁLCULO DO ISSQN", Money(N.Service.vBC), 0, R},
                        {"VALOR DO ISSQN", Money(N.Service.vISS), 0, R}});
        }
        Y = Title(Y, "DADOS ADICIONAIS");
        const double H = AdditionalHeight();
        const double Wide = W * 0.65;
        // Lines that fit, at 7.2 points each for 6-point text, after 8 points for the label and
        // edge. A box of 60 holds 7 lines and one of 140 holds 18. The same limit applies to both
        // boxes.
        const int Lines = static_cast<int>((H - 8) / 7.2);
        P.Box(kMargin, Y, Wide, H);
        P.Text(kMargin + 1.5, Y + 0.8, Wide, "INFORMAÇÕES COMPLEMENTARES", {5});
        P.Text(kMargin + 2, Y + 7, Wide - 4, Complementary, {6, false, Align::Left, Lines});
        P.Box(kMargin + Wide, Y, W - Wide, H);
        P.Text(kMargin + Wide + 1.5, Y + 0.8, W - Wide, "RESERVADO AO FISCO", {5});
        P.Text(kMargin + Wide + 2, Y + 7, W - Wide - 4, N.ForTaxAuthority, {6, false, Align::Left, Lines});
    }

    // Across the page, over the content but light enough to read it through.
    void Marks() {
        std::vector<std::pair<const char*, std::array<double, 3>>> Marks;
        if (N.Environment == "2")
            Marks.push_back({"SEM VALOR FISCAL", {0.5, 0.5, 0.5}});
        if (FCancelled)
            Marks.push_back({"CANCELADA", {0.8, 0.1, 0.1}});
        cairo_t* C = P.Cairo();
        const double Size = 44;
        for (std::size_t I = 0; I < Marks.size(); ++I) {
            // Save and restore keep the mark's colour and transparency from passing on to whatever
            // is drawn next.
            cairo_save(C);
            const auto& [R, G, B] = Marks[I].second;
            cairo_set_source_rgba(C, R, G, B, 0.3);
            // A second mark goes 66 points below the first, so a cancelled test invoice shows both
            // without overlap.
            const double Y = PageHeight * 0.6 + static_cast<double>(I) * Size * 1.5;
            P.Text(kMargin, Y, W, Marks[I].first, {Size, true, Align::Center});
            cairo_restore(C);
        }
    }

    // The members from here to W are initialised in this order, and the later ones use the
    // earlier: the orientation gives the page size, and that gives the usable width. Moving them
    // would read values not yet set.
    Painter P;
    const Invoice& N;
    bool FCancelled;
    bool FLandscape;
    double PageWidth;
    double PageHeight;
    double W;
    // Column widths in points, in the order of kColumns, set once by the constructor and used for
    // both measuring and drawing.
    std::array<double, 15> Widths{};
    std::string Complementary;
    // A starting value only; Draw replaces it with the room the first page really has before it
    // asks for the footer's height.
    double FAdditionalMax = 140;
};

}  // namespace

// The layout object lives only for this call, so its reference to the invoice cannot outlast the
// caller's object. Returns the number of pages drawn; cairo errors stay in the context's status
// for the caller to check.
int DrawInvoice(cairo_t* Cairo, const Invoice& Nfe, bool Cancelled) {
    return Layout(Cairo, Nfe, Cancelled).Draw();
}

}  // namespace danfe
