/*
 * Holds money as a whole number of ten-thousandths, so comparing two amounts is an exact integer
 * comparison.
 */
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>

// Fixed-point money value with four decimal places.
struct Currency {
    std::int64_t Scaled = 0;  // value x 10 000

    constexpr Currency() = default;
    // Rounds to the nearest ten-thousandth, halves away from zero: 0.1 becomes 1000.
    static Currency FromDouble(double value) { return FromScaled(std::llround(value * 10000.0)); }
    static constexpr Currency FromScaled(std::int64_t scaled) {
        Currency c;
        c.Scaled = scaled;
        return c;
    }
    constexpr double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }

    friend constexpr auto operator<=>(Currency, Currency) = default;
};
