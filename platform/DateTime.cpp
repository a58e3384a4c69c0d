/*
 * Converts between fractional day counts and calendar or clock fields. Dates pass through a pair
 * of inverse integer conversions that count from 1970-01-01, shifted by kUnixEpochDays to the zero
 * date; times are milliseconds divided by the length of a day. The whole part of a value is a
 * signed day number and the fraction a positive time of day, even below zero, so both directions
 * handle the two parts separately.
 */
#include "platform/DateTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace {

constexpr int kUnixEpochDays = 25569;  // 1970-01-01 as a day count

// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
long DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, so a leap day falls at the end; January and February belong to
    // the year before.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    // The adjustment makes the division round down for negative day counts, which keeps doe within
    // 0 to 146096.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0, so 10 and 11 are January and February, which get their
    // calendar year back below.
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe) + static_cast<int>(era * 400) + (m <= 2);
}

// The whole day of a value; negative values count back from the zero date with a positive time.
long DayNumber(TDateTime value) {
    // Truncates towards zero: -1.25 is day -1 at 06:00, that is 29 December 1899, not day -2.
    return static_cast<long>(std::trunc(value.Value));
}

// Milliseconds into the day, rounded so that 12:00:00 never decodes as 11:59:59.999.
long MillisOfDay(TDateTime value) {
    const double frac = std::fabs(value.Value - std::trunc(value.Value));
    long ms = std::lround(frac * kMSecsPerDay);
    // The day number is taken separately, so a fraction that rounds up to a full day stays at
    // 23:59:59.999 instead of wrapping to midnight of the same day.
    return ms >= 86400000 ? 86399999 : ms;
}

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    // The month is tested before DaysInMonth is called; the short-circuit keeps a bad month away
    // from its table.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    result = TDateTime(static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDays));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    // 18:00 gives 64800000 / 86400000 = 0.75.
    result = TDateTime((((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result;
    if (!TryEncodeDate(year, month, day, result))
        throw std::invalid_argument("invalid date");
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime result;
    if (!TryEncodeTime(hour, minute, second, msec, result))
        throw std::invalid_argument("invalid time");
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, minute, second, msec);
    // Before the zero date the time is subtracted, matching the decoder: day -1 at 06:00 is -1.25.
    return TDateTime(date.Value >= 0 ? date.Value + time.Value : date.Value - time.Value);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    CivilFromDays(DayNumber(value) - kUnixEpochDays, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    long ms = MillisOfDay(value);
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
}

int YearOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y;
}

int MonthOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return m;
}

int DayOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return d;
}

int DayOfWeek(TDateTime value) {
    // The zero date, 30 December 1899, was a Saturday.
    const long r = ((DayNumber(value) % 7) + 7) % 7;
    // The remainder r is 0 for a Saturday, which gives 7, and 1 for a Sunday, which gives 1.
    return static_cast<int>((r + 6) % 7) + 1;
}

TDateTime DateOf(TDateTime value) {
    return TDateTime(std::trunc(value.Value));
}

TDateTime TimeOf(TDateTime value) {
    return TDateTime(std::fabs(value.Value - std::trunc(value.Value)));
}

TDateTime Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Taken from the same clock reading as t, so seconds and milliseconds belong together.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&t, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59), static_cast<int>(ms));  // a leap second reads as :59
}

TDateTime Date() {
    return DateOf(Now());
}

TDateTime UnixToDateTime(std::int64_t seconds) {
    return TDateTime(kUnixEpochDays + static_cast<double>(seconds) / 86400.0);
}

std::int64_t DateTimeToUnix(TDateTime value) {
    // Rounding absorbs the error of the binary day fraction, which truncation could turn into a
    // second too few.
    return std::llround((value.Value - kUnixEpochDays) * 86400.0);
}

std::tm ToTm(TDateTime value) {
    std::tm parts{};
    int msec = 0;
    DecodeDateTime(value, parts.tm_year, parts.tm_mon, parts.tm_mday, parts.tm_hour, parts.tm_min,
                   parts.tm_sec, msec);
    // The decoder stored the full year and a month from 1: 2024 and 3 become 124 and 2.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    return parts;
}
