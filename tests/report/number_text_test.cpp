// Numbers as show writes them, against printf's own "%.15g": a table of the
// edges of each way to the text, then many values of the shapes saved tables
// hold (hundredths, short decimals, any bit pattern).
#include "tools/report/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Writes the same double twice, once with snprintf as the reference and once with
// report::AppendNumberText, and compares the two texts. Both tests go through the same pair of
// helpers and print the expected text when they differ. Comparing text rather than values also
// covers NaN, which is unequal to itself, and tells -0 from 0.
std::string Printf(double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The text already in the string shows that AppendNumberText adds to it and does not overwrite it;
// substr(5) then takes off the five characters of "kept:".
std::string Written(double value) {
    std::string out = "kept:";
    report::AppendNumberText(out, value);
    EXPECT_EQ(out.rfind("kept:", 0), 0u) << "appends";
    return out.substr(5);
}

TEST(NumberText, EdgesAreWrittenAsPrintfWritesThem) {
    // Neighbours sit on both sides of the switch to an exponent: 1e-4 is written 0.0001 but
    // 9.99999e-5 keeps its exponent, and 999999999999999.0 has fifteen digits while 1e15 becomes
    // 1e+15. 0.1 + 0.2 must round to 0.3.
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.01,
                            0.1,
                            1.01,
                            13.01,
                            0.125,
                            0.1428571,
                            1.0 / 3,
                            2.0 / 3,
                            100,
                            1e-4,
                            9.99999e-5,
                            1.234e-4,
                            0.00012345678901234,
                            1e14,
                            999999999999999.0,
                            1e15,
                            1234567890123456.0,
                            123456789012345.6,
                            12345678901234.56,
                            0.1 + 0.2,
                            1e22,
                            1e300,
                            5e-324,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::nan(""),
                            -2147483648.0 / 100,
                            9007199254740993.0 / 100};
    for (const double value : cases) EXPECT_EQ(Written(value), Printf(value)) << Printf(value);
}

TEST(NumberText, SavedShapesAreWrittenAsPrintfWritesThem) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(27);
    std::uniform_int_distribution<std::int64_t> units(-100000000000000000, 100000000000000000);
    std::uniform_int_distribution<int> places(0, 18);
    for (int i = 0; i < 300000; ++i) {
        // Hundredths as the store keeps them, a decimal of any length, any bits.
        const double hundredths = static_cast<double>(units(random) >> places(random)) / 100;
        // The shift in bits and the power of ten are drawn separately, so size and number of
        // decimals vary independently.
        const double decimal =
            static_cast<double>(units(random) >> places(random)) / std::pow(10.0, places(random));
        double bits;
        const std::uint64_t pattern = random();
        // Any 64 bits are a double, so this also reaches subnormals, infinities and NaNs.
        std::memcpy(&bits, &pattern, sizeof bits);
        for (const double value : {hundredths, decimal, bits}) {
            // ASSERT stops at the first difference; the loops compare 900,000 values.
            ASSERT_EQ(Written(value), Printf(value)) << Printf(value);
        }
    }
}

}  // namespace
