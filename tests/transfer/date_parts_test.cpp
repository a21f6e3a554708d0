// A datetime's parts computed from its days and ticks are those dbdatecrack
// gives, on every day of the type's range and at every second's first and
// last ticks; a smalldatetime's are those of its conversion to datetime.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/dblib.h"
#include "query/column_data.h"

namespace {

using vodrix::dblib::DateParts;

// Checks two ways of splitting a datetime into year to millisecond against each other:
// DateTimeParts, which takes the day and tick numbers, and DateCrack, which takes the stored
// bytes. Cracked packs the numbers into those bytes and Same compares the seven fields. One test
// walks the days, one the ticks of day 0, and one sends smalldatetimes through Convert first.
bool Same(const DateParts& a, const DateParts& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
           a.Minute == b.Minute && a.Second == b.Second && a.Millisecond == b.Millisecond;
}

// dbdatecrack's parts of the datetime (days, ticks).
DateParts Cracked(std::int32_t days, std::uint32_t ticks) {
    std::uint8_t value[8];
    std::memcpy(value, &days, 4);
    std::memcpy(value + 4, &ticks, 4);
    DateParts parts;
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning
    // DateParts cannot do.
    EXPECT_TRUE(vodrix::dblib::DateCrack(nullptr, parts, value));
    return parts;
}

constexpr std::int32_t kFirstDay = -53690;  // 1753-01-01
constexpr std::int32_t kLastDay = 2958463;  // 9999-12-31
constexpr std::uint32_t kTicksPerDay = 300u * 86400u;

TEST(DateParts, EveryDayIsCrackedAsDbdatecrackCracksIt) {
    int differing = 0;
    for (std::int32_t days = kFirstDay; days <= kLastDay; ++days) {
        // The tick is the day's index, so the time of day varies along with the date: day 0 gets
        // tick 53690, which is 00:02:58 and 290 ticks.
        const std::uint32_t ticks = static_cast<std::uint32_t>(days - kFirstDay) % kTicksPerDay;
        // The count goes up only on a difference, and only the first four are printed, so a
        // systematic error does not flood the log.
        if (!Same(vodrix::DateTimeParts(days, ticks), Cracked(days, ticks)) && ++differing < 5)
            ADD_FAILURE() << "day " << days << " tick " << ticks;
    }
    EXPECT_EQ(differing, 0);
}

TEST(DateParts, EverySecondsEdgesAreCrackedAsDbdatecrackCracksThem) {
    int differing = 0;
    for (std::uint32_t second = 0; second < 86400; ++second) {
        for (std::uint32_t tick : {0u, 1u, 2u, 150u, 298u, 299u}) {
            // The largest value is 86399 * 300 + 299 = 25919999, the last tick of a day.
            const std::uint32_t ticks = second * 300 + tick;
            if (!Same(vodrix::DateTimeParts(0, ticks), Cracked(0, ticks)) && ++differing < 5)
                ADD_FAILURE() << "tick " << ticks;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(DateParts, SmallDateTimesAreCrackedAsTheirDateTimes) {
    int differing = 0;
    // The counter is wider than the 16-bit day it feeds; a 16-bit one would wrap at 0xFFFF and the
    // loop would not end.
    for (std::uint32_t days = 0; days <= 0xFFFF; ++days) {
        for (std::uint16_t minute : {0, 1, 59, 60, 719, 1439}) {
            std::uint8_t small[4];
            const auto day = static_cast<std::uint16_t>(days);
            std::memcpy(small, &day, 2);
            std::memcpy(small + 2, &minute, 2);
            std::uint8_t converted[8];
            ASSERT_NE(vodrix::dblib::Convert(nullptr, vodrix::dblib::type::kDateTime4, small, 4,
                                             vodrix::dblib::type::kDateTime, converted, 8),
                      -1);
            DateParts expected;
            ASSERT_TRUE(vodrix::dblib::DateCrack(nullptr, expected, converted));
            // A minute is 60 * 300 = 18000 ticks, so minute 1439 becomes tick 25902000. The day
            // number goes in unchanged, as both types count from 1900-01-01.
            if (!Same(vodrix::DateTimeParts(static_cast<std::int32_t>(days), minute * 18000u),
                      expected) &&
                ++differing < 5)
                ADD_FAILURE() << "day " << days << " minute " << minute;
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
