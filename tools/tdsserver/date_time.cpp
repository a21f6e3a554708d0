// Parsing and encoding of date and time texts; see date_time.h.
#include "tools/tdsserver/date_time.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace tds {
namespace {

// The index plus one is the month number, so the order matters. Entries are lower case and three
// letters long because Scanner::Word lowers its letters and ParseDateTime compares the first
// three.
constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};

// Walks a text from left to right with one position that the reading methods advance. It holds a
// view, so the text must outlive it. At the end Peek gives '\0', neither digit nor letter, which
// stops Number and Word.
class Scanner {
  public:
    explicit Scanner(std::string_view s) : s_(s) {}
    void Blanks() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool End() const { return pos_ >= s_.size(); }
    char Peek() const { return End() ? '\0' : s_[pos_]; }
    bool Accept(char c) {
        if (Peek() != c) return false;
        ++pos_;
        return true;
    }
    // Reads 1..maxDigits decimal digits; digitsRead tells how many were taken.
    std::optional<int> Number(int maxDigits, int* digitsRead = nullptr) {
        int value = 0, n = 0;
        while (n < maxDigits && std::isdigit(static_cast<unsigned char>(Peek()))) {
            value = value * 10 + (s_[pos_++] - '0');
            ++n;
        }
        if (digitsRead) *digitsRead = n;
        if (n == 0) return std::nullopt;
        return value;
    }
    std::string Word() {
        std::string w;
        while (std::isalpha(static_cast<unsigned char>(Peek())))
            w.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s_[pos_++]))));
        return w;
    }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month indexes the table as m - 1, so it must be 1 to 12; Valid checks that first.
int DaysInMonth(int y, int m) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Optional time part: "13:45", "13:45:10", "13:45:10.123", "1:45PM", "1:45:10 pm".
bool ParseTime(Scanner& sc, DateTimeValue& v) {
    sc.Blanks();
    if (sc.End()) return true;
    auto h = sc.Number(2);
    if (!h || !sc.Accept(':')) return false;
    auto mi = sc.Number(2);
    if (!mi) return false;
    v.hour = *h;
    v.minute = *mi;
    if (sc.Accept(':')) {
        auto se = sc.Number(2);
        if (!se) return false;
        v.second = *se;
        if (sc.Accept('.') || sc.Accept(':')) {
            int digits = 0;
            auto frac = sc.Number(9, &digits);
            if (!frac) return false;
            // The count of digits sets the scale: ".5" is 500 ms and ".05" is 50 ms. ".9996" would
            // round to 1000, so it is held at 999, which needs no carry into the seconds.
            double f = *frac;
            for (int i = 0; i < digits; ++i) f /= 10;
            v.millisecond = static_cast<int>(f * 1000 + 0.5);
            if (v.millisecond > 999) v.millisecond = 999;
        }
    }
    sc.Blanks();
    std::string ampm = sc.Word();
    // Noon and midnight are the special cases: "12:30 pm" stays 12, "12:30 am" becomes 0, and
    // "1:45 pm" becomes 13.
    if (ampm == "pm" && v.hour < 12) v.hour += 12;
    if (ampm == "am" && v.hour == 12) v.hour = 0;
    if (!ampm.empty() && ampm != "am" && ampm != "pm") return false;
    sc.Blanks();
    return sc.End() && v.hour < 24 && v.minute < 60 && v.second < 60;
}

bool Valid(const DateTimeValue& v) {
    return v.year >= 1 && v.year <= 9999 && v.month >= 1 && v.month <= 12 && v.day >= 1 &&
           v.day <= DaysInMonth(v.year, v.month);
}

// The stored form "YYYY-MM-DD HH:MM:SS.fff" read by position: what every
// datetime column holds, so what serving a table parses most.
bool ParseCanonical(std::string_view t, DateTimeValue& v) {
    static constexpr std::string_view kShape = "0000-00-00 00:00:00.000";
    if (t.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (kShape[i] == '0' ? (t[i] < '0' || t[i] > '9') : t[i] != kShape[i]) return false;
    }
    auto num = [&](std::size_t at, std::size_t n) {
        int value = 0;
        for (std::size_t i = at; i < at + n; ++i) value = value * 10 + (t[i] - '0');
        return value;
    };
    v = DateTimeValue{num(0, 4),  num(5, 2),  num(8, 2), num(11, 2),
                      num(14, 2), num(17, 2), num(20, 3)};
    // The date is not checked here; ParseDateTime applies Valid to it. A time out of range answers
    // false and sends the text to the scanner, where ParseTime refuses it too.
    return v.hour < 24 && v.minute < 60 && v.second < 60;
}

}  // namespace

// RewriteTokens in dialect.cpp tries this on string literals and replaces those it accepts, so
// widening the accepted forms also changes which ordinary texts are rewritten.
std::optional<DateTimeValue> ParseDateTime(std::string_view text) {
    DateTimeValue v;
    if (ParseCanonical(text, v)) return Valid(v) ? std::optional(v) : std::nullopt;
    Scanner sc(text);
    sc.Blanks();
    if (std::isalpha(static_cast<unsigned char>(sc.Peek()))) {
        std::string name = sc.Word();
        int month = 0;
        for (std::size_t i = 0; i < kMonths.size(); ++i) {
            if (name.size() >= 3 && name.compare(0, 3, kMonths[i]) == 0)
                month = static_cast<int>(i) + 1;
        }
        if (month == 0) return std::nullopt;
        sc.Blanks();
        auto d = sc.Number(2);
        if (!d) return std::nullopt;
        sc.Accept(',');
        sc.Blanks();
        auto y = sc.Number(4);
        if (!y) return std::nullopt;
        v.month = month;
        v.day = *d;
        v.year = *y;
    } else {
        // The count of digits picks the form: four and a '-' is ISO, one or two and a '/' is month
        // first. "31/01/1999" gets month 31, which Valid refuses; "19990131" has no '-' after 1999
        // and is refused here.
        int digits = 0;
        auto first = sc.Number(4, &digits);
        if (!first) return std::nullopt;
        if (digits == 4 && sc.Accept('-')) {
            auto m = sc.Number(2);
            if (!m || !sc.Accept('-')) return std::nullopt;
            auto d = sc.Number(2);
            if (!d) return std::nullopt;
            v.year = *first;
            v.month = *m;
            v.day = *d;
            sc.Accept('T');
        } else if (digits <= 2 && sc.Accept('/')) {
            auto d = sc.Number(2);
            if (!d || !sc.Accept('/')) return std::nullopt;
            auto y = sc.Number(4, &digits);
            if (!y || digits != 4) return std::nullopt;
            v.month = *first;
            v.day = *d;
            v.year = *y;
        } else {
            return std::nullopt;
        }
    }
    if (!ParseTime(sc, v) || !Valid(v)) return std::nullopt;
    return v;
}

// Fixed width and leading zeros make text order equal time order for the years 1 to 9999, and
// ParseCanonical reads the result back by position.
std::string CanonicalText(const DateTimeValue& v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", v.year, v.month, v.day,
                  v.hour, v.minute, v.second, v.millisecond);
    return buf;
}

std::int64_t DaysSince1900(const DateTimeValue& v) {
    // Days from the civil calendar, counted from 1970-01-01, then shifted.
    std::int64_t y = v.year - (v.month <= 2 ? 1 : 0);
    // An era is 400 years, or 146097 days. Years start in March here, so the leap day comes last:
    // mp is 0 for March and 11 for February. 1900-01-01 has y 1899, era 4, yoe 299, doy 306 and
    // doe 109513, which gives -25567 from 1970 and so 0 in the result.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (v.month + 9) % 12;
    std::int64_t doy = (153 * mp + 2) / 5 + v.day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t fromEpoch = era * 146097 + doe - 719468;
    return fromEpoch + 25567;
}

void ToDateTimeWire(const DateTimeValue& v, std::int32_t& days, std::uint32_t& ticks) {
    days = static_cast<std::int32_t>(DaysSince1900(v));
    std::int64_t ms = ((v.hour * 60 + v.minute) * 60 + v.second) * 1000LL + v.millisecond;
    // Rounds to the nearest tick: 2 ms gives 11 / 10 = 1. 23:59:59.999 rounds up to 25920000, a
    // full day at 300 ticks a second, so it becomes tick 0 of the next day.
    ticks = static_cast<std::uint32_t>((ms * 3 + 5) / 10);
    if (ticks >= 25920000u) {
        ticks = 0;
        ++days;
    }
}

bool ToSmallDateTimeWire(const DateTimeValue& v, std::uint16_t& days, std::uint16_t& minutes) {
    std::int64_t d = DaysSince1900(v);
    // From 29.999 seconds on the minute rounds up, so 23:59:30 reaches 1440 and becomes minute 0
    // of the next day. The day's range is checked after that carry.
    int m = v.hour * 60 + v.minute + (v.second * 1000 + v.millisecond >= 29999 ? 1 : 0);
    if (m >= 1440) {
        m = 0;
        ++d;
    }
    if (d < 0 || d > 65535) return false;
    days = static_cast<std::uint16_t>(d);
    minutes = static_cast<std::uint16_t>(m);
    return true;
}

}  // namespace tds
