/*
 * Checks the conversions between calendar parts and a day count whose fraction is the time of day,
 * in both directions, and the refusal of impossible parts.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <array>

// Day 0 is 1899-12-30, so 1900-01-01 is 2. Weekdays run from 1 for Sunday to 7 for Saturday.
TEST(DateTime, KnownDayNumbers) {
    struct Case {
        int y, m, d;
        double days;
        int dow;
    } cases[] = {{1899, 12, 30, 0, 7},
                 {1900, 1, 1, 2, 2},
                 {1970, 1, 1, 25569, 5},
                 {2012, 2, 19, 40958, 1},
                 {2000, 2, 29, 36585, 3}};
    for (const auto& c : cases) {
        const TDateTime dt = EncodeDate(c.y, c.m, c.d);
        EXPECT_DOUBLE_EQ(dt.Value, c.days) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(DayOfWeek(dt), c.dow);
        int y, m, d;
        DecodeDate(dt, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

TEST(DateTime, TimeOfDayRoundTripsToTheMillisecond) {
    // The last millisecond of a day: a fraction rounded up would spill into the 16th.
    const TDateTime dt = EncodeDateTime(2026, 12, 15, 23, 59, 59, 999);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::array{y, mo, d, h, mi, s, ms}), (std::array{2026, 12, 15, 23, 59, 59, 999}));
    DecodeTime(EncodeTime(12, 0, 0), h, mi, s, ms);
    EXPECT_EQ((std::array{h, mi, s, ms}), (std::array{12, 0, 0, 0}));
}

TEST(DateTime, ImpossibleDatesAreRefused) {
    TDateTime out;
    EXPECT_FALSE(TryEncodeDate(2015, 2, 29, out));
    EXPECT_FALSE(TryEncodeDate(2015, 13, 1, out));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
    EXPECT_THROW(EncodeDate(2015, 0, 1), std::invalid_argument);
}
