// One cell value as SQLite hands it over or a script row spells it.
#pragma once

#include <cstdint>
#include <string>

namespace tds {

struct Value {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // UTF-8 text or blob bytes

    static Value null() { return {}; }
    static Value ofInteger(int64_t v) { return {Kind::Integer, v, 0, {}}; }
    static Value ofReal(double v) { return {Kind::Real, 0, v, {}}; }
    static Value ofText(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
    static Value ofBlob(std::string v) { return {Kind::Blob, 0, 0, std::move(v)}; }
    bool isNull() const { return kind == Kind::Null; }
};

}  // namespace tds
