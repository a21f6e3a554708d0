// Golden statements: the text a statement must have, kept byte for byte in
// golden/NAME.sql beside the tests (CR LF line ends, as the driver writes
// them; git leaves the files' line ends alone), so that they read as SQL.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/sqlbuild/fixture_query.h"

namespace sqlbuild_test {

// The file name a case's description gives: its words in lower case joined
// by hyphens ("links ordered by depth" -> "links-ordered-by-depth").
inline std::string GoldenName(std::string_view description) {
    std::string name;
    for (char c : description) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte))
            name += static_cast<char>(std::tolower(byte));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name;
}

// The contents of golden/FILE, read in binary so that no line end changes.
inline std::string GoldenText(const std::string& file) {
    std::ifstream in(std::string(VODRIX_SQLBUILD_GOLDEN_DIR) + "/" + file, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << "golden/" << file << " cannot be read";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares a built statement with golden/FILE byte for byte; a difference
// is shown with the line ends made visible.
inline void ExpectGolden(const std::string& statement, const std::string& file) {
    std::string golden = GoldenText(file);
    EXPECT_EQ(statement, golden) << "golden/" << file << "\n  built:  " << Visible(statement)
                                 << "\n  golden: " << Visible(golden);
}

}  // namespace sqlbuild_test
