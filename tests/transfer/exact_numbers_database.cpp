// The generated money and decimal values; see the header.
#include "tests/transfer/exact_numbers_database.h"

#include <cstdint>
#include <random>

namespace transfer_test {

namespace {

// Magnitudes as digit strings of at most `digits` digits: zero, one, the
// largest, a power of ten, the neighbours of 2^53 and 2^63 (where a double
// stops holding every integer), thirds and halves, and seeded random digits.
std::vector<std::string> Magnitudes(int digits) {
    std::vector<std::string> all = {"0",
                                    "1",
                                    std::string(static_cast<std::size_t>(digits), '9'),
                                    "1" + std::string(static_cast<std::size_t>(digits - 1), '0'),
                                    "9007199254740991",
                                    "9007199254740992",
                                    "9007199254740993",
                                    "9223372036854775807",
                                    "18446744073709551617",
                                    std::string(static_cast<std::size_t>(digits), '3'),
                                    "6" + std::string(static_cast<std::size_t>(digits - 1), '6'),
                                    "5",
                                    "15",
                                    "25",
                                    "1234567890123456789012345678901234567890",
                                    "30000000000000001"};
    std::mt19937_64 random(static_cast<std::uint64_t>(digits));
    for (int i = 0; i < 24; ++i) {
        std::string number;
        const int length = 1 + static_cast<int>(random() % static_cast<std::uint64_t>(digits));
        for (int d = 0; d < length; ++d) number += static_cast<char>('0' + random() % 10);
        all.push_back(number);
    }
    std::vector<std::string> fitting;
    for (std::string& magnitude : all) {
        if (static_cast<int>(magnitude.size()) > digits)
            magnitude.resize(static_cast<std::size_t>(digits));
        fitting.push_back(magnitude);
    }
    return fitting;
}

// The digits with `scale` of them after the point, and a sign, as text with
// an empty exponent ("-12.50e"): SQLite keeps such text as it is, where it
// would make a double of a plain number, and the server reads it whole.
std::string Literal(const std::string& magnitude, int scale, bool negative) {
    std::string digits = magnitude;
    if (static_cast<int>(digits.size()) <= scale)
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    if (scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    return "'" + std::string(negative ? "-" : "") + digits + "e'";
}

// The rows of one table: every magnitude with both signs, each column at its
// own scale.
std::string Table(const std::string& name, const std::vector<std::string>& types,
                  const std::vector<int>& scales, int digits) {
    std::string script = "CREATE TABLE " + name + " (";
    for (std::size_t c = 0; c < types.size(); ++c)
        script += (c ? ", c" : "c") + std::to_string(c) + " " + types[c];
    script += ");\n";
    for (const std::string& magnitude : Magnitudes(digits)) {
        for (bool negative : {false, true}) {
            script += "INSERT INTO " + name + " VALUES (";
            for (std::size_t c = 0; c < types.size(); ++c)
                script += (c ? ", " : "") + Literal(magnitude, scales[c], negative);
            script += ");\n";
        }
    }
    return script;
}

}  // namespace

std::string ExactNumberScript() {
    std::string script = "BEGIN;\n";
    for (int precision : kExactPrecisions) {
        std::vector<std::string> types;
        std::vector<int> scales;
        for (int scale = 0; scale <= precision; ++scale) {
            types.push_back("decimal(" + std::to_string(precision) + "," + std::to_string(scale) +
                            ")");
            scales.push_back(scale);
        }
        script += Table("t_decimal_" + std::to_string(precision), types, scales, precision);
    }
    // money holds 19 digits, 4 of them decimals, but not every 19-digit
    // magnitude: the limits and their neighbours in, the rest cut to 18.
    script += Table("t_money", {"money"}, {4}, 18);
    script += Table("t_smallmoney", {"smallmoney"}, {4}, 9);
    script +=
        "INSERT INTO t_money VALUES ('922337203685477.5807e'), ('-922337203685477.5808e'), "
        "('922337203685477.5806e'), ('-922337203685477.5807e'), ('900719925474.0993e');\n"
        "INSERT INTO t_smallmoney VALUES ('214748.3647e'), ('-214748.3648e'), ('-214748.3647e');\n"
        "COMMIT;\n";
    return script;
}

}  // namespace transfer_test
