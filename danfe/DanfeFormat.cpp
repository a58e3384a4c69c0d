/*
 * Turns the XML's plain texts into Brazilian notation for printing. Numbers are handled as digit
 * strings from start to end, so no binary floating point can alter a value. Decimal does the
 * rounding and grouping for Money and Quantity, while Mask serves the fixed-length codes; both
 * give back a text they do not recognise unchanged.
 */
#include "danfe/DanfeFormat.h"

#include <algorithm>

namespace danfe {

namespace {

bool Digits(std::string_view S) {
    return !S.empty() && std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Places the digits into a mask where '9' stands for one digit; other lengths stay as given.
std::string Mask(std::string_view Value, std::string_view Pattern) {
    // The length must equal the number of nines: "12345678" with "99999-999" gives "12345-678",
    // while seven digits come back untouched.
    const auto Needed = static_cast<std::size_t>(std::count(Pattern.begin(), Pattern.end(), '9'));
    if (!Digits(Value) || Value.size() != Needed)
        return std::string(Value);
    std::string Out;
    std::size_t I = 0;
    for (char P : Pattern)
        Out += P == '9' ? Value[I++] : P;
    return Out;
}

// Puts a dot where the digits still to come are a multiple of three: in "1234567" before the 2
// (six left) and the 5 (three left), giving "1.234.567".
std::string Thousands(std::string_view Integer) {
    std::string Out;
    const std::size_t N = Integer.size();
    for (std::size_t I = 0; I < N; ++I) {
        if (I > 0 && (N - I) % 3 == 0)
            Out += '.';
        Out += Integer[I];
    }
    return Out;
}

// Adds one unit at the last digit of a digit string; true when it carried out of the first digit.
bool Increment(std::string& D) {
    for (std::size_t I = D.size(); I-- > 0;) {
        if (D[I] != '9') {
            ++D[I];
            return false;
        }
        D[I] = '0';
    }
    return true;
}

}  // namespace

std::string Decimal(std::string_view Value, int Places) {
    if (Value.empty())
        return {};
    std::string_view V = Value;
    const bool Negative = V.front() == '-';
    if (Negative)
        V.remove_prefix(1);
    const std::size_t Dot = V.find('.');
    std::string Integer(V.substr(0, Dot));
    std::string Fraction(Dot == std::string_view::npos ? std::string_view() : V.substr(Dot + 1));
    // Texts such as ".5", "5." or "1e3" fail here and are returned as they came, sign included.
    if (!Digits(Integer) || (!Fraction.empty() && !Digits(Fraction)) ||
        (Dot != std::string_view::npos && Fraction.empty()))
        return std::string(Value);
    const auto P = static_cast<std::size_t>(Places);
    // Decided before the resize below, which cuts off the digit it looks at or pads a short
    // fraction with zeros.
    bool RoundUp = Fraction.size() > P && Fraction[P] >= '5';
    Fraction.resize(P, '0');
    if (RoundUp) {
        // Joined so that a carry can run from the decimals into the integer. "9.995" with two
        // places keeps "999", which increments to "000" with a carry, becomes "1000" and splits
        // into "10" and "00".
        std::string All = Integer + Fraction;
        if (Increment(All))
            All.insert(All.begin(), '1');
        Integer = All.substr(0, All.size() - P);
        Fraction = All.substr(All.size() - P);
    }
    // Drops leading zeros but keeps the last digit, so "000" becomes "0" and not an empty text.
    Integer.erase(0, std::min(Integer.find_first_not_of('0'), Integer.size() - 1));
    std::string Out = (Negative ? "-" : "") + Thousands(Integer);
    if (P > 0)
        Out += "," + Fraction;
    return Out;
}

std::string Money(std::string_view Value) {
    return Decimal(Value, 2);
}

std::string Quantity(std::string_view Value) {
    const std::size_t Dot = Value.find('.');
    // "12" has no decimals and stays "12"; "1.50000" has five, is held to four and gives "1,5000".
    const int Given = Dot == std::string_view::npos ? 0 : static_cast<int>(Value.size() - Dot - 1);
    return Decimal(Value, std::min(Given, 4));
}

std::string Cnpj(std::string_view D) {
    return Mask(D, "99.999.999/9999-99");
}

std::string Cpf(std::string_view D) {
    return Mask(D, "999.999.999-99");
}

std::string Cep(std::string_view D) {
    return Mask(D, "99999-999");
}

std::string Phone(std::string_view D) {
    if (D.size() == 10)
        return Mask(D, "(99) 9999-9999");
    if (D.size() == 11)
        return Mask(D, "(99) 99999-9999");
    return std::string(D);
}

std::string InvoiceNumber(std::string_view Number) {
    if (!Digits(Number) || Number.size() > 9)
        return std::string(Number);
    return Mask(std::string(9 - Number.size(), '0') + std::string(Number), "999.999.999");
}

std::string KeyGroups(std::string_view Key) {
    std::string Out;
    for (std::size_t I = 0; I < Key.size(); I += 4) {
        if (I > 0)
            Out += ' ';
        Out += Key.substr(I, 4);
    }
    return Out;
}

std::string Date(std::string_view X) {
    // Only the length and the two hyphens are checked, not whether the date exists.
    if (X.size() < 10 || X[4] != '-' || X[7] != '-')
        return std::string(X);
    return std::string(X.substr(8, 2)) + "/" + std::string(X.substr(5, 2)) + "/" +
           std::string(X.substr(0, 4));
}

std::string Time(std::string_view X) {
    if (X.size() < 19 || X[10] != 'T')
        return {};
    return std::string(X.substr(11, 8));
}

}  // namespace danfe
