// Number conversions of the server: SQLite's integers, doubles and decimal
// texts read as scaled integers (money, decimal), integers and doubles, and
// the exact decimal arithmetic that money and decimal results are computed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/tdsserver/value.h"

namespace tds {

__extension__ typedef unsigned __int128 Magnitude;

constexpr int kMaxPrecision = 38;
// 10^n for n in [0, 38].
Magnitude PowerOfTen(int n);

// Reads a decimal text ("-12.5", "3e2") as an integer scaled by 10^scale,
// rounding half away from zero.
bool ParseScaled(std::string_view s, int scale, bool& negative, Magnitude& out);
// The value as an integer scaled by 10^scale; doubles through their 15
// significant digits, so a stored 12.34 is exactly 1234 at scale 2.
bool ScaledOf(const ValueRef& v, int scale, bool& negative, Magnitude& out);
bool IntegerOf(const ValueRef& v, std::int64_t& out);
bool RealOf(const ValueRef& v, double& out);
// A number's text as SQL Server would print it, in buf; other kinds' bytes.
std::string_view Printed(const ValueRef& v, char (&buf)[64]);
std::string TextOf(const ValueRef& v);

// An exact decimal number: magnitude / 10^scale.
struct Exact {
    bool negative = false;
    Magnitude magnitude = 0;
    int scale = 0;
};
// The value with as many decimals as it has (at most 38 digits); nullopt for
// what is not a number.
std::optional<Exact> ExactOf(const ValueRef& v);
// The value at scale, rounded half away from zero; false on overflow.
bool Rescale(Exact& e, int scale);
// "-12.50": the text SQLite keeps for an exact result.
std::string ExactText(const Exact& e);
// a op b exactly; false on overflow or division by zero. The quotient is
// rounded to the given scale.
bool AddExact(Exact a, Exact b, bool subtract, Exact& out);
bool MultiplyExact(const Exact& a, const Exact& b, Exact& out);
bool DivideExact(const Exact& a, const Exact& b, int scale, Exact& out);

}  // namespace tds
