#pragma once

#include <compare>
#include <cstdint>
#include <ctime>

// A date-time counted in days since 30 December 1899 (the zero date); the fraction is the time of day.
struct TDateTime {
    double Value = 0.0;

    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double days) : Value(days) {}

    friend constexpr auto operator<=>(TDateTime, TDateTime) = default;
    constexpr TDateTime operator+(double days) const { return TDateTime(Value + days); }
    constexpr TDateTime operator-(double days) const { return TDateTime(Value - days); }
    constexpr double operator-(TDateTime other) const { return Value - other.Value; }
};

constexpr double kMSecsPerDay = 86400000.0;

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
// Raise std::invalid_argument for impossible dates and times.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec);
// The parts as the C library's broken-down time (year since 1900, month from 0; tm_isdst -1, unknown).
std::tm ToTm(TDateTime value);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Local date-time of the process's time zone.
TDateTime Now();
TDateTime Date();

// Conversions to and from seconds since the Unix epoch, taken as the same clock (no zone shift).
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime value);
